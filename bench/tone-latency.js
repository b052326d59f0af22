#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// How well the widget page in Chromium plans the close tone on the audio
// clock, on the real clock: for each sample a clock offset is stored that
// puts a 1-minute candle close 3 s after the page loads, the page is
// reloaded, and the planned tone is read back: its start on the audio clock,
// turned into wall-clock time through the audio clock read at the same
// moment, plus the output latency the context reports, minus the close.
// Prints p50 / p95 / max of that error. (What the sound server makes of the
// plan is measured by bench/tone-onset.js in the real executable.)
//
//   node bench/tone-latency.js [samples]      (default 20)
'use strict';

const path = require('node:path');
const h = require(path.join(__dirname, '..', 'tests', 'pages', 'lib', 'harness.js'));

const SAMPLES = Number(process.argv[2]) || 20;
const LEAD_MS = 3000;

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function sample(page, url) {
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
  if (Date.now() > now + LEAD_MS - 1000) return null; // loaded too late to plan ahead
  // Stay out of the page until the close has passed: polling it from here
  // would compete with its timers for the main thread.
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, now + LEAD_MS + 500 - Date.now())));
  const { tone, latency } = await page.evaluate(() => {
    const c = window.__audioContext;
    return { tone: window.__tones[0], latency: c.outputLatency > 0 ? c.outputLatency : c.baseLatency };
  });
  if (!tone) throw new Error('no tone for the close');
  // Local time at which the corrected clock reads `boundary`, against the
  // local time at which the planned tone leaves the output.
  const out = tone.dateMs + (tone.start - tone.ctxNow + latency) * 1000;
  return out - (boundary - offset);
}

async function run() {
  const server = await h.servePages();
  const browser = await h.launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  const context = await browser.newContext({
    timezoneId: 'UTC',
    locale: 'en-US',
    viewport: { width: 176, height: 224 },
  });
  await context.addInitScript(h.audioProbe);
  const page = await context.newPage();
  const values = [];
  try {
    while (values.length < SAMPLES) {
      const v = await sample(page, server.url);
      if (v !== null) values.push(v);
    }
    if (process.env.TKV_BENCH_VERBOSE) console.log(values.map((v) => v.toFixed(2)).join(' '));
    values.sort((a, b) => a - b);
    console.log(
      `planned tone at the output - close: n=${values.length} p50=${quantile(values, 0.5).toFixed(2)} ms ` +
        `p95=${quantile(values, 0.95).toFixed(2)} ms max=${values[values.length - 1].toFixed(2)} ms ` +
        `min=${values[0].toFixed(2)} ms`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
  return values;
}

run().catch((e) => {
  console.error(e);
  process.exit(1);
});
