// SPDX-License-Identifier: MIT
// The alert look in the real host, as the compositor shows it: around the
// look (the shadow and the clear margin of the transparent window) nothing
// may darken when the alert starts, while the border pulses, or after the
// candle closes. The web engine here blends each repaint of a transparent
// window over its last frame, so a repaint that reaches the shadow paints
// it again, darker. Each theme and style is a 1-minute widget of its own,
// all on one desktop (Xvfb, openbox, xcompmgr), compared with its own
// capture in the approach, where nothing pulses yet. (Only darker pixels
// count: the start-up's own frames may have darkened a shadow before the
// approach, and the engine paints it afresh now and then.)
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const screen = require('./lib/screen');

// TKV_PULSE_BY_PAGE=1 lets the page draw the pulse itself, as it does
// outside the host, to show what the host's drawing spares.
const BY_PAGE = process.env.TKV_PULSE_BY_PAGE === '1';

const CASES = [];
for (const [row, theme] of ['light', 'dark'].entries()) {
  for (const [col, formFactor] of ['tile', 'pill', 'bar'].entries()) {
    CASES.push({ name: `${theme} ${formFactor}`, theme, formFactor, x: 20 + col * 400, y: 20 + row * 300 });
  }
}

// Seconds left in the 1-minute candle, on the first widget's clock.
const remaining = (w) => w.run('return TKV.compute().remaining');

async function until(w, predicate, what) {
  await xs.waitFor(async () => predicate(await remaining(w)), { timeout: 75000, interval: 50, what });
}

test('the margin around an alerting look stays as calm, over whole pulses and into the next candle', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const widgets = [];
  t.after(async () => {
    for (const w of widgets) await w.stop();
    await s.stop();
  });
  for (const c of CASES) {
    widgets.push(
      await screen.startWidget(s, {
        global: { theme: c.theme, formFactor: c.formFactor },
        inst: { timeframe: 1 },
        x: c.x,
        y: c.y,
      }),
    );
  }
  for (const w of widgets) assert.equal(await w.run(`return TKV.pulseHostDrawn(${!BY_PAGE})`), !BY_PAGE);
  const [first] = widgets;
  // The approach: 35 to 31 s left. A candle that is already past it is
  // waited out.
  await until(first, (r) => r > 36, 'a candle before its approach');
  await until(first, (r) => r <= 34 && r > 31.5, 'the approach');
  for (const w of widgets) {
    w.g = w.geometry();
    w.rect = await w.lookRect();
  }
  const calm = screen.captureScreen(s);
  const samples = [];
  const sample = (when) => {
    const shot = screen.captureScreen(s);
    samples.push({
      when,
      counts: widgets.map((w) => screen.differingPixels(shot, calm, w.g, w.rect, { darker: true })),
      shot,
    });
  };
  // The first 3.5 s of the alert (more than two pulses), then its last
  // seconds, then 9 s into the next candle.
  await until(first, (r) => r < 29.9, 'the alert');
  for (let i = 0; i < 12; i++) {
    sample(`alert +${(i * 0.3).toFixed(1)} s`);
    await xs.sleep(300 - 100);
  }
  for (let left = 26; left >= 2; left -= 3) {
    await until(first, (r) => r <= left, `${left} s left`);
    sample(`alert, ${left} s left`);
  }
  await until(first, (r) => r > 50, 'the next candle');
  for (const after of [1, 3, 6, 9]) {
    await until(first, (r) => r <= 60 - after, `${after} s into the next candle`);
    sample(`next candle +${after} s`);
  }
  const worst = samples.reduce((a, b) => (Math.max(...b.counts) > Math.max(...a.counts) ? b : a));
  if (Math.max(...worst.counts) > 0) {
    widgets.forEach((w, i) => screen.saveWindow(s, worst.shot, w.g, `alert-margin-${CASES[i].name.replace(' ', '-')}`));
  }
  const table = samples.map((x) => `${x.when.padEnd(20)} ${x.counts.map((n) => String(n).padStart(12)).join('')}`);
  const header = `${''.padEnd(20)} ${CASES.map((c) => c.name.padStart(12)).join('')}`;
  console.log(`pulse drawn by the ${BY_PAGE ? 'page' : 'host'}\n${header}\n${table.join('\n')}`);
  if (BY_PAGE) return;
  assert.ok(
    samples.every((x) => x.counts.every((n) => n === 0)),
    `pixels around the look darker than in the approach:\n${header}\n${table.join('\n')}`,
  );
});
