// SPDX-License-Identifier: MIT
// The deciding rules of the timers list, as pure functions; the page
// (list.js) reads the store and the clock and draws around them.
//
//   rowRemaining(date, timeframe, global)  seconds to the row's candle close
//   rowLabels(record)                      {tag: "5M", symbol: "ES"} of one row
//   rowState(date, record, global)         {tag, symbol, count, alert} of one row
//   countLabel(n)                          "1 timer", "3 timers"
//
// The list's countdown is its own, simpler than the widget's: it reads the
// local clock (the page passes an uncorrected date), only the regular
// session moves the candle origin, and it knows nothing of a widget's pause
// or off-hours state, so every row always counts down.
'use strict';

var TKVListRows = (() => {
  function rowRemaining(date, timeframe, global) {
    const E = TKVEngine;
    const period = E.periodSeconds(timeframe);
    let t = E.secondsOfDay(date);
    if (global.sessionMode === 'session') {
      t -= E.sessionOffset({ sessionMode: 'session', sessionOpen: global.sessionOpen });
    }
    t = ((t % period) + period) % period;
    return period - t;
  }

  function rowLabels(record) {
    return { tag: String(record.timeframe) + 'M', symbol: String(record.symbol) };
  }

  // The alert compares with the stored threshold, without the widget's cap
  // at half a candle: a 1-minute row under the default 60 s is always amber.
  function rowState(date, record, global) {
    const remaining = rowRemaining(date, record.timeframe, global);
    return Object.assign(rowLabels(record), {
      count: TKVEngine.fmtMMSS(remaining),
      alert: remaining <= global.alertThreshold,
    });
  }

  function countLabel(n) {
    return n + (n === 1 ? ' timer' : ' timers');
  }

  return Object.freeze({ rowRemaining, rowLabels, rowState, countLabel });
})();

if (typeof module !== 'undefined') module.exports = TKVListRows;
