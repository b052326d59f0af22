// SPDX-License-Identifier: MIT
// Sessions read in the market's own time zone, checked against a computation
// of the exchanges' wall clocks that shares nothing with the page code: the
// daylight-saving rules of the United States, the European Union and New
// South Wales written out by hand. The weeks in which two of them disagree
// are where a session read on the wrong clock opens an hour off.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const M = require('../../pages/market_time.js');
const E = require('../../pages/engine.js');

const HOUR = 3600000;
const MIN = 60000;

// The day of the month of the n-th Sunday (n < 0: from the end).
function nthSunday(year, month, n) {
  if (n > 0) {
    const first = new Date(Date.UTC(year, month - 1, 1)).getUTCDay();
    return 1 + ((7 - first) % 7) + 7 * (n - 1);
  }
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const last = new Date(Date.UTC(year, month - 1, days)).getUTCDay();
  return days - last;
}

// Offset from UTC in minutes at instant ms, by each region's statute.
const RULES = {
  // Second Sunday of March 02:00 local to first Sunday of November 02:00.
  'America/New_York': (ms) => usOffset(ms, -300),
  'America/Chicago': (ms) => usOffset(ms, -360),
  // Last Sunday of March to last Sunday of October, 01:00 UTC.
  'Europe/Berlin': (ms) => euOffset(ms, 60),
  'Europe/London': (ms) => euOffset(ms, 0),
  // Summer time ends the first Sunday of April 03:00 local, starts the first
  // Sunday of October 02:00 local.
  'Australia/Sydney': (ms) => {
    const y = new Date(ms).getUTCFullYear();
    const end = Date.UTC(y, 3, nthSunday(y, 4, 1), 3) - 660 * MIN;
    const start = Date.UTC(y, 9, nthSunday(y, 10, 1), 2) - 600 * MIN;
    return ms >= end && ms < start ? 600 : 660;
  },
  'Asia/Kolkata': () => 330,
  'Asia/Tokyo': () => 540,
};

function usOffset(ms, standard) {
  const y = new Date(ms).getUTCFullYear();
  const start = Date.UTC(y, 2, nthSunday(y, 3, 2), 2) - standard * MIN;
  const end = Date.UTC(y, 10, nthSunday(y, 11, 1), 2) - (standard + 60) * MIN;
  return ms >= start && ms < end ? standard + 60 : standard;
}

function euOffset(ms, standard) {
  const y = new Date(ms).getUTCFullYear();
  const start = Date.UTC(y, 2, nthSunday(y, 3, -1), 1);
  const end = Date.UTC(y, 9, nthSunday(y, 10, -1), 1);
  return ms >= start && ms < end ? standard + 60 : standard;
}

function wall(ms, zone) {
  const d = new Date(ms + RULES[zone](ms) * MIN);
  return {
    weekday: d.getUTCDay(),
    minute: d.getUTCHours() * 60 + d.getUTCMinutes(),
    seconds: ((ms + RULES[zone](ms) * MIN) % 86400000) / 1000,
  };
}

// The local "HH:MM" of the next weekday open at `openMin` on `zone`'s clock.
// Opens and zone offsets here are whole half hours: stepping by those finds it.
function expectedOpenLabel(ms, zone, openMin, localZone) {
  const STEP = 30 * MIN;
  for (let t = Math.ceil(ms / STEP) * STEP; t < ms + 8 * 24 * HOUR; t += STEP) {
    const w = wall(t, zone);
    if (t >= ms && w.minute === openMin && w.weekday !== 0 && w.weekday !== 6) {
      const local = new Date(t + RULES[localZone](t) * MIN);
      return `${String(local.getUTCHours()).padStart(2, '0')}:${String(local.getUTCMinutes()).padStart(2, '0')}`;
    }
  }
  return null;
}

// Instants every 20 minutes (and a few seconds) over each mismatch week.
function instants(fromIso, days) {
  const out = [];
  for (let t = Date.parse(fromIso); t < Date.parse(fromIso) + days * 24 * HOUR; t += 20 * MIN + 7000) out.push(t);
  return out;
}

const WEEKS = [
  ['US ahead of Europe in March 2026', '2026-03-07T00:00:00Z', 23],
  ['Europe back before the US in autumn 2026', '2026-10-24T00:00:00Z', 9],
  ['US ahead of Europe in March 2027', '2027-03-13T00:00:00Z', 16],
  ['Europe back before the US in autumn 2027', '2027-10-30T00:00:00Z', 9],
  ['Sydney leaves summer time, April 2026', '2026-04-03T00:00:00Z', 4],
  ['Sydney enters summer time, October 2027', '2027-10-01T00:00:00Z', 4],
];

test('the wall clock of a zone agrees with the statutes', async (t) => {
  for (const [what, from, days] of WEEKS) {
    await t.test(what, () => {
      for (const zone of Object.keys(RULES)) {
        for (const ms of instants(from, days)) {
          const got = M.wallClock(ms, zone);
          const want = wall(ms, zone);
          assert.deepEqual(
            [got.weekday, got.hour * 60 + got.minute],
            [want.weekday, want.minute],
            `${zone} at ${new Date(ms).toISOString()}`,
          );
        }
      }
    });
  }
});

// A trader's desk in `local` following a market in `zone`.
const DESKS = [
  ['Berlin desk, New York market, 09:30 open', 'Europe/Berlin', 'America/New_York', '09:30'],
  ['Kolkata desk (+05:30), Chicago market, 08:30 open', 'Asia/Kolkata', 'America/Chicago', '08:30'],
  ['Tokyo desk, London market, 08:00 open', 'Asia/Tokyo', 'Europe/London', '08:00'],
  ['New York desk, Sydney market (southern summer), 10:00 open', 'America/New_York', 'Australia/Sydney', '10:00'],
];

