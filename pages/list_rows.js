// SPDX-License-Identifier: MIT
// The deciding rules of the timers list, as pure functions; the page
// (list.js) reads the store and the clock and draws around them.
//
//   rowLabels(record)                      {tag: "5M" / "4H", symbol: "ES"} of one row
//   rowState(nowMs, record, global)        {tag, symbol, count, alert, closed} of one row
//   countLabel(n)                          "1 timer", "3 timers"
//
// A row counts like its widget (TKVTimerState) on the corrected clock the
// page passes: the same session, market zone, capped alert threshold and
// closed market. It knows nothing of a widget's pause, which lives in that
// widget's window alone.
'use strict';

var TKVListRows = (() => {
  const S = typeof TKVStore !== 'undefined' ? TKVStore : require('./store.js');
  const T = typeof TKVTimerState !== 'undefined' ? TKVTimerState : require('./timer_state.js');
  const E = typeof TKVEngine !== 'undefined' ? TKVEngine : require('./engine.js');
  const CLOSED_TEXT = 'closed';

  function rowLabels(record) {
    return { tag: E.timeframeTag(record.timeframe), symbol: String(record.symbol) };
  }

  function rowState(nowMs, record, global) {
    const st = T.stateAt(nowMs, S.effectiveOf(global, record));
    return Object.assign(rowLabels(record), {
      count: st.closed ? CLOSED_TEXT : E.fmtCount(st.remaining),
      alert: st.alert,
      closed: st.closed,
    });
  }

  function countLabel(n) {
    return n + (n === 1 ? ' timer' : ' timers');
  }

  return Object.freeze({ CLOSED_TEXT, rowLabels, rowState, countLabel });
})();

if (typeof module !== 'undefined') module.exports = TKVListRows;
