// SPDX-License-Identifier: MIT
// Memory over a long run: the real executable with a desk of widgets on
// 1-minute candles (the worst case: half of each minute in alert, a tone at
// every close) on a private Xvfb + openbox + xcompmgr desktop with a
// PulseAudio server, its PSS, private and anonymous memory read per process every few minutes, and after
// the warm-up the growth per hour of the whole tree (least squares over the
// readings past --warmup) and the largest reading. With --chromium, the same
// page in as many Chromium app windows runs beside it in the same run.
//
//   node bench/soak.js [--minutes 120] [--every 5] [--warmup 15] [--widgets 4] [--tf 1]
//                      [--muted] [--chromium] [--chromium-flags '--flag ...'] [--app-env '{"NAME":"value"}'] [--app-log FILE]
//                      [--record '{"field":value}'] [--storage '{"key":"value"}']
//
// --record adds fields to every widget's record ('{"alertThreshold":0}': no
// alert); --storage adds stored keys ('{"tkv.debug.renders":"1"}').
// --app-log writes the program's output (the page console, and whatever the
// engine logs under --app-env, '{"JSC_logGC":"1"}' say) to FILE.
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const fs = require('node:fs');
const xs = require('../tests/lib/xsession');
const runs = require('../tests/lib/runs');
const procstat = require('./lib/procstat');
const desk = require('./lib/desk');

const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : def;
};
const MINUTES = Number(argOf('--minutes', 120));
const EVERY = Number(argOf('--every', 5));
const WARMUP = Number(argOf('--warmup', 15));
const WIDGETS = Number(argOf('--widgets', 4));
const TF = Number(argOf('--tf', 1));
const CHROMIUM = process.argv.includes('--chromium');
const CHROMIUM_FLAGS = String(argOf('--chromium-flags', '')).split(' ').filter(Boolean);
const APP_ENV = JSON.parse(argOf('--app-env', '{}'));
const APP_LOG = argOf('--app-log', '');
// Every widget muted: no audio context is ever made.
const MUTED = process.argv.includes('--muted');
const RECORD = JSON.parse(argOf('--record', '{}'));
const STORAGE = JSON.parse(argOf('--storage', '{}'));

// Least-squares slope of `points` ([minutes, MiB]) in MiB per hour.
function slopePerHour(points) {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = points.reduce((a, [x]) => a + x, 0) / n;
  const my = points.reduce((a, [, y]) => a + y, 0) / n;
  let num = 0;
  let den = 0;
  for (const [x, y] of points) {
    num += (x - mx) * (y - my);
    den += (x - mx) ** 2;
  }
  return den > 0 ? (60 * num) / den : NaN;
}

// PSS splits each shared page among every process that maps it, other
// programs' web processes on the machine included. Private memory (pages
// only this process maps) moves with them too: a library's pages turn
// private when the last other program mapping them ends. Anonymous memory
// (heaps, stacks, the script engine's code) is the program's own, whatever
// else runs.
const KEYS = Object.freeze(['pss', 'own', 'anon']);
const LABELS = Object.freeze({ pss: 'PSS    ', own: 'private', anon: 'anon   ' });
const memOf = (pids) => {
  const m = procstat.memory(pids);
  return { pss: m.pssMiB, own: m.privateMiB, anon: m.anonMiB };
};

// Each side's tree and, for the first side, its members by name.
function reading(sides, minutes) {
  const row = { minutes, trees: [], members: new Map() };
  for (const side of sides) row.trees.push(memOf(procstat.tree(side.pid)));
  for (const pid of procstat.tree(sides[0].pid)) {
    const m = memOf([pid]);
    if (m.pss >= 1) row.members.set(procstat.processName(pid), m);
  }
  return row;
}

function printRow(sides, row) {
  const both = (m) => KEYS.map((key) => m[key].toFixed(1)).join('/');
  const trees = sides.map((s, i) => `${s.name} ${both(row.trees[i])}`).join(', ');
  const members = [...row.members].map(([n, m]) => `${n} ${both(m)}`).join(', ');
  const clock = new Date().toISOString().slice(11, 19);
  console.log(`  ${String(row.minutes).padStart(4)} min ${clock}  ${trees} MiB  (${sides[0].name}: ${members})`);
}

function summary(sides, rows) {
  const late = rows.filter((r) => r.minutes >= WARMUP);
  console.log(
    `== after ${rows.at(-1).minutes} min; slope over the readings from ${WARMUP} min (${late.length} of them)`,
  );
  for (const key of KEYS) {
    sides.forEach((side, i) => {
      const slope = slopePerHour(late.map((r) => [r.minutes, r.trees[i][key]]));
      const max = Math.max(...rows.map((r) => r.trees[i][key]));
      const first = late.length > 0 ? late[0].trees[i][key] : NaN;
      console.log(
        `  ${side.name.padEnd(9)} ${LABELS[key]} tree: ${slope.toFixed(2)} MiB/h, ` +
          `max ${max.toFixed(1)} MiB, ${first.toFixed(1)} at ${late[0]?.minutes} min, ` +
          `${rows.at(-1).trees[i][key].toFixed(1)} at the end`,
      );
    });
  }
  for (const name of rows.at(-1).members.keys()) {
    const slopes = KEYS.map((key) =>
      slopePerHour(late.filter((r) => r.members.has(name)).map((r) => [r.minutes, r.members.get(name)[key]])),
    );
    console.log(
      `  ${(sides[0].name + ' ' + name).padEnd(26)} PSS ${slopes[0].toFixed(2)}, private ${slopes[1].toFixed(2)}, ` +
        `anon ${slopes[2].toFixed(2)} MiB/h`,
    );
  }
}

(async () => {
  const s = await xs.startSession({ ...desk.SCREEN, sound: true });
  const ids = desk.ids(WIDGETS);
  const storage = desk.storage(ids, () => TF);
  for (const id of ids) Object.assign(storage[`tkv.inst.${id}`], RECORD, MUTED ? { muted: true } : {});
  Object.assign(storage, STORAGE);
  const run = await runs.launch(s, { storage, env: APP_ENV });
  let chromium = null;
  let log = null;
  try {
    if (APP_LOG) {
      log = fs.createWriteStream(APP_LOG);
      let written = 0;
      setInterval(() => {
        const lines = run.app.lines;
        for (; written < lines.length; written++) log.write(`${lines[written]}\n`);
        // The launcher keeps every line; the log has them now.
        lines.length = 0;
        written = 0;
      }, 2000).unref();
    }
    await xs.waitForWindows(s, { name: 'Tickvane', count: WIDGETS, timeout: 60000 });
    const sides = [{ name: 'Tickvane', pid: run.app.pid() || run.app.proc.pid }];
    if (CHROMIUM) {
      chromium = await desk.startChromium(s, storage, ids, { extra: CHROMIUM_FLAGS });
      sides.push({ name: 'Chromium', pid: chromium.pid });
    }
    console.log(
      `== ${WIDGETS} widgets on ${TF}-minute candles for ${MINUTES} min, PSS every ${EVERY} min ` +
        `(load average ${procstat.loadAverage()})`,
    );
    const start = Date.now();
    const rows = [];
    for (let m = 0; m <= MINUTES; m += EVERY) {
      const due = start + m * 60000;
      if (due > Date.now()) await xs.sleep(due - Date.now());
      rows.push(reading(sides, m));
      printRow(sides, rows.at(-1));
      if (m >= WARMUP + 2 * EVERY && m % 30 === 0) summary(sides, rows);
    }
    summary(sides, rows);
  } finally {
    if (chromium) await chromium.stop();
    await run.stop();
    if (log) log.end();
    await s.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
