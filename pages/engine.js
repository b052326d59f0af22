// SPDX-License-Identifier: MIT
// The countdown engine: when the current candle closes and whether the market
// is open, derived afresh from the clock on every call. No state: callers
// pass the instant, the settings (any object with `timeframe`, `sessionMode`
// and `sessionOpen`, such as an effective view or an Instance record merged
// with the Global record) and the clock offset.
//
//   nowMs(offset[, localMs])       corrected clock, ms since the epoch
//   nowDate(offset[, localMs])     the same as a Date
//   secondsOfDay(date)             local time of day in seconds, ms fraction
//   sessionWindow(mode, open)      {openMin, closeMin} or null (24/7)
//   sessionOffset(settings)        open of the session in seconds, else 0
//   sessionOpenLabel(settings[, date])  local "HH:MM" of the (next) open, or ""
//   periodSeconds(timeframe)       nominal candle length in seconds (at least 60)
//   compute(date, settings)        {remaining, period, startMs, closeMs}: the
//                                  candle in progress, 0 < remaining <= period,
//                                  period its true length
//   closeDate(date, remaining)     the instant of the close
//   fmtMMSS(secs)                  "MM:SS", rounded up, never negative
//   fmtCount(secs)                 the count: "MM:SS", "H:MM:SS" past an hour
//   countHasHours(text)            whether a count shows hours
//   timeframeTag(timeframe)        "5M", "2H", "1D"
//   timeframeWords(timeframe)      "5-minute", "2-hour", "daily"
//   marketClosedNow(date, settings) weekend or outside the session window
//   fmtClock(date)                 locale 24-hour time with seconds
//   parseClockOffset(text)         stored offset text -> integer ms (0 if bad)
//
// Candles lie on a grid of wall-clock times, anchored at midnight (24/7) or
// at the session's open, restarting each day at midnight, which is always a
// close. Inside a session its close is one too: the last candle of the day
// ends at the session close, shorter than the others where the timeframe
// does not divide the session. A daily candle is the day, or the session.
// Calendar fields are read in the local time zone of the given Date, or, in
// a settings object whose `marketZone` names a zone, on that zone's wall
// clock (TKVMarketTime): the grid, the open and the weekend. Across a change
// of the clocks a candle lasts as long as the clock takes from its open to
// its close. "opens HH:MM" is always local time.
'use strict';

