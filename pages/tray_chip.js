// SPDX-License-Identifier: MIT
// The live tray image, manager window only: once a second the most urgent
// registered timer is recomputed from storage, its candle's elapsed share is
// painted as a ring into a 32x32 canvas that is never attached to the page,
// and the pixels and a tooltip go to the host's `set_tray` when either
// changed (every 10 s at most while the host says no panel shows them).
//
//   mostUrgent(date, store)          {id, symbol, tf, remaining, period, alert, closed} or null
//   tooltipText(u)                   "ES 5M · 04:12 to close" / "ES 4H · 3:59:59 to close" /
//                                    "… · closing soon" /
//                                    "ES 5M · market closed"
//   paint(ctx, u)                    track and elapsed arc on a 32x32 2-D context
//   startTrayChip(options)           paint and send now, then on each second
//                                    of the corrected clock
//
// `date` is the instant on the corrected clock (default: now, with the stored
// clock offset); `store` defaults to TKVStore.
'use strict';

var TKVTray = (() => {
  const SIZE = 32;
  const CENTER = 16;
  const RADIUS = 13;
  const LINE_WIDTH = 3.4;
  const TRACK_COLOR = 'rgba(150,152,171,0.35)';
  const ARC_COLOR = '#9184d9';
  const ALERT_COLOR = '#e0a86a';
  // A candle that has just begun still shows a dot at 12 o'clock.
  const MIN_ELAPSED = 0.0001;
  const DOT = ' \u00b7 ';
  const UNSEEN_EVERY_MS = 10000;

  function currentDate() {
    return new Date(TKVTimerState.correctedNowMs(TKVStore));
  }

  // Every registered timer, read afresh, in registry order, each counted as
  // its widget counts it (TKVTimerState); the first open one with the
  // strictly smallest remaining time wins. When every market is closed, the
  // first timer stands for them.
  function mostUrgent(date = currentDate(), store = TKVStore) {
    const g = store.loadGlobal();
    let best = null;
    for (const id of store.loadRegistry()) {
      const record = store.loadInstance(id);
      const st = TKVTimerState.stateAt(date.getTime(), store.effectiveOf(g, record));
      const better = best === null || (best.closed && !st.closed) || (!st.closed && st.remaining < best.remaining);
      if (better) {
        best = {
          id,
          symbol: record.symbol,
          tf: record.timeframe,
          remaining: st.remaining,
          period: st.period,
          alert: st.alert,
          closed: st.closed,
        };
      }
    }
    return best;
  }

  function tooltipText(u) {
    const head = String(u.symbol) + ' ' + TKVEngine.timeframeTag(u.tf) + DOT;
    if (u.closed) return head + 'market closed';
    return head + TKVEngine.fmtCount(u.remaining) + (u.alert ? DOT + 'closing soon' : ' to close');
  }

  function elapsedShare(u) {
    if (u.closed) return MIN_ELAPSED;
    return Math.max(MIN_ELAPSED, 1 - u.remaining / u.period);
  }

  function paint(ctx, u) {
    ctx.clearRect(0, 0, SIZE, SIZE);
    ctx.lineWidth = LINE_WIDTH;

    ctx.beginPath();
    ctx.arc(CENTER, CENTER, RADIUS, 0, 2 * Math.PI);
    ctx.strokeStyle = TRACK_COLOR;
    ctx.lineCap = 'butt';
    ctx.stroke();

    const start = -Math.PI / 2;
    ctx.beginPath();
    ctx.arc(CENTER, CENTER, RADIUS, start, start + 2 * Math.PI * elapsedShare(u), false);
    ctx.strokeStyle = u.alert ? ALERT_COLOR : ARC_COLOR;
    ctx.lineCap = 'round';
    ctx.stroke();
  }

  function warn(e) {
    console.warn('set_tray:', e && e.message ? e.message : e);
  }

  function samePixels(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function hostInvoke() {
    if (typeof tkvHost === 'undefined') return null;
    return (command, args) => tkvHost.invoke(command, args);
  }

  // options: now() -> Date on the corrected clock, invoke(command, args) ->
  // promise (default: the host's; outside the host nothing is sent), store.
  // Returns a function that stops the loop.
  function startTrayChip(options = {}) {
    const now = options.now || currentDate;
    const invoke = options.invoke || hostInvoke();
    const store = options.store || TKVStore;
    const canvas = document.createElement('canvas');
    canvas.width = SIZE;
    canvas.height = SIZE;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    // What the panel shows now, {tooltip, pixels} (null: nothing yet, or the
    // last call failed): a second with nothing new (a closed market, a ring
    // that moved less than a pixel's shade) sends nothing.
    let shown = null;
    // The host answers whether a panel shows the item; while none does, a
    // new picture goes out only every UNSEEN_EVERY_MS, so that a panel that
    // comes is soon right and no panel costs a call a second.
    let unseen = false;
    let sentAt = -Infinity;

    function paintAndPush() {
      const at = now();
      // (A clock that stepped back does not hold the next one up.)
      if (unseen && Math.abs(at.getTime() - sentAt) < UNSEEN_EVERY_MS) return;
      const u = mostUrgent(at, store);
      if (!u || !ctx) return;
      paint(ctx, u);
      // A fresh buffer each time: it may be kept as what is shown.
      const pixels = ctx.getImageData(0, 0, SIZE, SIZE).data;
      const tooltip = tooltipText(u);
      if (!invoke || (shown && shown.tooltip === tooltip && samePixels(shown.pixels, pixels))) return;
      shown = { tooltip, pixels };
      sentAt = at.getTime();
      const rgba = Array.from(pixels);
      // Not awaited: each tick sends its own call.
      try {
        Promise.resolve(invoke('set_tray', { rgba, width: SIZE, height: SIZE, tooltip })).then(
          (seen) => {
            unseen = seen === false;
          },
          (e) => {
            // Sent again on the next second.
            shown = null;
            warn(e);
          },
        );
      } catch (e) {
        shown = null;
        warn(e);
      }
    }

    paintAndPush();
    return TKVTimerState.everyCount(paintAndPush, () => now().getTime());
  }

  return Object.freeze({
    SIZE,
    mostUrgent,
    tooltipText,
    paint,
    startTrayChip,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVTray;
