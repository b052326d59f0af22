// SPDX-License-Identifier: MIT
// The deciding rules of the live controls and the timers list, run from the
// shipped page scripts in a fresh global. Local times are in the test's time
// zone (TZ is set by CTest).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { PAGES } = require('../pages/lib/load');

function load(files, name) {
  const ctx = vm.createContext({ console, URLSearchParams });
  for (const f of files) vm.runInContext(fs.readFileSync(path.join(PAGES, f), 'utf8'), ctx, { filename: f });
  return {
    lib: vm.runInContext(name, ctx),
    engine: vm.runInContext('typeof TKVEngine === "undefined" ? null : TKVEngine', ctx),
  };
}

const { lib: C } = load(['controls.js'], 'TKVControls');
const { lib: L } = load(['store.js', 'market_time.js', 'engine.js', 'timer_state.js', 'list_rows.js'], 'TKVListRows');

const plain = (v) => JSON.parse(JSON.stringify(v));
const at = (h, m, s, ms = 0, day = 23) => new Date(2026, 6, day, h, m, s, ms); // July 23 2026 is a Thursday
const G = { theme: 'auto', alertThreshold: 60, sessionMode: 'midnight', sessionOpen: '08:30', formFactor: 'tile' };
const row = (date, record, g) => L.rowState(date.getTime(), record, g);

test('a row counts down to its candle close', async (t) => {
  // [what, instant, timeframe, global fields, mm:ss]
  const cases = [
    ['5-minute row at 10:32:15.4', at(10, 32, 15, 400), 5, {}, '02:45'],
    ['60-minute row, same instant', at(10, 32, 15, 400), 60, {}, '27:45'],
    ['on a boundary: a full candle, never 00:00', at(10, 35, 0), 5, {}, '05:00'],
    ['last fraction of a candle shows 00:01', at(10, 34, 59, 900), 5, {}, '00:01'],
    ['regular 08:30, 15-minute row at 09:52:10', at(9, 52, 10), 15, { sessionMode: 'session' }, '07:50'],
    ['regular 08:30, 60-minute row just before half past', at(9, 29, 59, 500), 60, { sessionMode: 'session' }, '00:01'],
    ['... turns over to 60:00 at half past', at(9, 30, 0), 60, { sessionMode: 'session' }, '60:00'],
    [
      'regular 09:45, 60-minute row at 10:10',
      at(10, 10, 0),
      60,
      { sessionMode: 'session', sessionOpen: '09:45' },
      '35:00',
    ],
    [
      'an unreadable open counts as midnight',
      at(4, 10, 0),
      60,
      { sessionMode: 'session', sessionOpen: 'soon' },
      '50:00',
    ],
    ['"extended" runs its grid from 03:00, as the widget does', at(3, 5, 0), 7, { sessionMode: 'extended' }, '02:00'],
    ['timeframe 0 counts as one minute', at(10, 0, 20), 0, {}, '00:40'],
    ['timeframe of the wrong type counts as one minute, not NaN', at(10, 0, 20), 'abc', {}, '00:40'],
  ];
  for (const [what, date, tf, g, text] of cases) {
    await t.test(what, () => {
      assert.equal(row(date, { symbol: 'ES', timeframe: tf }, { ...G, ...g }).count, text);
    });
  }

  await t.test('outside the session and at weekends a row shows the market closed', () => {
    // [instant, session fields]
    for (const [date, g] of [
      [at(20, 1, 0, 0, 25), { sessionMode: 'session' }], // Saturday
      [at(7, 0, 0), { sessionMode: 'session' }], // before the open
      [at(19, 0, 0), { sessionMode: 'extended' }], // after-hours close
    ]) {
      const st = row(date, { symbol: 'NQ', timeframe: 15 }, { ...G, ...g });
      assert.deepEqual([st.count, st.closed, st.alert], ['closed', true, false], String(date));
    }
  });
});

