// SPDX-License-Identifier: MIT
// What 4 widgets cost over one whole candle, phase by phase, next to the same
// widget page in Chromium app windows, in the same run on the same private
// desktop (Xvfb, openbox, xcompmgr, a PulseAudio server for the tone):
//   - CPU share of one core of each process tree, sampled every second and
//     booked to the phase of the candle at that moment: calm (more than
//     120 s left), approach (up to the alert), alert (the last 60 s, or half
//     of a shorter candle);
//   - PSS of each tree at the start and at the end, and, with --minutes,
//     every 5 minutes of a longer run of 1-minute candles.
// One full candle is measured from wherever the run starts, so every phase
// is seen once.
//
//   node bench/candle-cost.js [--tf 1,5] [--widgets 4] [--minutes M] [--no-chromium]
//                             [--app-env '{"NAME":"value"}'] [--compare BUILD]
//
// --compare runs the executable of another build (its folder) beside this
// one's in the same run, as "Before", with widgets of its own: a change
// measured against the program it changes, on the same loaded machine.
// --app-env adds variables to Tickvane's environment (the session's is a
// clean one), to measure a setting of the engine beside the same run's
// Chromium: '{"MALLOC_ARENA_MAX":"2"}', say, caps the arenas of the C
// library's malloc, which the web engine allocates from.
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const xs = require('../tests/lib/xsession');
const runs = require('../tests/lib/runs');
const { widgetIds: ids } = require('../tests/lib/webstorage');
const procstat = require('./lib/procstat');

const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : def;
};
const TIMEFRAMES = String(argOf('--tf', '1,5')).split(',').map(Number);
const WIDGETS = Number(argOf('--widgets', 4));
const MINUTES = Number(argOf('--minutes', 0));
const CHROMIUM = !process.argv.includes('--no-chromium');
const APP_ENV = JSON.parse(argOf('--app-env', '{}'));
const COMPARE = argOf('--compare', null);
const PAGES = path.join(xs.REPO, 'pages');
const PHASES = ['calm', 'approach', 'alert'];

// The phase of a midnight-aligned candle of `tf` minutes at local time `date`.
function phaseAt(date, tf) {
  const period = tf * 60;
  const sinceMidnight =
    date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds() + date.getMilliseconds() / 1000;
  const remaining = period - (sinceMidnight % period);
  if (remaining <= Math.min(60, period / 2)) return 'alert';
  if (remaining <= Math.min(120, period)) return 'approach';
  return 'calm';
}

function storage(tf, y = 40) {
  const entries = { 'tkv.onboarded': '1', 'tkv.registry': ids(WIDGETS), 'tkv.global': { sessionMode: 'midnight' } };
  ids(WIDGETS).forEach((id, i) => {
    entries[`tkv.inst.${id}`] = { symbol: 'ES', timeframe: tf, x: 20 + i * 200, y };
  });
  return entries;
}

