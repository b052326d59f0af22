// SPDX-License-Identifier: MIT
// Network clock correction for the widget page. Each widget window measures
// how far its local clock is from network time (the host's `ntp_time_ms`)
// by itself: once at load, every 5 minutes after a measurement, sooner after
// a failure (45 s, then 90 s: a session started before the network is up
// gets its correction soon after it comes), and whenever the network comes
// back or the machine wakes, with queries closer than 45 s merged into one.
// A new offset goes to the page through a callback and into storage under
// "tkv.clockOffset" as decimal integer text. Outside the host nothing
// happens and the offset the page read from storage stays in force.
//
// Wiring (widget page only, one call):
//   index.html: <script src="clocksync.js"></script> before main.js
//   main.js, right after the render interval is started:
//     const clockSync = TKVClockSync.start({ setOffset: setClockOffset });
//   `setOffset(ms)` receives each new offset (an integer, 0 for none) and
//   should re-render; start() also registers the `online` listener, and its
//   answer's `now()` measures again as soon as the 45 s allow (after a wake).
'use strict';

var TKVClockSync = (() => {
  const PERIOD_MS = 300000;
  const MIN_GAP_MS = 45000;
  // Waits before the next query after one, two, ... failures in a row.
  const RETRY_MS = Object.freeze([45000, 90000]);
  // 2020-09-13 12:26:40 UTC: anything earlier is not a real answer.
  const PLAUSIBLE_FLOOR_MS = 1600000000000;
  // Drift below one second is not corrected.
  const NEGLIGIBLE_MS = 1000;

  // May a query start at local time `now`, the last one having started at
  // `lastSync` (0: never)? A local clock set back since then would otherwise
  // block every query until it caught up again, so that counts as due.
  function shouldSync(now, lastSync) {
    const elapsed = now - lastSync;
    return elapsed >= MIN_GAP_MS || elapsed < 0;
  }

  // How long after a query the next one is planned: the period after an
  // answer, the retry steps after failures in a row, then the period.
  function nextDelay(failures) {
    if (failures <= 0) return PERIOD_MS;
    return failures <= RETRY_MS.length ? RETRY_MS[failures - 1] : PERIOD_MS;
  }

  // Time until a query may start after one started at `lastSync`.
  function dueIn(now, lastSync) {
    return shouldSync(now, lastSync) ? 0 : lastSync + MIN_GAP_MS - now;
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
  // take a new offset. Each call answers what it did: "measured", "failed"
  // (refused or implausible) or "merged" (within 45 s of the last query,
  // which may still be running); `syncClock.dueIn()` tells how long until
  // a query may start. `syncClock(true)` asks at once, unless a query is
  // still running: the network came back after a failure.
  function createSyncClock({ invoke, now, setOffset, storeText }) {
    let lastSync = 0;
    let running = false;
    async function syncClock(force = false) {
      if (running || (!force && !shouldSync(now(), lastSync))) return 'merged';
      // Set before the first await, so that triggers arriving while this
      // query runs are merged into it, and a failure also waits 45 s.
      lastSync = now();
      const t0 = now();
      let answer;
      running = true;
      try {
        answer = await invoke('ntp_time_ms');
      } catch (e) {
        console.warn('ntp_time_ms:', e && e.message ? e.message : e);
        return 'failed';
      } finally {
        running = false;
      }
      const off = offsetFromSample(answer, t0, now());
      if (off === null) return 'failed';
      setOffset(off);
      storeText(String(off));
      return 'measured';
    }
    syncClock.dueIn = () => dueIn(now(), lastSync);
    return syncClock;
  }

  // Runs `syncClock` now and then again as its outcomes plan it, on the
  // timers `setTimer(fn, ms)` / `clearTimer(handle)`. The answer's `now()`
  // asks for a query as soon as the 45 s allow; `online()` (the network came
  // back) at once when the last query failed, since its answer is the one
  // the user waits for, else as `now()`.
  function createSchedule({ syncClock, setTimer, clearTimer, onError }) {
    let timer = null;
    let failures = 0;
    // Counts the wishes for a query; a wish made while a query runs is kept
    // for after it, which may have measured before a wake.
    let wishes = 0;
    let force = false;
    function plan(ms) {
      if (timer !== null) clearTimer(timer);
      timer = setTimer(run, Math.max(0, ms));
    }
    async function run() {
      timer = null;
      const seen = wishes;
      const forced = force;
      force = false;
      let outcome;
      try {
        outcome = await syncClock(forced);
      } catch (e) {
        // A throwing setOffset: the answer came, so the period applies.
        onError(e);
        outcome = 'measured';
      }
      if (outcome !== 'merged') failures = outcome === 'failed' ? failures + 1 : 0;
      if (wishes !== seen || outcome === 'merged') plan(syncClock.dueIn());
      else plan(nextDelay(failures));
    }
    return {
      now() {
        wishes += 1;
        plan(syncClock.dueIn());
      },
      online() {
        wishes += 1;
        if (failures > 0) {
          force = true;
          plan(0);
        } else {
          plan(syncClock.dueIn());
        }
      },
      failures: () => failures,
    };
  }

  // Starts the measurements of this window; returns its schedule ({now()}),
  // or null outside the host.
  function start({ setOffset }) {
    if (typeof tkvHost === 'undefined') return null;
    const syncClock = createSyncClock({
      invoke: (command) => tkvHost.invoke(command),
      now: () => Date.now(),
      setOffset,
      storeText: (text) => TKVStore.saveClockOffsetText(text),
    });
    const schedule = createSchedule({
      syncClock,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle),
      // A throwing setOffset must not leave an unhandled rejection behind.
      onError: (e) => console.error('syncClock:', e && e.message ? e.message : e),
    });
    schedule.now();
    window.addEventListener('online', () => schedule.online());
    return schedule;
  }

  return Object.freeze({
    PERIOD_MS,
    MIN_GAP_MS,
    RETRY_MS,
    nextDelay,
    dueIn,
    createSchedule,
    PLAUSIBLE_FLOOR_MS,
    shouldSync,
    offsetFromSample,
    createSyncClock,
    start,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVClockSync;
