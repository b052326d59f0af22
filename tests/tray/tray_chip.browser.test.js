// SPDX-License-Identifier: MIT
// The tray ring as Chromium paints it: the pixels sent to set_tray are read
// at 12 o'clock, along the arc, past its end and on the bare track.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('../pages/lib/harness');

const ARC = [145, 132, 217]; // #9184d9
const ALERT = [224, 168, 106]; // #e0a86a
const TRACK = [150, 152, 171, Math.round(0.35 * 255)];
const TZ_OFFSET = '-04:00'; // America/New_York in July

const pages = h.usePages(test);

// Opens a blank page of the origin with the store, engine and tray scripts,
// the clock paused at `time`, and `host` as the page's tkvHost: 'record'
// keeps every call in window.__calls, 'reject' rejects every call.
async function openTray({ time, storage = {}, host = 'record' }) {
  const { context, page } = await h.openPage(pages.browser, pages.server, {
    path: '__blank.html',
    storage,
    // Well before `time`: a slow page load must not pass it.
    time: new Date(Date.parse(time) - 60000).toISOString(),
    pauseAt: time,
    initScripts: [
      host === 'record'
        ? () => {
            window.__calls = [];
            window.tkvHost = {
              currentWindow: { label: 'main' },
              invoke: (command, args) => {
                window.__calls.push({ command, args });
                return Promise.resolve(null);
              },
            };
          }
        : () => {
            window.tkvHost = {
              currentWindow: { label: 'main' },
              invoke: () => Promise.reject(new Error('host said no')),
            };
          },
    ],
  });
  for (const f of ['store.js', 'market_time.js', 'engine.js', 'timer_state.js', 'tray_chip.js']) {
    await page.addScriptTag({ url: `${pages.server.url}/${f}` });
  }
  return { context, page };
}

// The pixel whose centre is nearest to the point at `angle` (radians
// clockwise from 12 o'clock) on the ring's centre line.
function ringPixel(rgba, angle) {
  const x = 16 + 13 * Math.sin(angle);
  const y = 16 - 13 * Math.cos(angle);
  const i = (Math.round(y - 0.5) * 32 + Math.round(x - 0.5)) * 4;
  return rgba.slice(i, i + 4);
}

function assertColour(px, [r, g, b, a = 255], what) {
  const near = (p, q, tol) => Math.abs(p - q) <= tol;
  assert.ok(
    near(px[0], r, 14) && near(px[1], g, 14) && near(px[2], b, 14) && near(px[3], a, 40),
    `${what}: got rgba(${px.join(',')}), want about rgba(${[r, g, b, a].join(',')})`,
  );
}