// The same page in Chromium: one browser, one app window per timer, its
// local storage seeded by a first page of the same (file) origin.
async function startChromium(s, tf) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-chromium-'));
  const seed = path.join(dir, 'seed.html');
  const target = (id) => `file://${PAGES}/index.html?inst=${encodeURIComponent(id)}`;
  fs.writeFileSync(
    seed,
    `<!DOCTYPE html><script>
    const entries = ${JSON.stringify(Object.entries(storage(tf)).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]))};
    localStorage.clear();
    for (const [k, v] of entries) localStorage.setItem(k, v);
    location.replace(${JSON.stringify(target('main'))});
  </script>`,
  );
  const args = (url, i) => [
    `--user-data-dir=${path.join(dir, 'profile')}`,
    '--no-sandbox',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--password-store=basic',
    // The close tone plays as in the program, without a click first.
    '--autoplay-policy=no-user-gesture-required',
    `--window-position=${20 + i * 200},400`,
    '--window-size=176,224',
    `--app=${url}`,
  ];
  const browser = spawn('chromium', args(`file://${seed}`, 0), { env: s.env, stdio: 'ignore' });
  await xs.sleep(4000);
  // Further windows open in the running browser, which then owns them.
  ids(WIDGETS)
    .slice(1)
    .forEach((id, i) => {
      spawn('chromium', args(target(id), i + 1), { env: s.env, stdio: 'ignore' });
    });
  await xs.sleep(3000);
  return {
    pid: browser.pid,
    async stop() {
      browser.kill('SIGTERM');
      await xs.sleep(500);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

function pct(ticks, seconds) {
  return seconds > 0 ? (100 * ticks) / procstat.TICKS_PER_SECOND / seconds : NaN;
}
const fmt = (x) => (Number.isFinite(x) ? x.toFixed(1).padStart(6) : '     —');

// Samples both trees every second for `seconds`, booking each interval to
// the phase at its middle.
async function measure(sides, tf, seconds) {
  const books = sides.map(() => Object.fromEntries(PHASES.map((p) => [p, { ticks: 0, seconds: 0 }])));
  let last = sides.map((side) => procstat.cpuTicks(procstat.tree(side.pid)));
  let lastAt = Date.now();
  const end = lastAt + seconds * 1000;
  while (Date.now() < end) {
    await xs.sleep(1000);
    const now = Date.now();
    const phase = phaseAt(new Date((now + lastAt) / 2), tf);
    sides.forEach((side, i) => {
      const ticks = procstat.cpuTicks(procstat.tree(side.pid));
      books[i][phase].ticks += ticks - last[i];
      books[i][phase].seconds += (now - lastAt) / 1000;
      last[i] = ticks;
    });
    lastAt = now;
  }
  return books;
}

function report(sides, books) {
  console.log(`  ${'phase'.padEnd(10)}${sides.map((s) => s.name.padStart(12)).join('')}   ratio`);
  const rows = [...PHASES, 'candle'];
  for (const phase of rows) {
    const values = books.map((b) => {
      if (phase !== 'candle') return pct(b[phase].ticks, b[phase].seconds);
      const all = PHASES.reduce((a, p) => ({ ticks: a.ticks + b[p].ticks, seconds: a.seconds + b[p].seconds }), {
        ticks: 0,
        seconds: 0,
      });
      return pct(all.ticks, all.seconds);
    });
    const ratio = values.length > 1 && values[1] > 0 ? (values[0] / values[1]).toFixed(2) : '';
    console.log(`  ${phase.padEnd(10)}${values.map((v) => `${fmt(v)} %    `).join('')}${ratio}`);
  }
}

const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The process's name as the kernel keeps it (15 characters at most).
function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// PSS of each tree, and of each of the first tree's larger members, to see
// where it grows.
function memoryLine(sides, when) {
  const parts = sides.map((side) => `${side.name} ${procstat.memory(procstat.tree(side.pid)).pssMiB.toFixed(0)} MiB`);
  const members = procstat
    .tree(sides[0].pid)
    .map((pid) => [processName(pid), procstat.memory([pid]).pssMiB])
    .filter(([, mib]) => mib >= 1)
    .map(([name, mib]) => `${name} ${mib.toFixed(0)}`);
  console.log(`  PSS ${when}: ${parts.join(', ')} (${sides[0].name}: ${members.join(', ')})`);
}

(async () => {
  const s = await xs.startSession({ width: 1280, height: COMPARE ? 1040 : 800, sound: true });
  try {
    for (const tf of TIMEFRAMES) {
      const run = await runs.launch(s, { storage: storage(tf), env: APP_ENV });
      const before = COMPARE
        ? await runs.launch(s, { storage: storage(tf, 700), env: APP_ENV, exe: path.join(COMPARE, 'host', 'tickvane') })
        : null;
      const sides = [];
      let chromium = null;
      try {
        await xs.waitForWindows(s, { name: 'Tickvane', count: before ? 2 * WIDGETS : WIDGETS, timeout: 60000 });
        sides.push({ name: 'Tickvane', pid: run.app.pid() || run.app.proc.pid });
        if (before) sides.push({ name: 'Before', pid: before.app.pid() || before.app.proc.pid });
        if (CHROMIUM) {
          chromium = await startChromium(s, tf);
          sides.push({ name: 'Chromium', pid: chromium.pid });
        }
        await xs.sleep(3000); // past start-up work
        console.log(`== ${WIDGETS} widgets, ${tf}-minute candles, one whole candle (CPU share of one core)`);
        memoryLine(sides, 'at start');
        console.log(`  load average at start ${loadAverage()}`);
        report(sides, await measure(sides, tf, tf * 60));
        console.log(`  load average at end ${loadAverage()}`);
        memoryLine(sides, 'at end');
        if (MINUTES > 0 && tf === 1) {
          console.log(`== PSS every 5 minutes over ${MINUTES} minutes of 1-minute candles`);
          for (let m = 5; m <= MINUTES; m += 5) {
            await xs.sleep(5 * 60 * 1000);
            memoryLine(sides, `at ${m} min`);
          }
        }
      } finally {
        if (chromium) await chromium.stop();
        if (before) await before.stop();
        await run.stop();
      }
    }
  } finally {
    await s.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
