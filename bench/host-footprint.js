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
//   node bench/host-footprint.js --beside-chromium [--runs N]
// --beside-chromium times one widget's start, cold (fresh data folder) and
// warm (the same folder again), beside the same page in a Chromium app
// window, cold (a fresh copy of a seeded profile, no caches) and warm, in
// turn in the same run; only these.
//
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { execFileSync, spawn } = require('node:child_process');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');
const {
  statFields,
  tree,
  cpuTicks,
  memory,
  processName,
  loadAverage,
  TICKS_PER_SECOND: TICKS,
} = require('./lib/procstat');
const desk = require('./lib/desk');

const arg = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const RUNS = arg('--runs', 5);
const BESIDE = process.argv.includes('--beside-chromium');
const COUNTS = process.argv.includes('--one') || BESIDE ? [1] : [1, 4];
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
    // Chromium's log wraps the console text in quotes and adds its source.
    const p = JSON.parse(l.slice(l.indexOf('tkv-startup ') + 12, l.lastIndexOf('}') + 1));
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
      // Beside Chromium, by the measure its window takes.
      if (!done.has(id) && (BESIDE ? colours(s, id) >= PAINTED_COLOURS : painted(s, id))) {
        done.add(id);
        if (done.size === 1) marks.painted = since();
      }
    }
    // The processes, while they live: the host and the engine's children.
    const host = app.pid();
    if (host && procs.host === undefined) procs.host = processStartEpoch(host);
    if (host && (procs.network === undefined || procs.web === undefined)) {
      for (const pid of tree(host)) {
        const comm = processName(pid);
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
  for (const key of ['host', 'instance', 'gtk', 'folders', 'web-context', 'tray'])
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
  console.log(`${label}, median of ${samples.length} (load average ${loadAverage()}), ms after the spawn:`);
  console.log(
    `  seen from outside: first window ${med('window')}, manager shown ${med('shown')}, mapped ${med('mapped')}, first painted countdown ${med('painted')}, all ${count} painted ${med('all')} (polling adds up to ~60 ms); ` +
      `the last page's first frame by its own clock ${med('pages all framed')}`,
  );
  console.log(
    `  host process: exec ${med('proc host')} (dbus-run-session before it), main() ${med('host host')} (libraries loaded), ` +
      `instance claimed on the bus ${med('host instance')}, GTK up ${med('host gtk')}, data folders ready ${med('host folders')}, ` +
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

// ---- Beside Chromium: the same page in a Chromium app window ----

// The visible Chromium windows showing the widget page (its title).
const chromiumWindows = (s) =>
  (xs.tryX(s, 'xdotool', 'search', '--onlyvisible', '--class', 'chromium') || '')
    .split('\n')
    .filter(Boolean)
    .filter((id) => xs.tryX(s, 'xdotool', 'getwindowname', id).trim() === 'Tickvane');

// How many colours a window shows (up to `enough`): a browser window shows
// its plain background before the page draws, the countdown's antialiased
// digits bring dozens.
function colours(s, id, enough = 64) {
  try {
    const raw = execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgb:-'], {
      env: s.env,
      maxBuffer: 1 << 24,
    });
    const seen = new Set();
    for (let i = 0; i + 2 < raw.length && seen.size < enough; i += 3)
      seen.add((raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]);
    return seen.size;
  } catch {
    return 0;
  }
}

const CHROMIUM_FLAGS = [
  ...desk.CHROMIUM_FLAGS,
  '--enable-logging=stderr',
  '--v=0',
  '--window-position=20,40',
  '--window-size=176,224',
];
const PAGE = `file://${path.join(xs.REPO, 'pages', 'index.html')}?inst=main`;

// A Chromium profile whose local storage (the page's file origin) holds
// the same records as the program's store: past the first-run setup, the
// start-up marks on. Made once by a page that seeds it and goes on to the
// widget, then left by the browser.
async function chromiumProfile(s) {
  const dir = fs.mkdtempSync(path.join(s.root, 'chromium-template-'));
  const seed = path.join(dir, 'seed.html');
  const entries = [
    ['tkv.onboarded', '1'],
    ['tkv.registry', JSON.stringify(['main'])],
    ['tkv.inst.main', JSON.stringify({ x: 20, y: 40 })],
    ['tkv.debug.startup', '1'],
  ];
  fs.writeFileSync(
    seed,
    `<!DOCTYPE html><script>localStorage.clear();
    for (const [k, v] of ${JSON.stringify(entries)}) localStorage.setItem(k, v);
    location.replace(${JSON.stringify(PAGE)});</script>`,
  );
  const profile = path.join(dir, 'profile');
  const proc = spawn('chromium', [...CHROMIUM_FLAGS, `--user-data-dir=${profile}`, `--app=file://${seed}`], {
    env: s.env,
    stdio: 'ignore',
  });
  await xs.waitFor(() => chromiumWindows(s).length > 0, { timeout: 30000, what: 'the seeding window' });
  await xs.sleep(3000);
  await stopChild(proc);
  return profile;
}

async function stopChild(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  await Promise.race([exited, xs.sleep(10000)]);
}

// A copy of the seeded profile without the browser's caches: what a first
// start of the page finds.
function coldProfile(s, template) {
  const dir = path.join(fs.mkdtempSync(path.join(s.root, 'chromium-')), 'profile');
  fs.cpSync(template, dir, { recursive: true });
  // The caches go, and the lock of the browser that made the profile.
  const gone = ['Default/Cache', 'Default/Code Cache', 'Default/GPUCache', 'GrShaderCache', 'ShaderCache'];
  for (const name of [...gone, 'SingletonLock', 'SingletonSocket', 'SingletonCookie'])
    fs.rmSync(path.join(dir, name), { recursive: true, force: true });
  return dir;
}

// From the spawn of Chromium to its app window shown, its countdown painted
// (more than a plain background), and the page's own marks on that clock.
async function chromiumFirstPaint(s, profile) {
  const t0 = process.hrtime.bigint();
  const t0Epoch = Date.now();
  const since = () => Number(process.hrtime.bigint() - t0) / 1e6;
  const lines = [];
  const proc = spawn('chromium', [...CHROMIUM_FLAGS, `--user-data-dir=${profile}`, `--app=${PAGE}`], {
    env: s.env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  readline.createInterface({ input: proc.stderr }).on('line', (l) => lines.push(l));
  const marks = {};
  while (marks.painted === undefined) {
    const [id] = chromiumWindows(s);
    if (id && marks.shown === undefined) marks.shown = since();
    if (id && colours(s, id) >= PAINTED_COLOURS) marks.painted = since();
    if (since() > 30e3) break;
  }
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline && !pageMarks(lines, t0Epoch).main) await xs.sleep(50);
  const page = pageMarks(lines, t0Epoch).main;
  if (page) for (const [what, v] of Object.entries(page)) marks[`page ${what}`] = v;
  await stopChild(proc);
  return marks;
}

// A countdown drawn: this many colours in its window (a plain background,
// or the program's transparent window before its page draws, shows one).
const PAINTED_COLOURS = 24;

// Tickvane and Chromium started in turn, each cold (a fresh data folder or
// profile holding only the seeded records) and warm (the same again), with
// one widget.
async function besideChromium(s) {
  const template = await chromiumProfile(s);
  const rows = new Map(['Tickvane cold', 'Tickvane warm', 'Chromium cold', 'Chromium warm'].map((k) => [k, []]));
  const tickvane = async (label) => {
    const { app, marks } = await firstPaint(s, 1);
    rows.get(label).push(marks);
    await app.stop();
    await xs.sleep(500);
  };
  for (let i = 0; i < RUNS; i++) {
    fs.rmSync(path.join(s.dirs.data, 'tickvane'), { recursive: true, force: true });
    webstorage.seed(s.dirs.data, {
      'tkv.onboarded': '1',
      'tkv.registry': ['main'],
      'tkv.inst.main': { x: 20, y: 40 },
      'tkv.debug.startup': '1',
    });
    await tickvane('Tickvane cold');
    await tickvane('Tickvane warm');
    const profile = coldProfile(s, template);
    rows.get('Chromium cold').push(await chromiumFirstPaint(s, profile));
    await xs.sleep(500);
    rows.get('Chromium warm').push(await chromiumFirstPaint(s, profile));
    await xs.sleep(500);
    fs.rmSync(path.dirname(profile), { recursive: true, force: true });
    console.log(`  round ${i + 1} of ${RUNS} done`);
  }
  const med = (samples, key) => {
    const v = samples
      .map((m) => m[key])
      .filter((x) => x !== undefined)
      .sort((a, b) => a - b);
    return v.length ? v[Math.floor(v.length / 2)].toFixed(0).padStart(6) : '     —';
  };
  console.log(
    `== start-up beside Chromium, 1 widget, median of ${RUNS} (load average ${loadAverage()}), ms after the spawn`,
  );
  console.log(`  ${''.padEnd(15)} window shown  page navigation  scripts run  first frame  countdown painted`);
  for (const [label, samples] of rows) {
    console.log(
      `  ${label.padEnd(15)} ${med(samples, 'shown')}        ${med(samples, 'page navigation')}           ${med(samples, 'page scripts')}       ${med(samples, 'page frame')}       ${med(samples, 'painted')}`,
    );
  }
  startupLine('Tickvane cold, step by step', rows.get('Tickvane cold'), 1);
  startupLine('Tickvane warm, step by step', rows.get('Tickvane warm'), 1);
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
    if (BESIDE) {
      await besideChromium(s);
      return;
    }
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