test('04:12 left of 5 minutes: violet arc over 48/300 of the ring from 12 o\'clock', async () => {
  const { context, page } = await openTray({
    time: `2026-07-23T10:00:48${TZ_OFFSET}`,
    storage: { 'tkv.registry': ['main'], 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
  });
  try {
    await page.evaluate(() => TKVTray.startTrayChip());
    const calls = await page.evaluate(() => window.__calls);
    assert.equal(calls.length, 1, 'one call at once');
    const { command, args } = calls[0];
    assert.equal(command, 'set_tray');
    assert.equal(args.width, 32);
    assert.equal(args.height, 32);
    assert.equal(args.tooltip, 'ES 5M \u00b7 04:12 to close');
    assert.ok(Array.isArray(args.rgba) && args.rgba.length === 4096);
    assert.ok(args.rgba.every((v) => Number.isInteger(v) && v >= 0 && v <= 255));

    const end = 2 * Math.PI * (48 / 300);
    const rgba = args.rgba;
    assertColour(ringPixel(rgba, 0), ARC, '12 o\'clock');
    assertColour(ringPixel(rgba, end / 2), ARC, 'middle of the arc');
    assertColour(ringPixel(rgba, end - 0.12), ARC, 'just before the end');
    assertColour(ringPixel(rgba, end + 0.4), TRACK, 'past the end');
    assertColour(ringPixel(rgba, Math.PI), TRACK, '6 o\'clock');
    assertColour(ringPixel(rgba, -0.4), TRACK, 'before 12 o\'clock');
    // Outside and inside the ring the picture is transparent.
    for (const [x, y] of [[0, 0], [31, 31], [16, 16], [0, 16], [6, 16]]) {
      assert.equal(rgba[(y * 32 + x) * 4 + 3], 0, `alpha at ${x},${y}`);
    }
    // The drawing surface is never part of the page.
    assert.equal(await page.evaluate(() => document.querySelectorAll('canvas').length), 0);

    // Every second another call, each with its own fresh picture and text.
    await context.clock.runFor(3000);
    const later = await page.evaluate(() => window.__calls.map((c) => c.args.tooltip));
    assert.deepEqual(later, [
      'ES 5M \u00b7 04:12 to close',
      'ES 5M \u00b7 04:11 to close',
      'ES 5M \u00b7 04:10 to close',
      'ES 5M \u00b7 04:09 to close',
    ]);
  } finally {
    await context.close();
  }
});

test('alert, the first instant of a candle, and the most urgent of two timers', async (t) => {
  const cases = [
    {
      name: '42 s left: amber arc almost all the way round',
      time: `2026-07-23T10:04:18${TZ_OFFSET}`,
      storage: { 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
      tooltip: 'ES 5M \u00b7 00:42 \u00b7 closing soon',
      arc: ALERT,
      on: [0, Math.PI, 2 * Math.PI * (258 / 300) - 0.12],
      off: [2 * Math.PI * (258 / 300) + 0.4],
    },
    {
      name: 'on the boundary: only a dot at 12 o\'clock',
      time: `2026-07-23T10:05:00${TZ_OFFSET}`,
      storage: { 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
      tooltip: 'ES 5M \u00b7 05:00 to close',
      arc: ARC,
      on: [0],
      off: [0.45, -0.45, Math.PI / 2],
    },
    {
      name: 'two timeframes: the 1-minute candle is nearer its close',
      time: `2026-07-23T10:00:30${TZ_OFFSET}`,
      storage: {
        'tkv.registry': ['main', 'widget-1'],
        'tkv.inst.main': { symbol: 'ES', timeframe: 5 },
        'tkv.inst.widget-1': { symbol: 'CL', timeframe: 1 },
        'tkv.global': { alertThreshold: 20 },
      },
      tooltip: 'CL 1M \u00b7 00:30 to close',
      arc: ARC,
      on: [0, Math.PI / 2, Math.PI - 0.12],
      off: [Math.PI + 0.4, (3 * Math.PI) / 2],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { context, page } = await openTray({ time: c.time, storage: c.storage });
      try {
        await page.evaluate(() => TKVTray.startTrayChip());
        const [{ args }] = await page.evaluate(() => window.__calls);
        assert.equal(args.tooltip, c.tooltip);
        for (const a of c.on) assertColour(ringPixel(args.rgba, a), c.arc, `arc at ${a.toFixed(2)}`);
        for (const a of c.off) assertColour(ringPixel(args.rgba, a), TRACK, `track at ${a.toFixed(2)}`);
      } finally {
        await context.close();
      }
    });
  }
});

test('the panel hears of each new second on time, and of nothing else', async (t) => {
  await t.test('started 0.6 s into a second, the next count is sent on the second', async () => {
    const { context, page } = await openTray({
      time: `2026-07-23T10:00:48.600${TZ_OFFSET}`,
      storage: { 'tkv.registry': ['main'], 'tkv.inst.main': { symbol: 'ES', timeframe: 5 } },
    });
    try {
      await page.evaluate(() => TKVTray.startTrayChip());
      await context.clock.runFor(450);
      const tooltips = await page.evaluate(() => window.__calls.map((c) => c.args.tooltip));
      assert.deepEqual(tooltips, ['ES 5M \u00b7 04:12 to close', 'ES 5M \u00b7 04:11 to close']);
    } finally {
      await context.close();
    }
  });
  await t.test('a closed market is sent once, not every second', async () => {
    const { context, page } = await openTray({
      time: `2026-07-23T20:00:00${TZ_OFFSET}`,
      storage: {
        'tkv.registry': ['main'],
        'tkv.inst.main': { symbol: 'ES', timeframe: 5 },
        'tkv.global': { sessionMode: 'session', sessionOpen: '09:30' },
      },
    });
    try {
      await page.evaluate(() => TKVTray.startTrayChip());
      await context.clock.runFor(5000);
      const tooltips = await page.evaluate(() => window.__calls.map((c) => c.args.tooltip));
      assert.deepEqual(tooltips, ['ES 5M \u00b7 market closed']);
    } finally {
      await context.close();
    }
  });
});

test('a rejected call is logged with the set_tray: prefix and the loop goes on', async () => {
  const { context, page } = await openTray({ time: `2026-07-23T10:00:48${TZ_OFFSET}`, host: 'reject' });
  const warnings = [];
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
  });
  try {
    await page.evaluate(() => TKVTray.startTrayChip());
    await context.clock.runFor(2000);
    // Console messages reach this side asynchronously.
    for (let i = 0; i < 50 && warnings.length < 3; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(warnings.length, 3, `warnings: ${JSON.stringify(warnings)}`);
    for (const w of warnings) assert.equal(w, 'set_tray: host said no');
    assert.deepEqual(page.__errors || [], []);
  } finally {
    await context.close();
  }
});