test('a row turns amber at the threshold the widget uses, capped at half a candle', async (t) => {
  // [what, instant, timeframe, threshold, alert]
  const cases = [
    ['1-minute row at the start of its candle, default 60 s (capped to 30)', at(10, 0, 0), 1, 60, false],
    ['1-minute row with 30 s left', at(10, 0, 30), 1, 60, true],
    ['5-minute row with 61 s left', at(10, 3, 59), 5, 60, false],
    ['5-minute row with exactly 60 s left', at(10, 4, 0), 5, 60, true],
    ['threshold 30: 31 s left', at(10, 4, 29), 5, 30, false],
    ['threshold 90: 90 s left', at(10, 3, 30), 5, 90, true],
  ];
  for (const [what, date, tf, threshold, alert] of cases) {
    await t.test(what, () => {
      assert.equal(row(date, { symbol: 'ES', timeframe: tf }, { ...G, alertThreshold: threshold }).alert, alert);
    });
  }
});

test('row labels and the count label', () => {
  assert.deepEqual(plain(L.rowLabels({ symbol: 'ES', timeframe: 5 })), { tag: '5M', symbol: 'ES' });
  assert.deepEqual(
    plain(L.rowLabels({ symbol: 'CL=F', timeframe: 7 })),
    { tag: '7M', symbol: 'CL=F' },
    'unoffered values shown unchanged',
  );
  assert.deepEqual([0, 1, 2, 3, 11].map(L.countLabel), ['0 timers', '1 timer', '2 timers', '3 timers', '11 timers']);
});

test('live controls: target, context text, checked choice', async (t) => {
  await t.test('the target comes from "?target=", else "main"', () => {
    const cases = [
      ['?target=widget-1765000000001', 'widget-1765000000001'],
      ['?target=', 'main'],
      ['', 'main'],
      ['?inst=widget-1', 'main'],
      [undefined, 'main'],
    ];
    for (const [search, id] of cases) assert.equal(C.targetOf(search), id, String(search));
  });

  await t.test('"Timer n of m" is the 1-based place in the registry', () => {
    const registry = ['main', 'widget-1', 'widget-2'];
    assert.equal(C.contextText(registry, 'widget-1'), 'Timer 2 of 3');
    assert.equal(C.contextText(registry, 'main'), 'Timer 1 of 3');
    assert.equal(C.contextText(['main'], 'main'), 'Timer 1 of 1');
    assert.equal(C.contextText(registry, 'widget-9'), '', 'not registered');
    assert.equal(C.contextText(null, 'main'), '');
  });

  await t.test('the chip equal to the stored timeframe is checked, none for others', () => {
    // [stored timeframe, index of the checked chip]
    const cases = [
      [5, 4],
      [1, 0],
      [60, 9],
      [7, -1],
      ['15', 6],
      [null, -1],
      ['', -1],
      [undefined, -1],
      [true, -1],
      [5.5, -1],
    ];
    for (const [stored, index] of cases)
      assert.equal(C.checkedIndex(C.TIMEFRAMES, stored), index, JSON.stringify(stored));
  });

  await t.test('text choices match exactly', () => {
    assert.equal(C.checkedIndex(C.SESSIONS, 'session'), 1);
    assert.equal(C.checkedIndex(C.SESSIONS, 'Session'), -1);
    assert.equal(C.checkedIndex(C.FORMS, 'pill'), 2);
    assert.equal(C.checkedIndex(C.SYMBOLS, 'XAUUSD'), -1);
  });
});

