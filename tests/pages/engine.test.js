// SPDX-License-Identifier: MIT
// Run with TZ=America/New_York (CTest sets it): the table below includes both
// daylight-saving changes of 2026 in that zone.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../pages/engine.js');

assert.equal(Intl.DateTimeFormat().resolvedOptions().timeZone, 'America/New_York', 'run with TZ=America/New_York');

const MID = { timeframe: 5, sessionMode: 'midnight', sessionOpen: '08:30' };
const local = (y, mo, d, h, mi, s = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, s, ms);
// 2026-07-23 is a Thursday.
const at = (h, mi, s = 0, ms = 0) => local(2026, 7, 23, h, mi, s, ms);

test('compute: remaining time, candle length, count and close', async (t) => {
  const cases = [
    // name, instant, settings, remaining, period, count, close
    ['midnight, 5M', at(10, 32, 15, 400), MID, 164.6, 300, '02:45', '10:35:00'],
    ['midnight, 60M', at(10, 32, 15, 400), { ...MID, timeframe: 60 }, 1664.6, 3600, '27:45', '11:00:00'],
    [
      'session 08:30, 15M',
      at(9, 52, 10),
      { ...MID, sessionMode: 'session', timeframe: 15 },
      470,
      900,
      '07:50',
      '10:00:00',
    ],
    [
      'session 09:45, 60M',
      at(10, 10),
      { timeframe: 60, sessionMode: 'session', sessionOpen: '09:45' },
      2100,
      3600,
      '35:00',
      '10:45:00',
    ],
    [
      'before the open the grid extends backwards',
      at(7, 0),
      { ...MID, sessionMode: 'session', timeframe: 60 },
      1800,
      3600,
      '30:00',
      '07:30:00',
    ],
    ['extended, 20M', at(3, 5), { ...MID, sessionMode: 'extended', timeframe: 20 }, 900, 1200, '15:00', '03:20:00'],
    ['exactly on a boundary', at(10, 35), MID, 300, 300, '05:00', '10:40:00'],
    ['last millisecond of a candle', at(10, 34, 59, 999), MID, 0.001, 300, '00:01', '10:35:00'],
    ['timeframe 0 counts as 1', at(10, 0, 20), { ...MID, timeframe: 0 }, 40, 60, '00:40', '10:01:00'],
    ['timeframe -5 counts as 1', at(10, 0, 20), { ...MID, timeframe: -5 }, 40, 60, '00:40', '10:01:00'],
    ['timeframe as text', at(10, 0), { ...MID, timeframe: '15' }, 900, 900, '15:00', '10:15:00'],
    ['timeframe not a number counts as 1', at(10, 0, 20), { ...MID, timeframe: 'abc' }, 40, 60, '00:40', '10:01:00'],
    ['timeframe null counts as 1', at(10, 0, 20), { ...MID, timeframe: null }, 40, 60, '00:40', '10:01:00'],
    [
      'unparsable open counts its parts as 0',
      at(0, 3),
      { ...MID, sessionMode: 'session', sessionOpen: 'xx:yy' },
      120,
      300,
      '02:00',
      '00:05:00',
    ],
    [
      'unknown mode aligns to midnight',
      at(10, 32, 15, 400),
      { ...MID, sessionMode: 'weird' },
      164.6,
      300,
      '02:45',
      '10:35:00',
    ],
    ['last candle of the day closes at midnight', at(23, 58), MID, 120, 300, '02:00', '00:00:00'],
    // Daylight saving in New York: 2026-03-08 02:00 -> 03:00, 2026-11-01 02:00 -> 01:00.
    [
      'spring forward: the 01:55 candle closes at 03:00',
      local(2026, 3, 8, 1, 59, 30),
      MID,
      30,
      300,
      '00:30',
      '03:00:00',
    ],
    [
      'spring forward: 60M closes at 03:00',
      local(2026, 3, 8, 1, 30),
      { ...MID, timeframe: 60 },
      1800,
      3600,
      '30:00',
      '03:00:00',
    ],
    [
      'spring forward: first candle after the jump',
      local(2026, 3, 8, 3, 0, 0, 250),
      MID,
      299.75,
      300,
      '05:00',
      '03:05:00',
    ],
    [
      'fall back: first 01:30 closes at the repeated 01:00',
      new Date(Date.UTC(2026, 10, 1, 5, 30)),
      { ...MID, timeframe: 60 },
      1800,
      3600,
      '30:00',
      '01:00:00',
    ],
    [
      'fall back: the repeated hour runs its own grid',
      new Date(Date.UTC(2026, 10, 1, 6, 10)),
      { ...MID, timeframe: 15 },
      300,
      900,
      '05:00',
      '01:15:00',
    ],
  ];
  for (const [name, date, settings, remaining, period, count, close] of cases) {
    await t.test(name, () => {
      const r = E.compute(date, settings);
      assert.ok(Math.abs(r.remaining - remaining) < 1e-6, `remaining ${r.remaining} != ${remaining}`);
      assert.equal(r.period, period);
      assert.ok(r.remaining > 0 && r.remaining <= r.period);
      assert.equal(E.fmtMMSS(r.remaining), count);
      assert.equal(E.fmtClock(E.closeDate(date, r.remaining)), close);
    });
  }
});

