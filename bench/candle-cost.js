// SPDX-License-Identifier: MIT
// What a desk of widgets costs over one whole candle, phase by phase, next
// to the same widget page in as many Chromium app windows, in the same run
// on the same private desktop (Xvfb, openbox, xcompmgr, a PulseAudio server
// for the tone):
//   - CPU share of one core of each process tree, sampled every second and
//     booked to the phase of the candle at that moment: calm (more than
//     120 s left), approach (up to the alert), alert (the last 60 s, or half
//     of a shorter candle);
//   - PSS of each tree at the start and at the end, and, with --minutes,
//     every 5 minutes of a longer run of 1-minute candles (bench/soak.js
//     gives the slope of a long run);
//   - whether every widget drew every second of the candle's last minute,
//     read from the pages' own render logs (a second is drawn when the
//     count shown changed in it).
// One full candle is measured from wherever the run starts, so every phase
// is seen once. --widgets takes a list (1,4,8,16: one run each); --mixed
// gives the widgets 5-, 1- and 15-minute candles in turn, docks the second
// one to a chart window, and measures one whole 5-minute candle.
//
//   node bench/candle-cost.js [--tf 1,5] [--widgets 4] [--mixed] [--minutes M] [--no-chromium]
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

const path = require('node:path');
const xs = require('../tests/lib/xsession');
const runs = require('../tests/lib/runs');
const foreign = require('../tests/lib/foreign');
const procstat = require('./lib/procstat');
const desk = require('./lib/desk');

const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : def;
};
const TIMEFRAMES = String(argOf('--tf', '1,5')).split(',').map(Number);
const COUNTS = String(argOf('--widgets', 4)).split(',').map(Number);
const MIXED = process.argv.includes('--mixed');
const MINUTES = Number(argOf('--minutes', 0));
const CHROMIUM = !process.argv.includes('--no-chromium');
const APP_ENV = JSON.parse(argOf('--app-env', '{}'));
const COMPARE = argOf('--compare', null);
const PHASES = ['calm', 'approach', 'alert'];
// The mixed desk's timeframes, widget by widget; its phases are those of
// the 5-minute candle, measured whole.
const MIXED_TF = [5, 1, 15];
const CHART = 'Chart ES 5m';
// Widget 1 of a mixed desk of two or more sits docked to a chart window.
const DOCKED = 1;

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

function storage(count, tf) {
  const ids = desk.ids(count);
  const entries = desk.storage(ids, (i) => (MIXED ? MIXED_TF[i % MIXED_TF.length] : tf));
  if (MIXED && count > DOCKED) {
    Object.assign(entries[`tkv.inst.${ids[DOCKED]}`], { dockCorner: 'br', dockTitle: CHART });
  }
  entries['tkv.debug.renders'] = '1';
  return { ids, entries };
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

const { loadAverage } = procstat;

// PSS of each tree, and of each of the first tree's larger members, to see
// where it grows.
function memoryLine(sides, when) {
  const parts = sides.map((side) => `${side.name} ${procstat.memory(procstat.tree(side.pid)).pssMiB.toFixed(0)} MiB`);
  const members = procstat
    .tree(sides[0].pid)
    .map((pid) => [procstat.processName(pid), procstat.memory([pid]).pssMiB])
    .filter(([, mib]) => mib >= 1)
    .map(([name, mib]) => `${name} ${mib.toFixed(0)}`);
  console.log(`  PSS ${when}: ${parts.join(', ')} (${sides[0].name}: ${members.join(', ')})`);
}

// Seconds each side's widgets drew over the last minute of the candle
// measured, from their render logs.
function renderLine(side, lines, ids, from, to) {
  const seen = desk.renderSeconds(lines, ids, from, to);
  const missed = [...seen.values()].reduce((a, v) => a + v.missed.length, 0);
  const whole = [...seen.values()].filter((v) => v.missed.length === 0).length;
  const worst = [...seen].sort((a, b) => b[1].missed.length - a[1].missed.length)[0];
  console.log(
    `  every second drawn, last ${Math.round((to - from) / 1000)} s: ${side} ${whole} of ${ids.length} widgets, ` +
      `${missed} seconds missed in all` +
      (missed > 0 ? ` (most: ${worst[0]}, ${worst[1].missed.length})` : ''),
  );
}

(async () => {
  const s = await xs.startSession({ ...desk.SCREEN, sound: true });
  const apps = MIXED ? await foreign.start(s) : null;
  try {
    if (apps) await apps.open({ id: 'chart', title: CHART, x: 1500, y: 900, w: 900, h: 480 });
    for (const count of COUNTS) {
      for (const tf of MIXED ? [5] : TIMEFRAMES) {
        const { ids, entries } = storage(count, tf);
        const run = await runs.launch(s, { storage: entries, env: APP_ENV });
        const before = COMPARE
          ? await runs.launch(s, { storage: entries, env: APP_ENV, exe: path.join(COMPARE, 'host', 'tickvane') })
          : null;
        const sides = [];
        let chromium = null;
        const chromiumLines = [];
        try {
          await xs.waitForWindows(s, { name: 'Tickvane', count: before ? 2 * count : count, timeout: 90000 });
          sides.push({ name: 'Tickvane', pid: run.app.pid() || run.app.proc.pid });
          if (before) sides.push({ name: 'Before', pid: before.app.pid() || before.app.proc.pid });
          if (CHROMIUM) {
            chromium = await desk.startChromium(s, entries, ids, { logs: chromiumLines });
            sides.push({ name: 'Chromium', pid: chromium.pid });
          }
          await xs.sleep(3000); // past start-up work
          const what = MIXED ? `mixed ${MIXED_TF.join('/')}-minute candles, one docked,` : `${tf}-minute candles,`;
          console.log(`== ${count} widgets, ${what} one whole ${tf}-minute candle (CPU share of one core)`);
          memoryLine(sides, 'at start');
          console.log(`  load average at start ${loadAverage()}`);
          const t0 = Date.now();
          report(sides, await measure(sides, tf, tf * 60));
          const t1 = Date.now();
          console.log(`  load average at end ${loadAverage()}`);
          memoryLine(sides, 'at end');
          const from = Math.max(t0, t1 - 60000);
          renderLine('Tickvane', run.app.lines, ids, from, t1);
          if (chromium) renderLine('Chromium', chromiumLines, ids, from, t1);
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
    }
  } finally {
    if (apps) await apps.stop();
    await s.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
