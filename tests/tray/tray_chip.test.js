// SPDX-License-Identifier: MIT
// The tray image's choice of timer and its tooltip, over the real store and
// engine scripts and a storage in memory. Local times are in the test's
// time zone (TZ is set by CTest).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { MemoryStorage, PAGES } = require('../pages/lib/load');

// The tray image's scripts in one fresh global, as the page loads them.
function load(entries = {}, storageOptions = {}) {
  const localStorage = new MemoryStorage(
    Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)])),
    storageOptions,
  );
  const ctx = vm.createContext({ console, URLSearchParams, localStorage });
  for (const f of ['store.js', 'market_time.js', 'engine.js', 'timer_state.js', 'tray_chip.js']) {
    vm.runInContext(fs.readFileSync(path.join(PAGES, f), 'utf8'), ctx, { filename: f });
  }
  return { T: vm.runInContext('TKVTray', ctx), ctx, localStorage };
}

const plain = (v) => (v === null ? null : JSON.parse(JSON.stringify(v)));
const at = (h, m, s, ms = 0) => new Date(2026, 6, 23, h, m, s, ms); // a Thursday

test('mostUrgent picks and describes the timer closest to its close', async (t) => {
  const cases = [
    {
      name: 'one 5-minute timer, midnight mode, 04:12 left',
      storage: { 'tkv.registry': ['main'], 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: 252, period: 300, alert: false },
      tooltip: 'ES 5M \u00b7 04:12 to close',
    },
    {
      name: '42 s left under the default threshold of 60 s',
      storage: { 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
      date: at(10, 4, 18),
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: 42, period: 300, alert: true },
      tooltip: 'ES 5M \u00b7 00:42 \u00b7 closing soon',
    },
    {
      name: 'exactly on a boundary the whole candle is left',
      storage: {},
      date: at(10, 5, 0),
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: 300, period: 300, alert: false },
      tooltip: 'ES 5M \u00b7 05:00 to close',
    },
    {
      name: 'two timeframes: the shorter time to close wins, wherever it is registered',
      storage: {
        'tkv.registry': ['main', 'widget-1', 'widget-2'],
        'tkv.inst.main': { symbol: 'ES', timeframe: 5 },
        'tkv.inst.widget-1': { symbol: 'NQ', timeframe: 15 },
        'tkv.inst.widget-2': { symbol: 'CL', timeframe: 1 },
      },
      date: at(10, 0, 48),
      want: { id: 'widget-2', symbol: 'CL', tf: 1, remaining: 12, period: 60, alert: true },
      tooltip: 'CL 1M \u00b7 00:12 \u00b7 closing soon',
    },
    {
      name: 'equal remaining: the earlier registry entry wins',
      storage: {
        'tkv.registry': ['widget-9', 'main'],
        'tkv.inst.main': { symbol: 'ES', timeframe: 5 },
        'tkv.inst.widget-9': { symbol: 'YM', timeframe: 5 },
      },
      date: at(10, 0, 48),
      want: { id: 'widget-9', symbol: 'YM', tf: 5, remaining: 252, period: 300, alert: false },
      tooltip: 'YM 5M \u00b7 04:12 to close',
    },
    {
      name: 'the threshold is capped at half the candle, as in the widget',
      storage: { 'tkv.global': { alertThreshold: 60 }, 'tkv.inst.main': { timeframe: 1 } },
      date: at(10, 0, 0, 1),
      want: { id: 'main', symbol: 'ES', tf: 1, remaining: 59.999, period: 60, alert: false },
      tooltip: 'ES 1M \u00b7 01:00 to close',
    },
    {
      name: '... and alerts from there',
      storage: { 'tkv.global': { alertThreshold: 90 }, 'tkv.inst.main': { timeframe: 1 } },
      date: at(10, 0, 30),
      want: { id: 'main', symbol: 'ES', tf: 1, remaining: 30, period: 60, alert: true },
      tooltip: 'ES 1M \u00b7 00:30 \u00b7 closing soon',
    },
    {
      name: 'a regular session aligns candles to its open',
      storage: {
        'tkv.global': { sessionMode: 'session', sessionOpen: '09:31' },
        'tkv.inst.main': { timeframe: 5 },
      },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: 12, period: 300, alert: true },
      tooltip: 'ES 5M \u00b7 00:12 \u00b7 closing soon',
    },
    {
      name: 'the extended session opens at 03:00',
      storage: { 'tkv.global': { sessionMode: 'extended' }, 'tkv.inst.main': { timeframe: 7 } },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'ES', tf: 7, remaining: 372, period: 420, alert: false },
      tooltip: 'ES 7M \u00b7 06:12 to close',
    },
    {
      name: 'at the weekend the market is closed',
      storage: {
        'tkv.global': { sessionMode: 'session', sessionOpen: '09:30' },
        'tkv.inst.main': { timeframe: 5 },
      },
      date: new Date(2026, 6, 25, 22, 0, 48), // Saturday night
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: null, period: 300, alert: false, closed: true },
      tooltip: 'ES 5M \u00b7 market closed',
    },
    {
      name: 'a timeframe stored out of range shows as stored, counts as 1 minute',
      storage: { 'tkv.inst.main': { symbol: 'GC', timeframe: 0 } },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'GC', tf: 0, remaining: 12, period: 60, alert: true },
      tooltip: 'GC 0M \u00b7 00:12 \u00b7 closing soon',
    },
    {
      name: 'a broken record is painted as the default timer',
      storage: { 'tkv.registry': '["main"', 'tkv.inst.main': '{oops', 'tkv.global': 'nope' },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'ES', tf: 5, remaining: 252, period: 300, alert: false },
      tooltip: 'ES 5M \u00b7 04:12 to close',
    },
    {
      name: 'an empty registry reads as ["main"]',
      storage: { 'tkv.registry': [], 'tkv.inst.main': { symbol: 'RTY', timeframe: 3 } },
      date: at(10, 0, 48),
      want: { id: 'main', symbol: 'RTY', tf: 3, remaining: 132, period: 180, alert: false },
      tooltip: 'RTY 3M \u00b7 02:12 to close',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { T } = load(c.storage);
      const u = T.mostUrgent(c.date);
      assert.ok(u);
      if (c.want.remaining !== null) assert.equal(u.remaining.toFixed(6), c.want.remaining.toFixed(6));
      assert.deepEqual({ ...plain(u), remaining: c.want.remaining }, { closed: false, ...c.want });
      assert.equal(T.tooltipText(u), c.tooltip);
    });
  }
});

