// SPDX-License-Identifier: MIT
// What the widget shows, as pure functions of the remaining time, the candle
// length, the clock and the effective view. main.js writes the results into
// the DOM; nothing here touches the page, the storage or the host.
'use strict';

var TKVView = (() => {
  const E = typeof TKVEngine !== 'undefined' ? TKVEngine : require('./engine.js');
  const T = typeof TKVTimerState !== 'undefined' ? TKVTimerState : require('./timer_state.js');

  const RING_C = 414.7; // circumference of the tile ring, radius 66
  const PILL_C = 113.1; // circumference of the pill ring, radius 18
  const APPROACH_MAX = 120;

  const SYMBOL_NAMES = Object.freeze({
    ES: 'S&P 500',
    NQ: 'Nasdaq 100',
    EURUSD: 'Euro / USD',
    BTC: 'Bitcoin',
  });

  function instrumentName(symbol) {
    return Object.prototype.hasOwnProperty.call(SYMBOL_NAMES, symbol) ? SYMBOL_NAMES[symbol] : '';
  }

  function tfTag(timeframe) {
    return E.timeframeTag(timeframe);
  }

  function clamp01(x) {
    return Math.min(1, Math.max(0, x));
  }

  function parseHex(text) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(text).trim());
    return m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : null;
  }

  // Mix of two #rrggbb colours at share t of the second, as "rgb(r, g, b)";
  // null when either is not a six-digit colour.
  function mixColour(from, to, t) {
    const a = parseHex(from);
    const b = parseHex(to);
    if (!a || !b) return null;
    const c = a.map((v, i) => Math.floor(v + (b[i] - v) * t + 0.5));
    return 'rgb(' + c.join(', ') + ')';
  }

  // Every live value of one render: the tile, chip, pill and bar, the state
  // flags, and the approach share `mix` (null outside the approach).
  function liveModel(now, remaining, period, settings, docked) {
    const threshold = T.alertThreshold(settings, period);
    const approachWindow = Math.min(APPROACH_MAX, period);
    const alert = remaining <= threshold;
    const approach = !alert && remaining <= approachWindow;
    const mix = approach ? clamp01(1 - (remaining - threshold) / (approachWindow - threshold)) : null;

    const elapsed = clamp01(1 - remaining / period);
    const candleHeight = 14 + elapsed * 96;
    const count = E.fmtCount(remaining);
    const closeText = E.fmtClock(E.closeDate(now, remaining));
    const closeShort = closeText.slice(0, 5);

    let footer;
    if (alert) {
      const s = Math.max(0, Math.ceil(remaining));
      footer = s >= 60 ? 'CHIRP \u00b7 1 MIN LEFT' : 'CHIRP \u00b7 ' + s + 'S LEFT';
    } else if (docked) {
      footer = closeText;
    } else {
      footer = 'close ' + closeText;
    }

    return {
      alert,
      approach,
      // The looks set the count smaller while it shows hours.
      countHours: E.countHasHours(count),
      mix,
      ringOffset: ((RING_C * remaining) / period).toFixed(2),
      candleHeight: candleHeight.toFixed(1),
      candleY: (128 - candleHeight).toFixed(1),
      count,
      caption: alert ? 'closing' : 'to close',
      footer,
      label:
        settings.symbol +
        ' ' +
        E.timeframeWords(settings.timeframe) +
        ', ' +
        count +
        ' to close' +
        (alert ? ', closing soon' : ''),
      chipClose: closeShort,
      pillOffset: ((PILL_C * remaining) / period).toFixed(2),
      pillSub: alert ? 'closing' : 'close ' + closeShort,
      barWidth: (elapsed * 100).toFixed(1) + '%',
      barSub: alert ? 'closing soon' : 'next close ' + closeText,
    };
  }

  // The tile's texts in an off-hours state ("market-closed" or "no-feed") at
  // instant `now` (a Date; in a market zone the local time of the next open
  // depends on it).
  function offHoursModel(state, settings, now) {
    if (state === 'market-closed') {
      const sub = 'opens ' + E.sessionOpenLabel(settings, now);
      return { label: 'Market closed', sub, footer: sub };
    }
    return { label: 'No feed', sub: 'reconnecting\u2026', footer: 'reconnecting\u2026' };
  }

  // Whether a render must write the moving geometry (ring, candle, pill ring,
  // bar) and the approach colour: together with the count, once a second,
  // and at any change of state, so that a widget repaints once a second
  // rather than at every render tick, as a desktop clock does. (On a
  // 1-minute candle the ring then steps by 7 of its 415 pixels.)
  // `last` is the model last written (null: none yet).
  function geometryDue(last, m) {
    if (!last) return true;
    return last.count !== m.count || last.alert !== m.alert || last.approach !== m.approach;
  }

  function chipDate(date) {
    return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
  }

  return Object.freeze({
    RING_C,
    PILL_C,
    SYMBOL_NAMES,
    instrumentName,
    tfTag,
    alertThreshold: T.alertThreshold,
    mixColour,
    liveModel,
    offHoursModel,
    geometryDue,
    chipDate,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVView;