test('live controls: what a change stores and shows', async (t) => {
  await t.test('an emptied open-time field stores 08:30', () => {
    assert.equal(C.openTimeToStore(''), '08:30');
    assert.equal(C.openTimeToStore('07:15'), '07:15');
    assert.equal(C.openTimeToStore(undefined), '08:30');
  });

  await t.test('one field changes, every other stays, unknown fields included', () => {
    const record = { symbol: 'NQ', timeframe: 5, muted: true, dockCorner: 'tr', x: 10, y: null, extra: 1 };
    const out = C.withField(record, 'timeframe', 15);
    assert.deepEqual(plain(out), { ...record, timeframe: 15 });
    assert.equal(record.timeframe, 5, 'the loaded record is not changed');
  });

  await t.test('the session decides the open-time row and the extended hint; the market zone row always shows', () => {
    // The zone aligns 24/7 candles to its midnight too.
    const cases = [
      ['midnight', false, false, true],
      ['session', true, false, true],
      ['extended', false, true, true],
      ['weird', false, false, true],
    ];
    for (const [mode, openRow, extHint, zoneRow] of cases) {
      assert.deepEqual(plain(C.sessionRows(mode)), { openRow, extHint, zoneRow }, mode);
    }
  });

  await t.test('the market zone list: Local first, the exchanges, the system zone and a stored one by name', () => {
    const zones = [
      { zone: 'America/New_York', city: 'New York' },
      { zone: 'Asia/Tokyo', city: 'Tokyo' },
    ];
    const cases = [
      // system zone, stored zone, [values], first label
      ['Europe/Berlin', null, ['', 'America/New_York', 'Asia/Tokyo', 'Europe/Berlin'], 'Local (Europe/Berlin)'],
      ['America/New_York', null, ['', 'America/New_York', 'Asia/Tokyo'], 'Local (America/New_York)'],
      [
        'Local',
        'America/Argentina/Buenos_Aires',
        ['', 'America/New_York', 'Asia/Tokyo', 'America/Argentina/Buenos_Aires'],
        'Local',
      ],
    ];
    for (const [system, stored, values, first] of cases) {
      const got = C.zoneChoices(zones, system, stored);
      assert.deepEqual(plain(got.map((c) => c.value)), values, system);
      assert.equal(got[0].label, first);
    }
    assert.equal(C.zoneChoices(zones, 'Europe/Berlin', null)[3].label, 'Berlin');
    assert.equal(C.zoneChoices(zones, 'Local', 'America/Argentina/Buenos_Aires')[3].label, 'Buenos Aires');
    assert.equal(C.openLabel(null, zones), 'Market open (local)');
    assert.equal(C.openLabel('America/New_York', zones), 'Market open (New York)');
    assert.equal(C.alignHint(null, zones), 'Intervals align to market open in your local time — no manual offset.');
    assert.equal(
      C.alignHint('Asia/Tokyo', zones),
      'Intervals align to market open in Tokyo time; close times show in your local time.',
    );
    assert.equal(
      C.alignHint('UTC', zones, 'midnight'),
      'Intervals align to midnight in UTC; close times show in your local time.',
    );
    assert.equal(
      C.alignHint(null, zones, 'midnight'),
      'Intervals align to midnight in your local time — no manual offset.',
    );
  });

  await t.test('the time zone name, or "Local"', () => {
    assert.equal(
      C.zoneName(() => ({ timeZone: 'Europe/Berlin' })),
      'Europe/Berlin',
    );
    assert.equal(
      C.zoneName(() => ({})),
      'Local',
    );
    assert.equal(
      C.zoneName(() => ({ timeZone: '' })),
      'Local',
    );
    assert.equal(
      C.zoneName(() => {
        throw new Error('no Intl');
      }),
      'Local',
    );
  });

  await t.test('live commands and the pause label', () => {
    assert.deepEqual(plain(C.liveCommand('widget-1', 'setDock', true)), {
      target: 'widget-1',
      action: 'setDock',
      value: true,
    });
    assert.deepEqual(plain(C.liveCommand('main', 'setDock', false)), {
      target: 'main',
      action: 'setDock',
      value: false,
    });
    assert.deepEqual(
      plain(C.liveCommand('main', 'pause')),
      { target: 'main', action: 'pause' },
      'no value with "pause"',
    );
    assert.deepEqual([C.pauseLabel(false), C.pauseLabel(true)], ['Pause', 'Resume']);
  });
});

test('arrow keys move through a radio group and wrap', () => {
  // [key, from, count, to]
  const cases = [
    ['ArrowRight', 0, 10, 1],
    ['ArrowDown', 9, 10, 0],
    ['ArrowLeft', 0, 3, 2],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowRight', -1, 10, 0],
    ['ArrowLeft', -1, 10, 9],
    ['Tab', 1, 3, null],
    ['a', 1, 3, null],
    ['ArrowRight', 0, 0, null],
  ];
  for (const [key, from, count, to] of cases)
    assert.equal(C.radioKeyTarget(key, from, count), to, `${key} from ${from}`);
});
