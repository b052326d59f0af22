// SPDX-License-Identifier: MIT
// Start-up time and footprint of the real executable on a private Xvfb +
// openbox + xcompmgr desktop:
//   - time from process start to the first painted countdown (the manager
//     window shows drawn pixels, not only the empty mapped window), over
//     several cold starts, with the first page's own marks (navigation
//     start, page received, scripts run, fonts, first frame) on the same
//     clock;
//   - PSS and RSS of the whole process tree (host, web and network
//     processes) and its CPU share over 30 s, with 1 and with 4 widget
//     windows (3 extra timers restored from a seeded store).
//
//   node bench/host-footprint.js [--runs N] [--seconds S] [--one]   (--one: only the 1-widget starts)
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
const COUNTS = process.argv.includes('--one') ? [1] : [1, 4];
const SECONDS = arg('--seconds', 30);

// True once the window shows the widget: any pixel that is not black. The
// capture does not keep the alpha of our transparent windows, so a mapped
// window whose page has not drawn yet reads as all black.
function painted(s, id) {
  try {
    const raw = execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgba:-'], { env: s.env, maxBuffer: 1 << 24 });
    for (let i = 3; i < raw.length; i += 4) if (raw[i - 3] + raw[i - 2] + raw[i - 1] > 0) return true;
  } catch {
    // not mapped yet
  }
  return false;
}

// True once the window is mapped and can be captured, drawn or not.
function mapped(s, id) {
  try {
    return execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgba:-'], { env: s.env, maxBuffer: 1 << 24 }).length > 0;
  } catch {
    return false;
  }
}

// Times from the start of the process to: the first window of ours existing
// (the host is up and has made the manager's view), the manager shown (its
// page has loaded and run its start-up), its first painted pixels, and the
// last of `count` widgets painted.
async function firstPaint(s, count = 1) {
  const t0 = process.hrtime.bigint();
  const t0Epoch = Date.now();
  const since = () => Number(process.hrtime.bigint() - t0) / 1e6;
  const app = xs.startApp(s, xs.TICKVANE, { env: { PATH: process.env.PATH, ...(process.env.TKV_BENCH_ENV ? JSON.parse(process.env.TKV_BENCH_ENV) : {}) } });
  const marks = {};
  const done = new Set();
  while (done.size < count) {
    if (marks.window === undefined && xs.findWindows(s, { onlyVisible: false }).length > 0) marks.window = since();
    const shown = xs.findWindows(s, { name: 'Tickvane' });
    if (marks.shown === undefined && shown.length > 0) marks.shown = since();
    if (marks.mapped === undefined && shown.length > 0 && mapped(s, shown[0])) marks.mapped = since();
    for (const id of shown) {
      if (!done.has(id) && painted(s, id)) {
        done.add(id);
        if (done.size === 1) marks.painted = since();
      }
    }
    if (since() > 30e3) {
      await app.stop();
      throw new Error(`${done.size} of ${count} painted within 30 s`);
    }
  }
  marks.all = since();
  // The pages' own marks (see traceStartup in main.js), on the same clock:
  // the navigation start of the first page (process start, GTK, the web
  // process up and asking for the page), and from there the page received,
  // the scripts run to the first render, fonts ready and the first frame.
  await app.waitForLine(/tkv-startup /, 5000).catch(() => {});
  const pages = app.lines
    .filter((l) => l.includes('tkv-startup '))
    .map((l) => JSON.parse(l.slice(l.indexOf('tkv-startup ') + 12)));
  const main = pages.find((p) => p.inst === 'main');
  if (main) {
    // performance.timeOrigin is taken from the wall clock at the page's
    // navigation start; the frame's own wall-clock reading checks it.
    const nav = Number.isFinite(main.frameWall) ? main.frameWall - main.frame - t0Epoch : main.origin - t0Epoch;
    marks.navigation = nav;
    marks.received = nav + main.responseEnd;
    marks.scripts = nav + main.scripts;
    marks.fonts = nav + main.fonts;
    marks.frame = nav + main.frame;
  }
  return { app, ms: marks.painted, marks };
}

function startupLine(label, samples) {
  const med = (key) => {
    const v = samples.map((m) => m[key]).filter((x) => x !== undefined).sort((a, b) => a - b);
    return v.length ? v[Math.floor(v.length / 2)].toFixed(0) : '—';
  };
  console.log(`${label}, median of ${samples.length} (load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}):`);
  console.log(`  first window ${med('window')} ms, manager shown ${med('shown')} ms, mapped ${med('mapped')} ms, first painted countdown ${med('painted')} ms, all painted ${med('all')} ms (polling adds up to ~60 ms)`);
  console.log(`  first page: navigation start ${med('navigation')} ms (process start, GTK, web process), page received ${med('received')} ms, ` +
    `scripts run to the first render ${med('scripts')} ms, fonts ready ${med('fonts')} ms, first frame ${med('frame')} ms`);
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
    for (const count of COUNTS) {
      const samples = [];
      for (let i = 0; i < RUNS; i++) {
        // A fresh data folder each time, past the first-run setup, with
        // `count` timers to restore.
        fs.rmSync(path.join(s.dirs.data, 'tickvane'), { recursive: true, force: true });
        const registry = ['main', ...Array.from({ length: count - 1 }, (_, k) => `widget-${1765000000001 + k}`)];
        const seed = { 'tkv.onboarded': '1', 'tkv.registry': registry, 'tkv.debug.startup': '1' };
        registry.forEach((id, k) => {
          seed[`tkv.inst.${id}`] = { x: 20 + k * 200, y: 40 };
        });
        webstorage.seed(s.dirs.data, seed);
        const { app, marks } = await firstPaint(s, count);
        samples.push(marks);
        console.log(`  start ${i + 1}: ${Object.entries(marks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
        await app.stop();
        await xs.sleep(500);
      }
      startupLine(`start with ${count} widget(s)`, samples);
    }

    // Each footprint on a fresh data folder.
    const fresh = () => fs.rmSync(path.join(s.dirs.data, 'tickvane'), { recursive: true, force: true });
    fresh();
    webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
    await footprint(s, '1 widget window', 1);
    fresh();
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
