// SPDX-License-Identifier: MIT
// Start-up time and footprint of the real executable on a private Xvfb +
// openbox + xcompmgr desktop:
//   - time from process start to the first painted countdown (the manager
//     window shows drawn pixels, not only the empty mapped window) and to
//     all of 4 restored widgets painted, over several cold starts, broken
//     down on the same clock by the host's own marks (G_MESSAGES_DEBUG=
//     tickvane: libraries loaded, GTK, web context, page load started,
//     window shown and mapped), the start of the web engine's network and
//     web processes, and each page's own marks (navigation start, page
//     received, scripts run, fonts, first frame);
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
const { statFields, tree, cpuTicks, memory, TICKS_PER_SECOND: TICKS } = require('./lib/procstat');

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
    const raw = execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgba:-'], {
      env: s.env,
      maxBuffer: 1 << 24,
    });
    for (let i = 3; i < raw.length; i += 4) if (raw[i - 3] + raw[i - 2] + raw[i - 1] > 0) return true;
  } catch {
    // not mapped yet
  }
  return false;
}

// True once the window is mapped and can be captured, drawn or not.
function mapped(s, id) {
  try {
    return (
      execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgba:-'], { env: s.env, maxBuffer: 1 << 24 })
        .length > 0
    );
  } catch {
    return false;
  }
}

// Epoch milliseconds at which process `pid` started (10 ms steps: the
// kernel counts in clock ticks since boot).
function processStartEpoch(pid) {
  try {
    const ticks = Number(statFields(pid)[19]);
    const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    return Date.now() - uptime * 1000 + (ticks / TICKS) * 1000;
  } catch {
    return undefined;
  }
}

function commOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// The host's start-up marks (G_MESSAGES_DEBUG=tickvane): "startup <what>
// [<window>] <epoch ms>", first of each kind, on the bench's clock.
function hostMarks(lines, t0Epoch) {
  const marks = {};
  for (const line of lines) {
    const m = /tickvane-DEBUG: \S+ startup (\S+)(?: (\S+))? (\d+(?:\.\d+)?)$/.exec(line);
    if (!m) continue;
    const key = m[2] ? `${m[1]} ${m[2]}` : m[1];
    if (marks[key] === undefined) marks[key] = Number(m[3]) - t0Epoch;
  }
  return marks;
}

// The pages' own marks (see startup_trace.js) by instance, on the
// bench's clock: navigation start (performance.timeOrigin, taken from the
// wall clock when the page's navigation began; the frame's own wall-clock
// reading checks it), page received, scripts run to the first render,
// fonts ready, first frame.
function pageMarks(lines, t0Epoch) {
  const out = {};
  for (const l of lines) {
    if (!l.includes('tkv-startup ')) continue;
    const p = JSON.parse(l.slice(l.indexOf('tkv-startup ') + 12));
    const nav = Number.isFinite(p.frameWall) ? p.frameWall - p.frame - t0Epoch : p.origin - t0Epoch;
    out[p.inst] = {
      navigation: nav,
      received: nav + p.responseEnd,
      scripts: nav + p.scripts,
      fonts: nav + p.fonts,
      frame: nav + p.frame,
    };
  }
  return out;
}

// Times from the spawn of the program (under dbus-run-session, as every
// test starts it) to: the first window of ours existing, the manager shown,
// mapped and painted (drawn pixels, not only the empty mapped window), the
// last of `count` widgets painted; with the host's, the web engine's
// processes' and the pages' own marks on the same clock.
async function firstPaint(s, count = 1) {
  const t0 = process.hrtime.bigint();
  const t0Epoch = Date.now();
  const since = () => Number(process.hrtime.bigint() - t0) / 1e6;
  const app = xs.startApp(s, xs.TICKVANE, {
    env: {
      PATH: process.env.PATH,
      G_MESSAGES_DEBUG: 'tickvane',
      ...(process.env.TKV_BENCH_ENV ? JSON.parse(process.env.TKV_BENCH_ENV) : {}),
    },
  });
  const marks = {};
  const done = new Set();
  const procs = {};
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
    // The processes, while they live: the host and the engine's children.
    const host = app.pid();
    if (host && procs.host === undefined) procs.host = processStartEpoch(host);
    if (host && (procs.network === undefined || procs.web === undefined)) {
      for (const pid of tree(host)) {
        const comm = commOf(pid);
        if (comm.startsWith('WebKitNetwork') && procs.network === undefined) procs.network = processStartEpoch(pid);
        if (comm.startsWith('WebKitWebProc') && procs.web === undefined) procs.web = processStartEpoch(pid);
      }
    }
    if (since() > 30e3) {
      await app.stop();
      throw new Error(`${done.size} of ${count} painted within 30 s`);
    }
  }
  marks.all = since();
  for (const [k, v] of Object.entries(procs)) if (v !== undefined) marks[`proc ${k}`] = v - t0Epoch;
  const ids = webstorage.widgetIds(count);
  // Every page's marks: the line comes once its first frame is drawn.
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline && Object.keys(pageMarks(app.lines, t0Epoch)).length < count) await xs.sleep(50);
  const pages = pageMarks(app.lines, t0Epoch);
  const hostSide = hostMarks(app.lines, t0Epoch);
  for (const key of ['host', 'gtk', 'web-context', 'tray'])
    if (hostSide[key] !== undefined) marks[`host ${key}`] = hostSide[key];
  ids.forEach((id, k) => {
    const tag = k === 0 ? '' : ` w${k}`;
    for (const what of ['load-started', 'window-shown', 'window-mapped', 'page-committed']) {
      if (hostSide[`${what} ${id}`] !== undefined) marks[`host ${what}${tag}`] = hostSide[`${what} ${id}`];
    }
    if (pages[id]) for (const [what, v] of Object.entries(pages[id])) marks[`page ${what}${tag}`] = v;
  });
  // The last page's first frame by the pages' own clocks: the capture may
  // take a window's undrawn contents for paint, the page's mark cannot.
  const frames = ids.map((id) => pages[id] && pages[id].frame).filter((v) => v !== undefined);
  if (frames.length === count) marks['pages all framed'] = Math.max(...frames);
  // The first request of the widget page's markup reaching the host.
  if (hostSide['served /index.html'] !== undefined) marks['host served index'] = hostSide['served /index.html'];
  return { app, ms: marks.painted, marks };
}

