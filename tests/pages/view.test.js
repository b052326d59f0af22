// SPDX-License-Identifier: MIT
// The widget's displayed values, as pure functions.
// Run with TZ=America/New_York and an English locale.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const V = require('../../pages/view.js');

const ES5 = { symbol: 'ES', timeframe: 5, alertThreshold: 60 };
const NOW = new Date(2026, 6, 23, 10, 32, 15, 400);

test('live values of one render', async (t) => {
  const cases = [
    // name, remaining, period, settings, docked, expected subset
    [
      'default state',
      164.6,
      300,
      ES5,
      false,
      {
        alert: false,
        approach: false,
        mix: null,
        ringOffset: '227.53',
        candleHeight: '57.3',
        candleY: '70.7',
        count: '02:45',
        caption: 'to close',
        footer: 'close 10:35:00',
        label: 'ES 5-minute, 02:45 to close',
        chipClose: '10:35',
        pillOffset: '62.05',
        pillSub: 'close 10:35',
        barWidth: '45.1%',
        barSub: 'next close 10:35:00',
      },
    ],
    ['approach half way', 90, 300, ES5, false, { alert: false, approach: true, mix: 0.5 }],
    ['approach starts at 120 s', 120, 300, ES5, false, { approach: true, mix: 0 }],
    ['no approach above 120 s', 120.5, 300, ES5, false, { approach: false, mix: null }],
    [
      'alert at 45 s',
      45,
      300,
      ES5,
      false,
      {
        alert: true,
        approach: false,
        mix: null,
        caption: 'closing',
        footer: 'CHIRP \u00b7 45S LEFT',
        label: 'ES 5-minute, 00:45 to close, closing soon',
        pillSub: 'closing',
        barSub: 'closing soon',
      },
    ],
    ['alert at exactly the threshold', 60, 300, ES5, false, { alert: true, footer: 'CHIRP \u00b7 1 MIN LEFT' }],
    ['alert rounds the seconds up', 0.2, 300, ES5, false, { footer: 'CHIRP \u00b7 1S LEFT', count: '00:01' }],
    ['threshold 90: alert from 90 s', 90, 300, { ...ES5, alertThreshold: 90 }, false, { alert: true }],
    [
      'threshold 90: a minute or more left',
      59.2,
      300,
      { ...ES5, alertThreshold: 90 },
      false,
      { footer: 'CHIRP \u00b7 1 MIN LEFT' },
    ],
    [
      'threshold 90: approach from 120 s to 90 s',
      105,
      300,
      { ...ES5, alertThreshold: 90 },
      false,
      { approach: true, mix: 0.5 },
    ],
    ['1M candle: no alert above 30 s', 30.5, 60, { ...ES5, timeframe: 1 }, false, { alert: false, approach: true }],
    ['1M candle: alert in the last 30 s', 30, 60, { ...ES5, timeframe: 1 }, false, { alert: true }],
    [
      '1M candle: approach over the whole first half',
      60,
      60,
      { ...ES5, timeframe: 1 },
      false,
      { approach: true, mix: 0 },
    ],
    ['threshold stored as null counts as 60', 59, 300, { ...ES5, alertThreshold: null }, false, { alert: true }],
    [
      'threshold stored as text counts as 60',
      61,
      300,
      { ...ES5, alertThreshold: 'x' },
      false,
      { alert: false, approach: true },
    ],
    ['docked footer is the close time alone', 164.6, 300, ES5, true, { footer: '10:35:00' }],
    ['docked in alert still counts down', 45, 300, ES5, true, { footer: 'CHIRP \u00b7 45S LEFT' }],
    [
      'full candle left',
      300,
      300,
      ES5,
      false,
      { ringOffset: '414.70', candleHeight: '14.0', candleY: '114.0', barWidth: '0.0%', pillOffset: '113.10' },
    ],
    ['paused value above the period is clamped', 400, 300, ES5, false, { candleHeight: '14.0', barWidth: '0.0%' }],
  ];
  for (const [name, remaining, period, settings, docked, want] of cases) {
    await t.test(name, () => {
      const m = V.liveModel(NOW, remaining, period, settings, docked);
      for (const [k, v] of Object.entries(want)) assert.equal(m[k], v, k);
    });
  }
});

test('approach colour mix', () => {
  const cases = [
    ['#9184d9', '#e0a86a', 0.5, 'rgb(185, 150, 162)'],
    ['#6f61c9', '#b57a2e', 0.5, 'rgb(146, 110, 124)'],
    ['#9184d9', '#e0a86a', 0, 'rgb(145, 132, 217)'],
    ['#9184d9', '#e0a86a', 1, 'rgb(224, 168, 106)'],
    [' #9184D9 ', '#E0A86A', 0.5, 'rgb(185, 150, 162)'],
    ['#fff', '#e0a86a', 0.5, null],
    ['rgb(1, 2, 3)', '#e0a86a', 0.5, null],
    ['', '#e0a86a', 0.5, null],
  ];
  for (const [a, b, t, out] of cases) assert.equal(V.mixColour(a, b, t), out, `${a} ${b} ${t}`);
});

test('off-hours texts', () => {
  assert.deepEqual(
    { ...V.offHoursModel('market-closed', { sessionMode: 'session', sessionOpen: '08:30' }) },
    { label: 'Market closed', sub: 'opens 08:30', footer: 'opens 08:30' },
  );
  assert.equal(V.offHoursModel('market-closed', { sessionMode: 'session', sessionOpen: 'bad' }).sub, 'opens 00:00');
  assert.deepEqual(
    { ...V.offHoursModel('no-feed', {}) },
    { label: 'No feed', sub: 'reconnecting\u2026', footer: 'reconnecting\u2026' },
  );
});

test('static texts', () => {
  assert.equal(V.tfTag(15), '15M');
  for (const [s, name] of [
    ['ES', 'S&P 500'],
    ['NQ', 'Nasdaq 100'],
    ['EURUSD', 'Euro / USD'],
    ['BTC', 'Bitcoin'],
    ['CL', ''],
    ['toString', ''],
    ['es', ''],
  ]) {
    assert.equal(V.instrumentName(s), name, s);
  }
  assert.equal(V.chipDate(NOW), 'Jul 23');
});

test('when a render writes the moving geometry', async (t) => {
  const at = (remaining, period = 300) => V.liveModel(NOW, remaining, period, ES5, false);
  const cases = [
    // name, last written (remaining, period), this render, due
    ['first render', null, [164.6, 300], true],
    ['same second on a 5-minute candle', [164.9, 300], [164.6, 300], false],
    ['the count moves on', [165.1, 300], [164.9, 300], true],
    ['the approach begins', [120.5, 300], [120.0, 300], true],
    ['the alert begins', [60.2, 300], [60.0, 300], true],
    ['once a second on a 1-minute candle too', [40.9, 60], [40.6, 60], false],
    ['the count moves on a 1-minute candle', [41.1, 60], [40.9, 60], true],
  ];
  for (const [name, last, now, due] of cases) {
    await t.test(name, () => {
      const lastModel = last ? at(last[0], last[1]) : null;
      assert.equal(V.geometryDue(lastModel, at(now[0], now[1])), due);
    });
  }
});
