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
//   periodSeconds(timeframe)       candle length in seconds (at least 60)
//   compute(date, settings)        {remaining, period}, 0 < remaining <= period
//   closeDate(date, remaining)     the instant of the close
//   fmtMMSS(secs)                  "MM:SS", rounded up, never negative
//   marketClosedNow(date, settings) weekend or outside the session window
//   fmtClock(date)                 locale 24-hour time with seconds
//   parseClockOffset(text)         stored offset text -> integer ms (0 if bad)
//
// Calendar fields are read in the local time zone of the given Date, but for
// a session ("session" or "extended") in a settings object whose
// `marketZone` names a zone: its open, grid and weekend then follow that
// zone's wall clock (TKVMarketTime). "opens HH:MM" is always local time.
'use strict';

var TKVEngine = (() => {
  const M = typeof TKVMarketTime !== 'undefined' ? TKVMarketTime : require('./market_time.js');
  const EXTENDED = Object.freeze({ openMin: 180, closeMin: 1140 });
  const SESSION_LENGTH_MIN = 390;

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

  // The zone a session is read in, or null for local time (and always for
  // midnight alignment, which is the user's own midnight).
  function marketZoneOf(settings) {
    return windowOf(settings) ? M.validZone(settings.marketZone) : null;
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

  function compute(date, settings) {
    const period = periodSeconds(settings.timeframe);
    const zone = marketZoneOf(settings);
    const dayTime = zone ? M.secondsOfDay(date.getTime(), zone) : secondsOfDay(date);
    let phase = dayTime - sessionOffset(settings);
    phase = ((phase % period) + period) % period;
    return { remaining: period - phase, period };
  }

  function closeDate(date, remaining) {
    return new Date(date.getTime() + remaining * 1000);
  }

  function fmtMMSS(secs) {
    const rounded = Math.ceil(Number(secs));
    const s = Number.isFinite(rounded) ? Math.max(0, rounded) : 0;
    return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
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
    marketClosedNow,
    fmtClock,
    parseClockOffset,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVEngine;