var TKVEngine = (() => {
  const M = typeof TKVMarketTime !== 'undefined' ? TKVMarketTime : require('./market_time.js');
  const EXTENDED = Object.freeze({ openMin: 180, closeMin: 1140 });
  const SESSION_LENGTH_MIN = 390;
  const DAY_MIN = 1440;
  const MINUTE_MS = 60000;
  const DAY_MS = DAY_MIN * MINUTE_MS;

  function nowMs(offset, localMs) {
    const base = localMs === undefined ? Date.now() : localMs;
    return base + (Number.isFinite(offset) ? offset : 0);
  }

  function nowDate(offset, localMs) {
    return new Date(nowMs(offset, localMs));
  }

  function secondsOfDay(date) {
    return date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds() + date.getMilliseconds() / 1000;
  }

  function partNumber(text) {
    if (text === undefined) return 0;
    const n = Number(text);
    return Number.isFinite(n) ? n : 0;
  }

  function sessionWindow(mode, open) {
    if (mode === 'extended') return { openMin: EXTENDED.openMin, closeMin: EXTENDED.closeMin };
    if (mode !== 'session') return null;
    const parts = String(open === null || open === undefined ? '' : open).split(':');
    // An empty part ("8:" or "") counts as missing; Number('') would be 0 too.
    const openMin = partNumber(parts[0]) * 60 + partNumber(parts[1]);
    return { openMin, closeMin: openMin + SESSION_LENGTH_MIN };
  }

  function windowOf(settings) {
    return sessionWindow(settings.sessionMode, settings.sessionOpen);
  }

  function sessionOffset(settings) {
    const w = windowOf(settings);
    return w ? w.openMin * 60 : 0;
  }

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  // The zone candles and sessions are read in, or null for local time.
  function marketZoneOf(settings) {
    return M.validZone(settings.marketZone);
  }

  // In a market zone the open of the next session, on or after `date`, is
  // shown on the local clock; it may differ by a day's change of clocks.
  function sessionOpenLabel(settings, date) {
    const w = windowOf(settings);
    if (!w) return '';
    const zone = marketZoneOf(settings);
    if (zone && date) {
      const open = M.nextOpen(date.getTime(), zone, w.openMin);
      if (open !== null) {
        const local = new Date(open);
        return pad2(local.getHours()) + ':' + pad2(local.getMinutes());
      }
    }
    return pad2(Math.floor(w.openMin / 60)) + ':' + pad2(w.openMin % 60);
  }

  // A stored timeframe of the wrong type must not turn every figure into NaN:
  // anything that is not a finite number counts like a value below 1.
  function periodSeconds(timeframe) {
    const minutes = Number(timeframe);
    return Math.max(1, Number.isFinite(minutes) ? minutes : 1) * 60;
  }

  // The grid times of one alignment, on wall times written as the ms of
  // Date.UTC of the wall fields: the anchor and every timeframe from it
  // either way, within each day; midnight; the session's close.
  function gridOf(settings) {
    const w = windowOf(settings);
    const step = periodSeconds(settings.timeframe) * 1000;
    const anchor = (w ? w.openMin : 0) * MINUTE_MS;
    const close = w && w.closeMin < DAY_MIN ? w.closeMin * MINUTE_MS : null;
    const dayOf = (wall) => Math.floor(wall / DAY_MS) * DAY_MS;
    return {
      next(wall) {
        const day = dayOf(wall);
        const into = wall - day;
        let best = Math.min(DAY_MS, anchor + (Math.floor((into - anchor) / step) + 1) * step);
        if (close !== null && close > into && close < best) best = close;
        return day + best;
      },
      prev(wall) {
        const day = dayOf(wall);
        const into = wall - day;
        let best = Math.max(0, anchor + Math.floor((into - anchor) / step) * step);
        if (close !== null && close <= into && close > best) best = close;
        return day + best;
      },
    };
  }

  function compute(date, settings) {
    const ms = date.getTime();
    const { start, end } = M.gridAround(ms, marketZoneOf(settings), gridOf(settings));
    return { remaining: (end - ms) / 1000, period: (end - start) / 1000, startMs: start, closeMs: end };
  }

  function closeDate(date, remaining) {
    return new Date(date.getTime() + remaining * 1000);
  }

  function fmtMMSS(secs) {
    const rounded = Math.ceil(Number(secs));
    const s = Number.isFinite(rounded) ? Math.max(0, rounded) : 0;
    return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
  }

  // Past an hour the count shows hours, so that a 4-hour candle reads
  // 3:59:59 rather than 239:59; up to an hour it keeps minutes and
  // seconds, and a 60-minute candle starts at 60:00.
  function fmtCount(secs) {
    const rounded = Math.ceil(Number(secs));
    const s = Number.isFinite(rounded) ? Math.max(0, rounded) : 0;
    if (s <= 3600) return fmtMMSS(s);
    return Math.floor(s / 3600) + ':' + pad2(Math.floor(s / 60) % 60) + ':' + pad2(s % 60);
  }

  function countHasHours(text) {
    return String(text).split(':').length > 2;
  }

  // Whole hours and days are named so past the hour; other lengths, and the
  // 60-minute candle, in minutes as stored.
  function timeframeUnit(timeframe) {
    const n = Number(timeframe);
    if (Number.isFinite(n) && n > 60 && n % DAY_MIN === 0) return { n: n / DAY_MIN, unit: 'D' };
    if (Number.isFinite(n) && n > 60 && n % 60 === 0) return { n: n / 60, unit: 'H' };
    return { n: timeframe, unit: 'M' };
  }

  function timeframeTag(timeframe) {
    const t = timeframeUnit(timeframe);
    return String(t.n) + t.unit;
  }

  function timeframeWords(timeframe) {
    const t = timeframeUnit(timeframe);
    if (t.unit === 'D') return t.n === 1 ? 'daily' : t.n + '-day';
    return String(t.n) + (t.unit === 'H' ? '-hour' : '-minute');
  }

  function marketClosedNow(date, settings) {
    const w = windowOf(settings);
    if (!w) return false;
    const c = M.wallClock(date.getTime(), marketZoneOf(settings));
    if (c.weekday === 0 || c.weekday === 6) return true;
    const nowMin = c.hour * 60 + c.minute;
    return nowMin < w.openMin || nowMin >= w.closeMin;
  }

  // hourCycle h23 rather than hour12:false, which renders midnight as "24:00:00".
  const CLOCK_FORMAT = Object.freeze({
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  });

  // One formatter for the life of the page: building one per call (as
  // toLocaleTimeString does) costs more than the rest of a render.
  let clockFormatter = null;
  function fmtClock(date) {
    if (!clockFormatter) clockFormatter = new Intl.DateTimeFormat(undefined, CLOCK_FORMAT);
    return clockFormatter.format(date);
  }

  function parseClockOffset(text) {
    if (typeof text !== 'string' || text.trim() === '') return 0;
    const n = Number(text);
    return Number.isFinite(n) ? Math.round(n) : 0;
  }

  return Object.freeze({
    nowMs,
    nowDate,
    secondsOfDay,
    sessionWindow,
    sessionOffset,
    sessionOpenLabel,
    marketZoneOf,
    periodSeconds,
    compute,
    closeDate,
    fmtMMSS,
    fmtCount,
    countHasHours,
    timeframeTag,
    timeframeWords,
    marketClosedNow,
    fmtClock,
    parseClockOffset,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVEngine;
