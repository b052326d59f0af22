// SPDX-License-Identifier: MIT
// The wall clock of a market's time zone. A session can be read in the
// exchange's own zone (an IANA name, as "America/New_York") rather than in
// the local one: its open, its close and its weekend then follow the
// exchange's clock changes, not the user's. No zone (null, "" or a name the
// engine does not know) means the local zone, read through Date.
//
//   ZONES                       [{zone, city}] the zones the live controls offer
//   validZone(name)             the name if the engine knows it as a zone, else null
//   wallClock(ms, zone)         {year, month, day, weekday, hour, minute, second, millisecond}
//   instantOf(zone, y, m, d, minuteOfDay)  ms of that wall time (the later
//                               reading of a repeated hour, the shifted one of
//                               a skipped hour)
//   nextOpen(ms, zone, openMin) ms of the next weekday open at openMin, at or after ms
//   gridAround(ms, zone, grid)  {start, end}: the instants around ms at which
//                               the zone's clock shows, or steps over, a time
//                               of the grid (a candle's open and close)
'use strict';

var TKVMarketTime = (() => {
  const ZONES = Object.freeze(
    [
      // Crypto exchanges close their candles on UTC.
      ['UTC', 'UTC'],
      ['America/New_York', 'New York'],
      ['America/Chicago', 'Chicago'],
      ['Europe/London', 'London'],
      ['Europe/Berlin', 'Frankfurt'],
      ['Europe/Zurich', 'Zurich'],
      ['Asia/Tokyo', 'Tokyo'],
      ['Asia/Hong_Kong', 'Hong Kong'],
      ['Asia/Singapore', 'Singapore'],
      ['Australia/Sydney', 'Sydney'],
    ].map(([zone, city]) => Object.freeze({ zone, city })),
  );

  const MINUTE_MS = 60000;
  const DAY_MS = 86400000;

  // One formatter per zone for the life of the page: building one costs more
  // than a whole render. null marks a name the engine refused.
  const formatters = new Map();
  function formatterOf(zone) {
    if (formatters.has(zone)) return formatters.get(zone);
    const f = makeFormatter(zone);
    // Stored names come from storage any window can write: keep the cache
    // from growing with whatever they hold.
    if (formatters.size < 64) formatters.set(zone, f);
    return f;
  }

  function makeFormatter(zone) {
    try {
      return new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        hourCycle: 'h23',
        weekday: 'short',
        year: 'numeric',
        month: 'numeric',
        day: 'numeric',
        hour: 'numeric',
        minute: 'numeric',
        second: 'numeric',
      });
    } catch (e) {
      return null;
    }
  }

  function validZone(name) {
    if (typeof name !== 'string' || name === '' || name.length > 64) return null;
    return formatterOf(name) ? name : null;
  }

  const WEEKDAYS = Object.freeze({ Sun: 0, Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6 });

  function localClock(date) {
    return {
      year: date.getFullYear(),
      month: date.getMonth() + 1,
      day: date.getDate(),
      weekday: date.getDay(),
      hour: date.getHours(),
      minute: date.getMinutes(),
      second: date.getSeconds(),
      millisecond: date.getMilliseconds(),
    };
  }

  function wallClock(ms, zone) {
    const date = new Date(ms);
    const f = validZone(zone) ? formatterOf(zone) : null;
    if (!f) return localClock(date);
    const out = { millisecond: date.getMilliseconds() };
    for (const p of f.formatToParts(date)) {
      if (p.type === 'weekday') out.weekday = WEEKDAYS[p.value];
      else if (p.type !== 'literal') out[p.type] = Number(p.value);
    }
    // Milliseconds are the same on every wall clock but for negative instants.
    out.millisecond = ((ms % 1000) + 1000) % 1000;
    return out;
  }

  // How far the zone's wall clock is ahead of UTC at instant ms.
  function offsetAt(ms, zone) {
    const c = wallClock(ms, zone);
    const wall = Date.UTC(c.year, c.month - 1, c.day, c.hour, c.minute, c.second, c.millisecond);
    return wall - ms;
  }

  function instantOf(zone, year, month, day, minuteOfDay) {
    if (!validZone(zone)) {
      return new Date(year, month - 1, day, Math.floor(minuteOfDay / 60), minuteOfDay % 60).getTime();
    }
    const wall = Date.UTC(year, month - 1, day) + minuteOfDay * MINUTE_MS;
    // The offset a few hours either side: across a change they differ, and
    // the one that maps back onto the wall time is the answer.
    const before = wall - offsetAt(wall - DAY_MS / 4, zone);
    const after = wall - offsetAt(wall + DAY_MS / 4, zone);
    const fits = (t) => t + offsetAt(t, zone) === wall;
    if (fits(after)) return after;
    if (fits(before)) return before;
    // A wall time the change skipped: counted on the offset before it.
    return before;
  }

  function nextOpen(ms, zone, openMin) {
    const today = wallClock(ms, zone);
    // Calendar days stepped in UTC, where every day has 24 hours.
    const base = Date.UTC(today.year, today.month - 1, today.day);
    for (let i = 0; i < 8; i += 1) {
      const d = new Date(base + i * DAY_MS);
      const weekday = d.getUTCDay();
      if (weekday === 0 || weekday === 6) continue;
      const t = instantOf(zone, d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(), openMin);
      if (t >= ms) return t;
    }
    return null;
  }

  // The first instant in (from, to] whose offset differs from `offset`, the
  // offset at `from`; `to` must have another one. Offsets change on whole
  // milliseconds: halving the span finds the change in some 27 steps a day.
  function changeBetween(from, to, zone, offset) {
    let lo = from;
    let hi = to;
    while (hi - lo > 1) {
      const mid = Math.floor((lo + hi) / 2);
      if (offsetAt(mid, zone) === offset) lo = mid;
      else hi = mid;
    }
    return hi;
  }

  // The same for the last change in (from, to], where `to` has `offset` and
  // `from` another one.
  function lastChangeBetween(from, to, zone, offset) {
    let lo = from;
    let hi = to;
    while (hi - lo > 1) {
      const mid = Math.floor((lo + hi) / 2);
      if (offsetAt(mid, zone) === offset) hi = mid;
      else lo = mid;
    }
    return hi;
  }

  // Grid times are wall times, written as the ms of Date.UTC of the wall
  // clock's fields: grid.next(w) is the first grid time after w, grid.prev(w)
  // the last at or before it. A candle closes when the clock reaches a grid
  // time: where it moves on, at the grid time; where it jumps forward over
  // one (a skipped hour), at the jump; where it falls back, the repeated
  // grid times are reached a second time, and the time it falls back to is
  // one if it lies on the grid. At most one change of the clock is looked
  // for between ms and either end: zones change theirs months apart.
  function gridAround(ms, zone, grid) {
    const offset = offsetAt(ms, zone);
    const wallNow = ms + offset;

    let end;
    const next = grid.next(wallNow);
    if (offsetAt(next - offset, zone) === offset) {
      end = next - offset;
    } else {
      const change = changeBetween(ms, next - offset, zone, offset);
      const after = offsetAt(change, zone);
      const wallThen = change + after;
      if (after > offset) end = next <= wallThen ? change : next - after;
      else end = (grid.prev(wallThen) === wallThen ? wallThen : grid.next(wallThen)) - after;
    }

    let start;
    const prev = grid.prev(wallNow);
    if (offsetAt(prev - offset, zone) === offset) {
      start = prev - offset;
    } else {
      const change = lastChangeBetween(prev - offset, ms, zone, offset);
      const before = offsetAt(change - 1, zone);
      if (offset > before) start = prev >= change + before ? change : prev - before;
      else start = grid.prev(change + before - 1) - before;
    }
    return { start, end };
  }

  return Object.freeze({ ZONES, validZone, wallClock, instantOf, nextOpen, gridAround });
})();

if (typeof module !== 'undefined') module.exports = TKVMarketTime;