test('the count reads 05:00 in the first second of a candle and never 00:00 while live', () => {
  const start = at(10, 35).getTime();
  const seen = new Set();
  for (let ms = 0; ms < 300000; ms += 250) seen.add(E.fmtMMSS(E.compute(new Date(start + ms), MID).remaining));
  assert.ok(!seen.has('00:00'));
  assert.equal(E.fmtMMSS(E.compute(new Date(start + 999), MID).remaining), '05:00');
  assert.equal(E.fmtMMSS(E.compute(new Date(start + 299001), MID).remaining), '00:01');
  assert.equal(seen.size, 300);
});

test('fmtMMSS', () => {
  for (const [secs, text] of [
    [0.2, '00:01'],
    [59.01, '01:00'],
    [60, '01:00'],
    [3600, '60:00'],
    [-3, '00:00'],
    [0, '00:00'],
    [164.60000000000002, '02:45'],
    [NaN, '00:00'],
    [Infinity, '00:00'],
  ]) {
    assert.equal(E.fmtMMSS(secs), text, String(secs));
  }
});

test('session window, offset and open label', () => {
  const cases = [
    // mode, open, window, offset seconds, label
    ['extended', '08:30', { openMin: 180, closeMin: 1140 }, 10800, '03:00'],
    ['session', '08:30', { openMin: 510, closeMin: 900 }, 30600, '08:30'],
    ['session', '9:5', { openMin: 545, closeMin: 935 }, 32700, '09:05'],
    ['session', '09:45:59', { openMin: 585, closeMin: 975 }, 35100, '09:45'],
    ['session', '8', { openMin: 480, closeMin: 870 }, 28800, '08:00'],
    ['session', 'x', { openMin: 0, closeMin: 390 }, 0, '00:00'],
    ['session', null, { openMin: 0, closeMin: 390 }, 0, '00:00'],
    ['midnight', '08:30', null, 0, ''],
    ['anything', '08:30', null, 0, ''],
  ];
  for (const [mode, open, win, offset, label] of cases) {
    const settings = { sessionMode: mode, sessionOpen: open };
    assert.deepEqual(E.sessionWindow(mode, open), win, `${mode} ${open}`);
    assert.equal(E.sessionOffset(settings), offset);
    assert.equal(E.sessionOpenLabel(settings), label);
  }
});

test('marketClosedNow', () => {
  const session = { timeframe: 5, sessionMode: 'session', sessionOpen: '08:30' };
  const monday = (h, m, s) => local(2026, 7, 20, h, m, s);
  const cases = [
    ['before the open', monday(8, 29, 59), session, true],
    ['the open minute belongs to the session', monday(8, 30, 0), session, false],
    ['last second of the session', monday(14, 59, 59), session, false],
    ['the close minute does not', monday(15, 0, 0), session, true],
    ['Saturday inside the hours', local(2026, 7, 25, 10, 0), session, true],
    ['Sunday inside the hours', local(2026, 7, 26, 10, 0), session, true],
    ['midnight mode on a Sunday', local(2026, 7, 26, 10, 0), MID, false],
    ['extended at 02:59', monday(2, 59, 59), { ...session, sessionMode: 'extended' }, true],
    ['extended at 03:00', monday(3, 0, 0), { ...session, sessionMode: 'extended' }, false],
    ['extended at 19:00', monday(19, 0, 0), { ...session, sessionMode: 'extended' }, true],
    ['late open runs to midnight', monday(23, 59, 0), { ...session, sessionOpen: '18:01' }, false],
    ['late open does not wrap past midnight', local(2026, 7, 21, 0, 30), { ...session, sessionOpen: '18:01' }, true],
  ];
  for (const [name, date, settings, closed] of cases) assert.equal(E.marketClosedNow(date, settings), closed, name);
});

test('fmtClock is a 24-hour clock with seconds, also at midnight', () => {
  assert.equal(E.fmtClock(at(0, 5, 7)), '00:05:07');
  assert.equal(E.fmtClock(at(13, 4, 0)), '13:04:00');
  assert.equal(E.fmtClock(at(23, 59, 59)), '23:59:59');
});

test('corrected clock and stored offset', () => {
  assert.equal(E.nowMs(1500, 1000000), 1001500);
  assert.equal(E.nowMs(-250, 1000000), 999750);
  assert.equal(E.nowMs(NaN, 1000000), 1000000);
  assert.equal(E.nowDate(60000, 0).getTime(), 60000);
  const now = Date.now();
  assert.ok(Math.abs(E.nowMs(0) - now) < 1000);
  for (const [text, ms] of [
    ['1234', 1234],
    ['-87', -87],
    ['0', 0],
    ['', 0],
    ['  ', 0],
    [null, 0],
    [undefined, 0],
    ['abc', 0],
    ['12.6', 13],
    ['Infinity', 0],
  ]) {
    assert.equal(E.parseClockOffset(text), ms, String(text));
  }
  // A close decided on the corrected clock: 2 s ahead of a local 10:34:59.
  const local1034 = at(10, 34, 59).getTime();
  assert.equal(E.compute(E.nowDate(2000, local1034), MID).remaining, 299);
});