function startupLine(label, samples, count) {
  const med = (key) => {
    const v = samples
      .map((m) => m[key])
      .filter((x) => x !== undefined)
      .sort((a, b) => a - b);
    return v.length ? v[Math.floor(v.length / 2)].toFixed(0) : '—';
  };
  console.log(
    `${label}, median of ${samples.length} (load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}), ms after the spawn:`,
  );
  console.log(
    `  seen from outside: first window ${med('window')}, manager shown ${med('shown')}, mapped ${med('mapped')}, first painted countdown ${med('painted')}, all ${count} painted ${med('all')} (polling adds up to ~60 ms); ` +
      `the last page's first frame by its own clock ${med('pages all framed')}`,
  );
  console.log(
    `  host process: exec ${med('proc host')} (dbus-run-session before it), main() ${med('host host')} (libraries loaded), GTK up ${med('host gtk')}, ` +
      `web context ${med('host web-context')}, manager page load started ${med('host load-started')}, window shown ${med('host window-shown')}, ` +
      `tray ${med('host tray')}, window mapped ${med('host window-mapped')}`,
  );
  console.log(
    `  web engine: network process exec ${med('proc network')}, web process exec ${med('proc web')}, ` +
      `first page requested from the host ${med('host served index')}, committed ${med('host page-committed')}`,
  );
  console.log(
    `  first page: navigation start ${med('page navigation')}, received ${med('page received')}, ` +
      `scripts run to the first render ${med('page scripts')}, fonts ready ${med('page fonts')}, first frame ${med('page frame')}`,
  );
  for (let k = 1; k < count; k++) {
    console.log(
      `  widget ${k}: load started ${med(`host load-started w${k}`)}, navigation start ${med(`page navigation w${k}`)}, ` +
        `received ${med(`page received w${k}`)}, scripts ${med(`page scripts w${k}`)}, first frame ${med(`page frame w${k}`)}`,
    );
  }
}

async function footprint(s, label, windows) {
  const app = xs.startApp(s, xs.TICKVANE, {
    env: { PATH: process.env.PATH, ...(process.env.TKV_BENCH_ENV ? JSON.parse(process.env.TKV_BENCH_ENV) : {}) },
  });
  await xs.waitForWindows(s, { name: 'Tickvane', count: windows, timeout: 30000 }).catch(() => {});
  await xs.sleep(5000); // settle: pages loaded, first clock sync over
  const host = app.pid();
  const pids = tree(host);
  const c0 = cpuTicks(pids);
  const t0 = Date.now();
  await xs.sleep(SECONDS * 1000);
  const pidsNow = tree(host);
  const cpu = (cpuTicks(pidsNow) - c0) / TICKS / ((Date.now() - t0) / 1000);
  const m = memory(pidsNow);
  const shown = xs.findWindows(s, { name: 'Tickvane' }).length;
  console.log(
    `${label}: ${shown} window(s), ${pidsNow.length} processes, PSS ${m.pssMiB.toFixed(1)} MiB, RSS ${m.rssMiB.toFixed(1)} MiB, CPU ${(cpu * 100).toFixed(2)} % of one core over ${SECONDS} s`,
  );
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
        const registry = webstorage.widgetIds(count);
        const seed = { 'tkv.onboarded': '1', 'tkv.registry': registry, 'tkv.debug.startup': '1' };
        registry.forEach((id, k) => {
          seed[`tkv.inst.${id}`] = { x: 20 + k * 200, y: 40 };
        });
        webstorage.seed(s.dirs.data, seed);
        const { app, marks } = await firstPaint(s, count);
        samples.push(marks);
        console.log(
          `  start ${i + 1}: ${Object.entries(marks)
            .map(([k, v]) => `${k} ${v.toFixed(0)}`)
            .join(', ')}`,
        );
        await app.stop();
        await xs.sleep(500);
      }
      startupLine(`start with ${count} widget(s)`, samples, count);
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