test("a session in the market zone opens, closes and counts on that zone's clock", async (t) => {
  const savedTz = process.env.TZ;
  t.after(() => {
    process.env.TZ = savedTz;
  });
  for (const [what, local, zone, open] of DESKS) {
    await t.test(what, () => {
      process.env.TZ = local;
      const [h, m] = open.split(':').map(Number);
      const openMin = h * 60 + m;
      let seenOpen = 0;
      let seenClosed = 0;
      for (const [, from, days] of WEEKS) {
        for (const ms of instants(from, days)) {
          for (const timeframe of [5, 45]) {
            const settings = { timeframe, sessionMode: 'session', sessionOpen: open, marketZone: zone };
            const w = wall(ms, zone);
            const closed = w.weekday === 0 || w.weekday === 6 || w.minute < openMin || w.minute >= openMin + 390;
            const at = `${new Date(ms).toISOString()} (${zone} ${Math.floor(w.minute / 60)}:${w.minute % 60})`;
            assert.equal(E.marketClosedNow(new Date(ms), settings), closed, at);
            if (closed) {
              seenClosed += 1;
              assert.equal(
                E.sessionOpenLabel(settings, new Date(ms)),
                expectedOpenLabel(ms, zone, openMin, local),
                `opens, ${at}`,
              );
            } else {
              seenOpen += 1;
              const period = timeframe * 60;
              const phase = (((w.seconds - openMin * 60) % period) + period) % period;
              // The session's last candle ends at its close.
              const left = Math.min(period - phase, (openMin + 390) * 60 - w.seconds);
              assert.ok(Math.abs(E.compute(new Date(ms), settings).remaining - left) < 1e-6, `grid, ${at}`);
            }
          }
        }
      }
      assert.ok(seenOpen > 50 && seenClosed > 50, `both states covered (${seenOpen} open, ${seenClosed} closed)`);
    });
  }
});

test('the local and the market reading differ by the hour the clocks disagree', () => {
  process.env.TZ = 'Europe/Berlin';
  try {
    // Monday 2026-03-16: New York already on summer time, Berlin not yet.
    // The session opens 14:30 in Berlin, not 15:30.
    const ny = { timeframe: 5, sessionMode: 'session', sessionOpen: '09:30', marketZone: 'America/New_York' };
    const localOpen = { timeframe: 5, sessionMode: 'session', sessionOpen: '15:30' };
    const at1445 = new Date(Date.parse('2026-03-16T13:45:00Z')); // 14:45 Berlin, 09:45 New York
    assert.equal(E.marketClosedNow(at1445, ny), false);
    assert.equal(E.marketClosedNow(at1445, localOpen), true, 'the local reading misses the first hour');
    assert.equal(E.sessionOpenLabel(ny, new Date(Date.parse('2026-03-16T06:00:00Z'))), '14:30');
    // A week later both are on summer time and agree again.
    assert.equal(E.sessionOpenLabel(ny, new Date(Date.parse('2026-03-30T06:00:00Z'))), '15:30');
  } finally {
    process.env.TZ = 'America/New_York';
  }
});

test('no zone, an unknown zone and midnight alignment keep the local reading', () => {
  const at = new Date(2026, 6, 23, 10, 2, 30); // Thursday, local time
  const base = { timeframe: 5, sessionMode: 'session', sessionOpen: '08:30' };
  const want = E.compute(at, base).remaining;
  for (const marketZone of [undefined, null, '', 'Not/AZone', 42, 'x'.repeat(500)]) {
    assert.equal(E.compute(at, { ...base, marketZone }).remaining, want, String(marketZone).slice(0, 20));
    assert.equal(E.marketClosedNow(at, { ...base, marketZone }), false);
  }
  // Midnight alignment is the user's own midnight, whatever the market zone.
  const midnight = { timeframe: 60, sessionMode: 'midnight', marketZone: 'Asia/Tokyo' };
  assert.equal(E.compute(at, midnight).remaining, 3450);
  assert.equal(E.marketClosedNow(new Date(2026, 6, 25, 12), midnight), false);
  assert.equal(M.validZone('Asia/Tokyo'), 'Asia/Tokyo');
  assert.equal(M.validZone('Asia/Nowhere'), null);
});

test('instantOf maps a wall time back, across both changes', () => {
  const cases = [
    // zone, y, m, d, minute of day, ISO instant
    ['America/New_York', 2026, 3, 9, 570, '2026-03-09T13:30:00Z'],
    ['America/New_York', 2026, 3, 6, 570, '2026-03-06T14:30:00Z'],
    ['America/New_York', 2026, 11, 1, 90, '2026-11-01T06:30:00Z'], // the repeated hour: the later one
    ['America/New_York', 2026, 3, 8, 150, '2026-03-08T07:30:00Z'], // the skipped hour: on the offset before
    ['Australia/Sydney', 2026, 4, 6, 600, '2026-04-06T00:00:00Z'],
    ['Asia/Kolkata', 2026, 7, 23, 555, '2026-07-23T03:45:00Z'],
  ];
  for (const [zone, y, m, d, minute, iso] of cases) {
    assert.equal(
      new Date(M.instantOf(zone, y, m, d, minute)).toISOString(),
      iso.replace('Z', '.000Z'),
      `${zone} ${y}-${m}-${d} ${minute}`,
    );
  }
});
