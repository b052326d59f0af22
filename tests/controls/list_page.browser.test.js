// SPDX-License-Identifier: MIT
// The timers list page in Chromium on a fake clock, outside the host: rows
// and their countdowns, the amber rows, rebuilds on storage changes and
// after "+ New timer", the theme, and keyboard use.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('../pages/lib/harness');
const { shot } = require('./lib/artifacts');

const WINDOW = { width: 320, height: 380 };
const W1 = 'widget-1765000000001';
const W2 = 'widget-1765000000002';
const THREE = {
  'tkv.registry': ['main', W1, W2],
  'tkv.inst.main': { symbol: 'ES', timeframe: 5 },
  [`tkv.inst.${W1}`]: { symbol: 'NQ', timeframe: 1 },
  [`tkv.inst.${W2}`]: { symbol: 'EURUSD', timeframe: 60 },
};

const rows = (page) =>
  page.$$eval('#l-rows .list-row', (rs) =>
    rs.map((r) => [
      r.dataset.inst,
      r.querySelector('.row-tag').textContent,
      r.querySelector('.row-sym').textContent,
      r.querySelector('.row-count').textContent,
      r.classList.contains('alert'),
    ]),
  );

// Writes storage from a second page of the same origin: the list gets the
// storage event, as it does from a widget window.
async function writeFromOtherWindow(context, page, entries) {
  const other = await context.newPage();
  await other.goto(new URL('/__blank.html', page.url()).href);
  await other.evaluate((list) => {
    for (const [k, v] of list) {
      if (v === null) localStorage.clear();
      else localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
    }
  }, Object.entries(entries));
  await other.close();
}