test("the session's last candle ends at its close, and lasts as long as it really does", () => {
  const session = (open, timeframe, zone) => ({
    timeframe,
    sessionMode: 'session',
    sessionOpen: open,
    marketZone: zone,
  });
  const cases = [
    // name, instant, settings, remaining, period (the candle's true length), close
    ['60M from 09:30: 15:30 to the 16:00 close', at(15, 45), session('09:30', 60), 900, 1800, '16:00:00'],
    ['45M from 09:30: 15:30 to 16:00', at(15, 59, 30), session('09:30', 45), 30, 1800, '16:00:00'],
    ['20M from 08:30: 14:50 to 15:00', at(14, 55), session('08:30', 20), 300, 600, '15:00:00'],
    ['4M from 09:30: 15:58 to 16:00', at(15, 59), session('09:30', 4), 60, 120, '16:00:00'],
    ['a 60M candle inside the session keeps its hour', at(14, 10), session('09:30', 60), 1200, 3600, '14:30:00'],
    [
      '7M extended: 18:59 to the 19:00 close',
      at(18, 59, 20),
      { timeframe: 7, sessionMode: 'extended' },
      40,
      60,
      '19:00:00',
    ],
    ['2H regular: 15:30 to 16:00', at(15, 40), session('09:30', 120), 1200, 1800, '16:00:00'],
    ['4H regular: 13:30 to 16:00', at(14, 0), session('09:30', 240), 7200, 9000, '16:00:00'],
    ['1D regular: the session', at(12, 0), session('09:30', 1440), 14400, 23400, '16:00:00'],
    ['1D extended: 03:00 to 19:00', at(12, 0), { timeframe: 1440, sessionMode: 'extended' }, 25200, 57600, '19:00:00'],
    [
      'a New York market read from New York time alike',
      at(15, 45),
      session('09:30', 60, 'America/New_York'),
      900,
      1800,
      '16:00:00',
    ],
    ['2H midnight', at(10, 32, 15, 400), { timeframe: 120, sessionMode: 'midnight' }, 5264.6, 7200, '12:00:00'],
    ['1D midnight', at(10, 0), { timeframe: 1440, sessionMode: 'midnight' }, 50400, 86400, '00:00:00'],
    [
      '7M midnight: the day ends with a close',
      at(23, 58),
      { timeframe: 7, sessionMode: 'midnight' },
      120,
      300,
      '00:00:00',
    ],
    // 2026-03-08: 02:00 -> 03:00; 2026-11-01: 02:00 -> 01:00 in New York.
    ['1D on the day of 23 hours', local(2026, 3, 8, 12, 0), { timeframe: 1440 }, 43200, 82800, '00:00:00'],
    ['1D on the day of 25 hours', local(2026, 11, 1, 12, 0), { timeframe: 1440 }, 43200, 90000, '00:00:00'],
    [
      '4H 00:00 to 04:00 over the repeated hour',
      new Date(Date.UTC(2026, 10, 1, 5, 0)),
      { timeframe: 240 },
      14400,
      18000,
      '04:00:00',
    ],
    ['2H 02:00 to 04:00 without its first hour', local(2026, 3, 8, 3, 30), { timeframe: 120 }, 1800, 3600, '04:00:00'],
    ['1D on UTC midnight from New York', at(10, 0), { timeframe: 1440, marketZone: 'UTC' }, 36000, 86400, '20:00:00'],
  ];
  for (const [name, date, settings, remaining, period, close] of cases) {
    const r = E.compute(date, settings);
    assert.ok(Math.abs(r.remaining - remaining) < 1e-6, `${name}: remaining ${r.remaining} != ${remaining}`);
    assert.equal(r.period, period, `${name}: period`);
    assert.equal(r.closeMs - r.startMs, period * 1000, name);
    assert.equal(E.fmtClock(E.closeDate(date, r.remaining)), close, `${name}: close`);
  }
});

test('the count shows hours past an hour; timeframes are named in hours and days', () => {
  for (const [secs, text] of [
    [3600, '60:00'],
    [3600.2, '1:00:01'],
    [14399.5, '4:00:00'],
    [14340, '3:59:00'],
    [86400, '24:00:00'],
    [0.2, '00:01'],
    [-1, '00:00'],
    [NaN, '00:00'],
  ]) {
    assert.equal(E.fmtCount(secs), text, String(secs));
    assert.equal(E.countHasHours(text), text.length > 5);
  }
  for (const [tf, tag, words] of [
    [5, '5M', '5-minute'],
    [60, '60M', '60-minute'],
    [90, '90M', '90-minute'],
    [120, '2H', '2-hour'],
    [240, '4H', '4-hour'],
    [1440, '1D', 'daily'],
    [2880, '2D', '2-day'],
    ['abc', 'abcM', 'abc-minute'],
  ]) {
    assert.equal(E.timeframeTag(tf), tag);
    assert.equal(E.timeframeWords(tf), words);
  }
});
