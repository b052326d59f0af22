// SPDX-License-Identifier: MIT
// One answer for a timer at an instant, for every window that shows it: the
// widget, the timers list and the tray image all count on the same
// corrected clock and decide the alert and a closed market the same way.
//
//   clockOffset(store)            the stored network clock offset, ms (0 if none)
//   correctedNowMs(store[, localMs])  the corrected clock every view counts on
//   alertThreshold(settings, period)  the alert's threshold, at most half the candle
//   stateAt(nowMs, settings)      {closed, remaining, period, alert, closeMs}
//   msToNextCount(nowMs)          ms from nowMs to the next whole second,
//                                 when every count next changes
//   everyCount(run, nowMs[, finerMs[, timers]])  run() at each such second
//                                 of the clock nowMs() reads, and every
//                                 finerMs() ms between while that is > 0;
//                                 returns stop()
//
// `settings` is an effective view (TKVStore.effective or effectiveOf):
// `timeframe`, `sessionMode`, `sessionOpen`, `marketZone`, `alertThreshold`.
// A closed market has no remaining time (null) and no alert.
'use strict';

var TKVTimerState = (() => {
  const E = typeof TKVEngine !== 'undefined' ? TKVEngine : require('./engine.js');
  const DEFAULT_ALERT = 60;

  function clockOffset(store) {
    return E.parseClockOffset(store.loadClockOffsetText());
  }

  function correctedNowMs(store, localMs) {
    return E.nowMs(clockOffset(store), localMs);
  }

  // A threshold stored with the wrong type would silently disable the alert;
  // it counts as the default instead.
  function alertThreshold(settings, period) {
    const n = Number(settings.alertThreshold);
    const stored = settings.alertThreshold !== null && Number.isFinite(n) ? n : DEFAULT_ALERT;
    return Math.min(stored, Math.round(period * 0.5));
  }

  function stateAt(nowMs, settings) {
    const date = new Date(nowMs);
    const period = E.periodSeconds(settings.timeframe);
    if (E.marketClosedNow(date, settings)) {
      return { closed: true, remaining: null, period, alert: false, closeMs: null };
    }
    // The candle's own length: the session's last one may be shorter.
    const candle = E.compute(date, settings);
    return {
      closed: false,
      remaining: candle.remaining,
      period: candle.period,
      alert: candle.remaining <= alertThreshold(settings, candle.period),
      closeMs: candle.closeMs,
    };
  }

  // Closes, opens and alerts all fall on whole seconds of the corrected
  // clock, so nothing a count shows changes between two of them. A timer
  // that fires a hair early finds itself 1 ms short and waits that out.
  function msToNextCount(nowMs) {
    const into = ((nowMs % 1000) + 1000) % 1000;
    return Math.max(1, Math.ceil(1000 - into));
  }

  // Each wait is measured afresh, so the runs neither drift nor bunch up,
  // and one that throws does not end them.
  function everyCount(run, nowMs, finerMs = () => 0, timers = globalThis) {
    let handle = 0;
    let stopped = false;
    const next = () => {
      const finer = finerMs();
      const toCount = msToNextCount(nowMs());
      handle = timers.setTimeout(
        () => {
          try {
            run();
          } finally {
            if (!stopped) next();
          }
        },
        finer > 0 ? Math.min(finer, toCount) : toCount,
      );
    };
    next();
    return () => {
      stopped = true;
      timers.clearTimeout(handle);
    };
  }

  return Object.freeze({ clockOffset, correctedNowMs, alertThreshold, stateAt, msToNextCount, everyCount });
})();

if (typeof module !== 'undefined') module.exports = TKVTimerState;
