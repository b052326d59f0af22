// SPDX-License-Identifier: MIT
// One answer for a timer in every window: the widget page, the timers list
// page and the tray tooltip (the manager page's tray script), each as
// shipped, in Chromium on one paused fake clock with the same storage. At
// each instant of the table the three must show the same count, alert and
// closed market, and the count the table expects.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const pages = h.usePages(test);

// 2026-07-23 is a Thursday, 2026-07-25 a Saturday; New York time.
const EDT = (date, time) => new Date(`${date}T${time}-04:00`);
const THU = (time) => EDT('2026-07-23', time);

// what, local instant, stored offset, global fields, timeframe, count or "closed", alert
const CASES = [
  ['no offset, 24/7', THU('10:32:15.400'), null, {}, 5, '02:45', false],
  ['clock 7 s behind the network', THU('10:32:15.400'), '7000', {}, 5, '02:38', false],
  ['clock 58 s ahead of the network', THU('10:32:15.400'), '-58000', {}, 5, '03:43', false],
  [
    'regular session from 09:45, 60-minute',
    THU('10:10:00'),
    null,
    { sessionMode: 'session', sessionOpen: '09:45' },
    60,
    '35:00',
    false,
  ],
  ['extended session grid from 03:00, 7-minute', THU('03:05:00'), null, { sessionMode: 'extended' }, 7, '02:00', false],
  ['threshold capped at half a 1-minute candle: 40 s left, no alert', THU('10:00:20'), null, {}, 1, '00:40', false],
  ['... 25 s left: alert', THU('10:00:35'), null, {}, 1, '00:25', true],
  ['threshold 90 on a 5-minute candle', THU('10:03:31'), null, { alertThreshold: 90 }, 5, '01:29', true],
  ['before the open', THU('08:29:58'), null, { sessionMode: 'session', sessionOpen: '08:30' }, 5, 'closed', false],
  [
    '... an offset carries it into the session',
    THU('08:29:58'),
    '3000',
    { sessionMode: 'session', sessionOpen: '08:30' },
    5,
    '04:59',
    false,
  ],
  ['Saturday', EDT('2026-07-25', '11:00:00'), null, { sessionMode: 'session' }, 5, 'closed', false],
  [
    'a market zone: London opens 08:00, 03:00 in New York',
    THU('03:10:00'),
    null,
    { sessionMode: 'session', sessionOpen: '08:00', marketZone: 'Europe/London' },
    15,
    '05:00',
    false,
  ],
  [
    '... and closes 14:30 London time',
    THU('09:31:00'),
    null,
    { sessionMode: 'session', sessionOpen: '08:00', marketZone: 'Europe/London' },
    15,
    'closed',
    false,
  ],
];

async function shown(context, at, storage) {
  const widget = await context.newPage();
  const list = await context.newPage();
  for (const [page, path] of [
    [widget, 'index.html'],
    [list, 'list.html'],
  ]) {
    await page.goto(pages.server.url + '/__blank.html');
    await page.evaluate((entries) => {
      localStorage.clear();
      for (const [k, v] of entries) localStorage.setItem(k, v);
    }, Object.entries(storage));
    await page.goto(`${pages.server.url}/${path}`);
  }
  await context.clock.pauseAt(at);
  // A render and a rebuild at the paused instant.
  await widget.evaluate(() => TKV.setState(null));
  await list.evaluate(() => window.dispatchEvent(new StorageEvent('storage', { key: 'tkv.x' })));
  const w = await widget.evaluate(() => {
    const frame = document.getElementById('frame');
    const closed = frame.classList.contains('market-closed');
    return {
      count: closed ? 'closed' : document.getElementById('count').textContent,
      alert: frame.classList.contains('state-alert'),
      tooltip: TKVTray.tooltipText(TKVTray.mostUrgent()),
    };
  });
  const row = await list.evaluate(() => {
    const r = document.querySelector('.list-row');
    return { count: r.querySelector('.row-count').textContent, alert: r.classList.contains('alert') };
  });
  return { widget: { count: w.count, alert: w.alert }, row, tooltip: w.tooltip };
}

test('widget, list row and tray tooltip agree at every instant', async (t) => {
  for (const [what, at, offset, global, timeframe, count, alert] of CASES) {
    await t.test(what, async () => {
      const context = await pages.browser.newContext({ timezoneId: 'America/New_York', locale: 'en-US' });
      try {
        await context.clock.install({ time: new Date(at.getTime() - 2000) });
        await context.clock.pauseAt(at.getTime() - 1500);
        const storage = {
          'tkv.onboarded': '1',
          'tkv.registry': '["main"]',
          'tkv.global': JSON.stringify(global),
          'tkv.inst.main': JSON.stringify({ symbol: 'ES', timeframe }),
        };
        if (offset !== null) storage['tkv.clockOffset'] = offset;
        const got = await shown(context, at, storage);
        const head = `ES ${timeframe}M \u00b7 `;
        const tooltip =
          count === 'closed' ? head + 'market closed' : head + count + (alert ? ' \u00b7 closing soon' : ' to close');
        assert.deepEqual(got, { widget: { count, alert }, row: { count, alert }, tooltip });
      } finally {
        await context.close();
      }
    });
  }
});
