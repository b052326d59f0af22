// SPDX-License-Identifier: MIT
// Start-up time and footprint of the real executable on a private Xvfb +
// openbox + xcompmgr desktop:
//   - time from process start to the first painted page (the manager window
//     shows non-transparent pixels), over several cold starts;
//   - PSS and RSS of the whole process tree (host, web and network
//     processes) and its CPU share over 30 s, with 1 and with 4 widget
//     windows (3 extra timers restored from a seeded store).
//
//   node bench/host-footprint.js [--runs N] [--seconds S]
//
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');
const { tree, cpuTicks, memory, TICKS_PER_SECOND: TICKS } = require('./lib/procstat');

const arg = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const RUNS = arg('--runs', 5);
const SECONDS = arg('--seconds', 30);

// True once the window shows something other than fully transparent pixels.
function painted(s, id) {
  try {
    const raw = execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgba:-'], { env: s.env, maxBuffer: 1 << 24 });
    for (let i = 3; i < raw.length; i += 4) if (raw[i] !== 0) return true;
  } catch {
    // not mapped yet
  }
  return false;
}

async function firstPaint(s) {
  const t0 = process.hrtime.bigint();
  const app = xs.startApp(s, xs.TICKVANE, { env: { PATH: process.env.PATH, ...(process.env.TKV_BENCH_ENV ? JSON.parse(process.env.TKV_BENCH_ENV) : {}) } });
  let id = null;
  for (;;) {
    if (!id) id = xs.findWindows(s, { name: 'Tickvane' })[0] || null;
    if (id && painted(s, id)) break;
    if (Number(process.hrtime.bigint() - t0) > 30e9) throw new Error('no paint within 30 s');
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  return { app, ms };
}

async function footprint(s, label, windows) {
  const app = xs.startApp(s, xs.TICKVANE, { env: { PATH: process.env.PATH, ...(process.env.TKV_BENCH_ENV ? JSON.parse(process.env.TKV_BENCH_ENV) : {}) } });
  await xs.waitForWindows(s, { name: 'Tickvane', count: windows, timeout: 30000 }).catch(() => {});
  await xs.sleep(5000); // settle: pages loaded, first clock sync over
  const host = app.pid();
  const pids = tree(host);
  const c0 = cpuTicks(pids);
  const t0 = Date.now();
  await xs.sleep(SECONDS * 1000);
  const pidsNow = tree(host);
  const cpu = ((cpuTicks(pidsNow) - c0) / TICKS) / ((Date.now() - t0) / 1000);
  const m = memory(pidsNow);
  const shown = xs.findWindows(s, { name: 'Tickvane' }).length;
  console.log(`${label}: ${shown} window(s), ${pidsNow.length} processes, PSS ${m.pssMiB.toFixed(1)} MiB, RSS ${m.rssMiB.toFixed(1)} MiB, CPU ${(cpu * 100).toFixed(2)} % of one core over ${SECONDS} s`);
  await app.stop();
  return shown;
}

(async () => {
  const s = await xs.startSession();
  try {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      // A fresh data folder each time, past the first-run setup.
      fs.rmSync(path.join(s.dirs.data, 'tickvane'), { recursive: true, force: true });
      webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
      const { app, ms } = await firstPaint(s);
      times.push(ms);
      await app.stop();
      await xs.sleep(500);
    }
    times.sort((a, b) => a - b);
    console.log(`start to first painted page over ${RUNS} starts: min ${times[0].toFixed(0)} ms, median ${times[Math.floor(RUNS / 2)].toFixed(0)} ms, max ${times[RUNS - 1].toFixed(0)} ms (polling adds up to ~60 ms)`);

    webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
    await footprint(s, '1 widget window', 1);
    const now = Date.now();
    webstorage.seed(s.dirs.data, {
      'tkv.onboarded': '1',
      'tkv.registry': ['main', `widget-${now}`, `widget-${now + 1}`, `widget-${now + 2}`],
    });
    await footprint(s, '4 widget windows', 4);
  } finally {
    await s.stop();
  }
})();
