// SPDX-License-Identifier: MIT
// Network clock correction for the widget page. Each widget window measures
// how far its local clock is from network time (the host's `ntp_time_ms`)
// by itself: once at load, every 5 minutes and whenever the network comes
// back, with triggers closer than 45 s merged into one. A new offset goes to
// the page through a callback and into storage under "tkv.clockOffset" as
// decimal integer text. Outside the host nothing happens and the offset the
// page read from storage stays in force.
//
// Wiring (widget page only, one call):
//   index.html: <script src="clocksync.js"></script> before main.js
//   main.js, right after the render interval is started:
//     TKVClockSync.start({ setOffset: setClockOffset });
//   `setOffset(ms)` receives each new offset (an integer, 0 for none) and
//   should re-render; start() also registers the `online` listener.
'use strict';

var TKVClockSync = (() => {
  const PERIOD_MS = 300000;
  const MIN_GAP_MS = 45000;
  // 2020-09-13 12:26:40 UTC: anything earlier is not a real answer.
  const PLAUSIBLE_FLOOR_MS = 1600000000000;
  // Drift below one second is not corrected.
  const NEGLIGIBLE_MS = 1000;
  const STORAGE_KEY = 'tkv.clockOffset';

  // May a query start at local time `now`, the last one having started at
  // `lastSync` (0: never)? A local clock set back since then would otherwise
  // block every query until it caught up again, so that counts as due.
  function shouldSync(now, lastSync) {
    const elapsed = now - lastSync;
    return elapsed >= MIN_GAP_MS || elapsed < 0;
  }

  // The clock offset from one exchange: network time `serverMs`, asked at
  // local time `t0` and answered at `t1`, belongs to the midpoint of the
  // two. null when the answer is not plausible (the old offset then stays).
  function offsetFromSample(serverMs, t0, t1) {
    if (typeof serverMs !== 'number' || !Number.isFinite(serverMs)) return null;
    if (serverMs < PLAUSIBLE_FLOOR_MS) return null;
    // Math.round takes halves towards positive infinity.
    const off = Math.round(serverMs + (t1 - t0) / 2 - t1);
    return Math.abs(off) >= NEGLIGIBLE_MS ? off : 0;
  }

  // `syncClock()` over its inputs: `invoke(command)` calls the host,
  // `now()` reads the local clock, `setOffset(ms)` and `storeText(text)`
  // take a new offset.
  function createSyncClock({ invoke, now, setOffset, storeText }) {
    let lastSync = 0;
    return async function syncClock() {
      if (!shouldSync(now(), lastSync)) return;
      // Set before the first await, so that triggers arriving while this
      // query runs are merged into it, and a failure also waits 45 s.
      lastSync = now();
      const t0 = now();
      let answer;
      try {
        answer = await invoke('ntp_time_ms');
      } catch (e) {
        console.warn('ntp_time_ms:', e && e.message ? e.message : e);
        return;
      }
      const off = offsetFromSample(answer, t0, now());
      if (off === null) return;
      setOffset(off);
      storeText(String(off));
    };
  }

  function storeOffsetText(text) {
    try {
      globalThis.localStorage.setItem(STORAGE_KEY, text);
    } catch (e) {
      // Quota or access errors: this window keeps its offset in memory.
    }
  }

  // Starts the measurements of this window; returns its syncClock, or null
  // outside the host.
  function start({ setOffset }) {
    if (typeof tkvHost === 'undefined') return null;
    const syncClock = createSyncClock({
      invoke: (command) => tkvHost.invoke(command),
      now: () => Date.now(),
      setOffset,
      storeText: storeOffsetText,
    });
    // A throwing setOffset must not leave an unhandled rejection behind.
    const run = () =>
      syncClock().catch((e) => console.error('syncClock:', e && e.message ? e.message : e));
    run();
    setInterval(run, PERIOD_MS);
    window.addEventListener('online', run);
    return syncClock;
  }

  return Object.freeze({
    PERIOD_MS,
    MIN_GAP_MS,
    PLAUSIBLE_FLOOR_MS,
    STORAGE_KEY,
    shouldSync,
    offsetFromSample,
    createSyncClock,
    start,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVClockSync;