test('timers list page', async (t) => {
  const pages = h.usePages(t);
  const open = (opts = {}) =>
    h.openPage(pages.browser, pages.server, {
      path: 'list.html',
      viewport: WINDOW,
      storage: THREE,
      time: '2026-07-23T10:32:13.400-04:00',
      pauseAt: '2026-07-23T10:32:15.400-04:00',
      ...opts,
    });

  await t.test('an empty store: one row for "main", 5M ES, and "1 timer"', async () => {
    const { context, page } = await open({ storage: {} });
    assert.equal(await page.title(), 'Tickvane — Timers');
    assert.equal(await page.textContent('h1'), 'Timers');
    assert.equal(await page.textContent('#l-count'), '1 timer');
    assert.deepEqual(await rows(page), [['main', '5M', 'ES', '02:45', false]]);
    await context.close();
  });

  await t.test(
    'three timers in registry order, on the corrected clock, amber from half a 1-minute candle',
    async () => {
      // A network offset of two minutes in force: the rows count as the widgets
      // do, 00:45 for the 5-minute timer.
      const { context, page } = await open({ storage: { ...THREE, 'tkv.clockOffset': '120000' } });
      assert.equal(await page.textContent('#l-count'), '3 timers');
      assert.deepEqual(await rows(page), [
        ['main', '5M', 'ES', '00:45', true],
        [W1, '1M', 'NQ', '00:45', false],
        [W2, '60M', 'EURUSD', '25:45', false],
      ]);
      // Ticks every 250 ms: one second later every row is a second lower.
      await context.clock.runFor(1000);
      assert.deepEqual(
        (await rows(page)).map((r) => r[3]),
        ['00:44', '00:44', '25:44'],
      );
      // The 1-minute row is amber in the second half of its candle, as the
      // widget's threshold is capped there.
      await context.clock.runFor(15000);
      assert.deepEqual(
        (await rows(page)).map((r) => [r[3], r[4]]),
        [
          ['00:29', true],
          ['00:29', true],
          ['25:29', false],
        ],
      );
      await context.clock.runFor(30000);
      assert.deepEqual(
        (await rows(page)).map((r) => [r[3], r[4]]),
        [
          ['04:59', false],
          ['00:59', false],
          ['24:59', false],
        ],
      );
      await shot(page, 'list-dark');
      assert.equal(page.__errors, undefined);
      await context.close();
    },
  );

  await t.test('a regular session from 08:30: the 60-minute row turns over at half past', async () => {
    const { context, page } = await open({
      storage: { ...THREE, 'tkv.global': { sessionMode: 'session', sessionOpen: '08:30' } },
      time: '2026-07-23T09:29:57.000-04:00',
      pauseAt: '2026-07-23T09:29:59.000-04:00',
    });
    assert.deepEqual((await rows(page))[2].slice(3), ['00:01', true]);
    await context.clock.runFor(1200);
    assert.deepEqual((await rows(page))[2].slice(3), ['60:00', false]);
    await context.close();
  });

  await t.test('a market outside its session shows closed, as the widget does', async () => {
    const { context, page } = await open({
      storage: { ...THREE, 'tkv.global': { sessionMode: 'session', sessionOpen: '08:30' } },
      time: '2026-07-25T09:29:57.000-04:00', // a Saturday
      pauseAt: '2026-07-25T09:29:59.000-04:00',
    });
    assert.deepEqual(
      (await rows(page)).map((r) => r.slice(3)),
      [
        ['closed', false],
        ['closed', false],
        ['closed', false],
      ],
    );
    await shot(page, 'list-closed-dark');
    await context.close();
  });

  await t.test('"extended" counts from 03:00 and the stored threshold decides amber', async () => {
    const { context, page } = await open({
      storage: {
        'tkv.registry': ['main'],
        'tkv.inst.main': { symbol: 'BTC', timeframe: 7 },
        'tkv.global': { sessionMode: 'extended', alertThreshold: 90 },
      },
      time: '2026-07-23T03:04:58.000-04:00',
      pauseAt: '2026-07-23T03:05:00.000-04:00',
    });
    assert.deepEqual(await rows(page), [['main', '7M', 'BTC', '02:00', false]]);
    await context.clock.runFor(30000);
    assert.deepEqual(await rows(page), [['main', '7M', 'BTC', '01:30', true]]);
    await context.close();
  });

  await t.test('rebuilds on every "tkv." change from another window, and on a cleared store', async () => {
    const { context, page } = await open();
    const mark = () =>
      page.evaluate(() => {
        for (const r of document.querySelectorAll('.list-row')) r.__old = true;
      });
    const rebuilt = () =>
      page.evaluate(() => Array.from(document.querySelectorAll('.list-row')).every((r) => !r.__old));

    await mark();
    await writeFromOtherWindow(context, page, { 'other.key': 'x' });
    await page.waitForTimeout(300);
    assert.equal(await rebuilt(), false, 'keys outside "tkv." are ignored');

    // The live controls change a timeframe: the row shows the new tag and count.
    await writeFromOtherWindow(context, page, { [`tkv.inst.${W2}`]: { symbol: 'EURUSD', timeframe: 30 } });
    await page.waitForFunction(() => document.querySelectorAll('.row-tag')[2].textContent === '30M');
    assert.deepEqual((await rows(page))[2], [W2, '30M', 'EURUSD', '27:45', false]);

    // The manager registers a new timer.
    await writeFromOtherWindow(context, page, {
      'tkv.inst.widget-1765000000003': { symbol: 'ES', timeframe: 5 },
      'tkv.registry': ['main', W1, W2, 'widget-1765000000003'],
    });
    await page.waitForFunction(() => document.querySelectorAll('.list-row').length === 4);
    assert.equal(await page.textContent('#l-count'), '4 timers');
    assert.deepEqual((await rows(page))[3], ['widget-1765000000003', '5M', 'ES', '02:45', false]);

    await mark();
    await writeFromOtherWindow(context, page, { 'tkv.clockOffset': '250' });
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.list-row')).every((r) => !r.__old));

    await writeFromOtherWindow(context, page, { clear: null });
    await page.waitForFunction(() => document.querySelectorAll('.list-row').length === 1);
    assert.deepEqual(await rows(page), [['main', '5M', 'ES', '02:45', false]]);
    assert.equal(await page.textContent('#l-count'), '1 timer');
    await context.close();
  });

  await t.test('"+ New timer" builds again 450 ms after the click', async () => {
    const { context, page } = await open();
    await page.click('#l-new');
    // The registry grows in this window's storage without an event here.
    await page.evaluate(
      (w) => localStorage.setItem('tkv.registry', JSON.stringify(['main', ...w, 'widget-1765000000009'])),
      [W1, W2],
    );
    await context.clock.runFor(440);
    assert.equal((await rows(page)).length, 3);
    await context.clock.runFor(20);
    assert.equal((await rows(page)).length, 4);
    assert.equal(await page.textContent('#l-count'), '4 timers');
    assert.equal(page.__errors, undefined, 'outside the host nothing is sent and nothing fails');
    await context.close();
  });

  await t.test('keyboard: rows are buttons in order, then "+ New timer"; focus survives a rebuild', async () => {
    const { context, page } = await open();
    await page.focus('body');
    const order = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.dataset.inst || document.activeElement.id));
    }
    assert.deepEqual(order, ['main', W1, W2, 'l-new']);
    assert.deepEqual(await page.$$eval('.list-row', (rs) => rs.map((r) => r.tagName + ':' + r.type)), [
      'BUTTON:button',
      'BUTTON:button',
      'BUTTON:button',
    ]);

    await page.focus(`[data-inst="${W1}"]`);
    await writeFromOtherWindow(context, page, { 'tkv.inst.main': { symbol: 'NQ', timeframe: 5 } });
    await page.waitForFunction(() => document.querySelector('.row-sym').textContent === 'NQ');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.inst), W1);
    // Enter and Space activate a row; outside the host that does nothing.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    assert.match(page.url(), /\/list\.html$/);
    assert.equal(page.__errors, undefined);
    await context.close();
  });

  await t.test('theme: set once at start from the stored record', async () => {
    // 44.6 s before the 5-minute close: its row is amber.
    const { context, page } = await open({
      storage: { ...THREE, 'tkv.global': { theme: 'light' } },
      colorScheme: 'dark',
      time: '2026-07-23T10:34:13.400-04:00',
      pauseAt: '2026-07-23T10:34:15.400-04:00',
    });
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    const looks = () =>
      page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        return [cs('body').backgroundColor, cs('.list-row.alert .row-count').color, cs('.list-new').backgroundColor];
      });
    assert.deepEqual(await looks(), ['rgb(242, 243, 247)', 'rgb(181, 122, 46)', 'rgb(111, 97, 201)']);
    await shot(page, 'list-light');
    // Changed while the list is open: the list keeps its theme until reopened.
    await writeFromOtherWindow(context, page, { 'tkv.global': { theme: 'dark' } });
    await page.waitForTimeout(300);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await context.close();
  });

  await t.test('the look: a 288 px column of rows, and a scrolling page when they do not fit', async () => {
    const registry = ['main'];
    const storage = {};
    for (let i = 1; i <= 7; i++) registry.push(`widget-176500000000${i}`);
    const { context, page } = await open({ storage: { ...storage, 'tkv.registry': registry } });
    const m = await page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      return {
        row: r('.list-row').width,
        tag: r('.row-tag').width,
        count: r('.row-count').right,
        rowRight: r('.list-row').right,
        button: r('#l-new').right,
        scrolls: document.body.scrollHeight > document.body.clientHeight,
      };
    });
    assert.equal(m.row, 288, '320 px less 16 px each side');
    assert.ok(m.tag >= 34);
    assert.ok(m.rowRight - m.count <= 14.5, 'the countdown at the right end');
    assert.equal(m.button, m.rowRight, '"+ New timer" at the right end');
    assert.equal(m.scrolls, true);
    await context.close();
  });
});
