#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Tone latency of the widget page in Chromium on the real clock: for each
// sample a clock offset is stored that puts a 1-minute candle close about
// 1.5 s after the page loads, the page is reloaded, and the time from the
// close on the corrected clock to the oscillator's start is taken. Runs once
// with the render scheduled at the close (as shipped) and once with the
// 250 ms tick alone, and prints p50 / p95 / max for both.
//
//   node bench/tone-latency.js [samples]      (default 20 per mode)
'use strict';

const path = require('node:path');
const h = require(path.join(__dirname, '..', 'tests', 'pages', 'lib', 'harness.js'));

const SAMPLES = Number(process.argv[2]) || 20;
const LEAD_MS = 3000;

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function sample(page, url, scheduled) {
  // The close lands LEAD_MS after now on the corrected clock.
  const now = Date.now();
  const boundary = (Math.floor(now / 60000) + 2) * 60000;
  const offset = boundary - (now + LEAD_MS);
  await page.goto(url + '/__blank.html');
  await page.evaluate((o) => {
    localStorage.setItem('tkv.clockOffset', String(o));
    localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 1 }));
  }, offset);
  await page.goto(url + '/index.html');
  if (!scheduled) await page.evaluate(() => TKV.setBoundaryRenders(false));
  if (Date.now() > now + LEAD_MS - 200) return null; // loaded too late to see the close coming
  // Stay out of the page until the close has passed: polling it from here
  // would compete with its timers for the main thread.
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, now + LEAD_MS + 500 - Date.now())));
  const tone = await page.evaluate(() => window.__tones[0]);
  if (!tone) throw new Error('no tone at the close');
  // Local time at which the corrected clock reads `boundary`.
  return { latency: tone.wallMs - (boundary - offset), dateLatency: tone.dateMs - (boundary - offset) };
}

async function run() {
  const server = await h.servePages();
  const browser = await h.launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  const context = await browser.newContext({ timezoneId: 'UTC', locale: 'en-US', viewport: { width: 176, height: 224 } });
  await context.addInitScript(h.audioProbe);
  const page = await context.newPage();
  const results = {};
  try {
    for (const [name, scheduled] of [['scheduled render at the close', true], ['250 ms tick only', false]]) {
      const values = [];
      const coarse = [];
      while (values.length < SAMPLES) {
        const s = await sample(page, server.url, scheduled);
        if (!s) continue;
        values.push(s.latency);
        coarse.push(s.dateLatency);
      }
      if (process.env.TKV_BENCH_VERBOSE) console.log(name, 'performance:', values.map((v) => v.toFixed(1)).join(' '), 'Date.now:', coarse.join(' '));
      values.sort((a, b) => a - b);
      results[name] = values;
      console.log(
        `tone latency, ${name}: n=${values.length} p50=${quantile(values, 0.5).toFixed(2)} ms ` +
          `p95=${quantile(values, 0.95).toFixed(2)} ms max=${values[values.length - 1].toFixed(2)} ms ` +
          `min=${values[0].toFixed(2)} ms`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
  return results;
}

run().catch((e) => {
  console.error(e);
  process.exit(1);
});