test('storage that throws on every call still yields the default timer', () => {
  const { T } = load({}, { throwing: true });
  const u = plain(T.mostUrgent(at(10, 0, 48)));
  assert.deepEqual(u, { id: 'main', symbol: 'ES', tf: 5, remaining: 252, period: 300, alert: false, closed: false });
});

test('records are read afresh on every call', () => {
  const { T, localStorage } = load({ 'tkv.inst.main': { timeframe: 5 } });
  assert.equal(T.mostUrgent(at(10, 0, 48)).tf, 5);
  localStorage.setItem('tkv.inst.main', JSON.stringify({ symbol: 'NQ', timeframe: 15 }));
  localStorage.setItem('tkv.global', JSON.stringify({ sessionMode: 'session', sessionOpen: '09:46' }));
  const u = T.mostUrgent(at(10, 0, 48));
  assert.equal(u.symbol, 'NQ');
  assert.equal(u.period, 900);
  assert.equal(u.remaining, 12, 'the grid of the new open');
  assert.equal(u.alert, true);
});

test('the default instant is the local clock plus the stored offset', () => {
  const { T, ctx, localStorage } = load({ 'tkv.clockOffset': '-30000' });
  // The network clock is 30 s behind this one: 11:00:18 on the corrected clock.
  vm.runInContext(`Date.now = () => ${at(11, 0, 48).getTime()};`, ctx);
  assert.equal(T.mostUrgent().remaining, 282);
  localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 15 }));
  assert.equal(T.mostUrgent().remaining, 882);
});

test('tooltipText formats symbol, timeframe and time as stored', () => {
  const rows = [
    [{ symbol: 'ES', tf: 5, remaining: 252, alert: false }, 'ES 5M \u00b7 04:12 to close'],
    [{ symbol: 'ES', tf: 5, remaining: 41.2, alert: true }, 'ES 5M \u00b7 00:42 \u00b7 closing soon'],
    [{ symbol: 'BTCUSD', tf: 60, remaining: 3600, alert: false }, 'BTCUSD 60M \u00b7 60:00 to close'],
    [{ symbol: '', tf: 2.5, remaining: 0.001, alert: true }, ' 2.5M \u00b7 00:01 \u00b7 closing soon'],
    [{ symbol: null, tf: '15', remaining: 10, alert: false }, 'null 15M \u00b7 00:10 to close'],
  ];
  const { T } = load();
  for (const [u, text] of rows) assert.equal(T.tooltipText(u), text);
});
