// SPDX-License-Identifier: MIT
// One answer for a timer at an instant, for every window that shows it: the
// widget, the timers list and the tray image all count on the same
// corrected clock and decide the alert and a closed market the same way.
//
//   clockOffset(store)            the stored network clock offset, ms (0 if none)
//   correctedNowMs(store[, localMs])  the corrected clock every view counts on
//   alertThreshold(settings, period)  the alert's threshold, at most half a candle
//   stateAt(nowMs, settings)      {closed, remaining, period, alert, closeMs}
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
    const { remaining } = E.compute(date, settings);
    return {
      closed: false,
      remaining,
      period,
      alert: remaining <= alertThreshold(settings, period),
      closeMs: Math.round(nowMs + remaining * 1000),
    };
  }

  return Object.freeze({ clockOffset, correctedNowMs, alertThreshold, stateAt });
})();

if (typeof module !== 'undefined') module.exports = TKVTimerState;
