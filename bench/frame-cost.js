// SPDX-License-Identifier: MIT
// Every frame accounted for: per widget and per phase of the candle, the
// frames per second its web view paints and those the host paints (the
// alert border and the count's blink above the page; "direct": of those, the
// changes drawn straight onto the window without a GTK frame), and the CPU
// of the whole process tree per frame, with the alert's border and blink
// drawn by the host and, in the same run, by the page itself (as outside
// the host). On a private Xvfb + openbox +
// xcompmgr desktop with a PulseAudio server (the close tone's audio
// counts), with the test build of the host (its pages carry the test
// agent, through which the border and blink are handed to the page).
//
//   node bench/frame-cost.js [--tf 1] [--widgets 1,4] [--candles 1] [--modes host,page] [--seconds S]
//                            [--presenters direct,gtk] [--rounds N]
//
// --seconds measures S seconds per mode in place of whole candles (with
// --tf 60, a stretch of calm). --presenters starts the program once for
// each way of putting the host's steps on screen (TKV_ALERT_PRESENTER:
// "direct", the default, draws them straight onto the X11 window; "gtk" in
// a GTK frame of their region), --rounds N times over in turn.
//
// Phases: calm (more than 120 s left), approach (up to the alert), alert (the
// last 60 s, or half of a shorter candle). The host writes its counts with
// G_MESSAGES_DEBUG=tickvane-frames (host/frame_trace.h). Prints figures;
// asserts nothing. CPU figures are shares of one core; on a shared machine
// compare the two modes of one run, not runs.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');
const procstat = require('./lib/procstat');
const { startControl } = require('../tests/host/control');

const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : def;
};
const TF = Number(argOf('--tf', 1));
const COUNTS = String(argOf('--widgets', '1,4')).split(',').map(Number);
const CANDLES = Number(argOf('--candles', 1));
const MODES = String(argOf('--modes', 'host,page')).split(',');
const SECONDS = Number(argOf('--seconds', 0));
const PRESENTERS = String(argOf('--presenters', '')).split(',').filter(Boolean);
const ROUNDS = Number(argOf('--rounds', 1));
const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const PHASES = ['calm', 'approach', 'alert'];

function phaseAt(date, tf) {
  const period = tf * 60;
  const since = date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds() + date.getMilliseconds() / 1000;
  const remaining = period - (since % period);
  if (remaining <= Math.min(60, period / 2)) return 'alert';
  if (remaining <= Math.min(120, period)) return 'approach';
  return 'calm';
}

async function start(s, n, presenter) {
  const data = fs.mkdtempSync(path.join(s.root, 'data-'));
  const entries = {
    'tkv.onboarded': '1',
    'tkv.registry': webstorage.widgetIds(n),
    'tkv.global': { sessionMode: 'midnight' },
  };
  webstorage.widgetIds(n).forEach((id, i) => {
    entries[`tkv.inst.${id}`] = { symbol: 'ES', timeframe: TF, x: 20 + (i % 4) * 300, y: 40 + Math.floor(i / 4) * 260 };
  });
  webstorage.seed(data, entries);
  const ctl = await startControl();
  const app = xs.startApp(s, HOSTED, {
    env: {
      TKV_HARNESS_PORT: String(ctl.port),
      XDG_DATA_HOME: data,
      G_MESSAGES_DEBUG: 'tickvane-frames',
      ...(presenter ? { TKV_ALERT_PRESENTER: presenter } : {}),
    },
  });
  // The latest counts of each window: label -> {web, host, direct}, read from the
  // program's output lines as they come.
  const counts = new Map();
  let read = 0;
  const latest = () => {
    for (; read < app.lines.length; read++) {
      const m = /frames (\S+) \d+ web (\d+) host (\d+) direct (\d+)/.exec(app.lines[read]);
      if (m) counts.set(m[1], { web: Number(m[2]), host: Number(m[3]), direct: Number(m[4]) });
    }
    return counts;
  };
  for (const id of webstorage.widgetIds(n)) {
    await xs.waitFor(async () => (await ctl.run(id, 'return TKV.INST').catch(() => null)) === id, {
      timeout: 60000,
      what: id,
    });
  }
  return {
    app,
    get counts() {
      return latest();
    },
    run: (id, code) => ctl.run(id, code),
    async stop() {
      await app.stop();
      await ctl.close();
    },
  };
}

const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—').padStart(8);

// Samples once a second for `seconds`, booking each second to its phase.
async function measure(p, ids, seconds) {
  const pid = p.app.pid();
  const book = Object.fromEntries(
    PHASES.map((ph) => [
      ph,
      {
        seconds: 0,
        ticks: 0,
        byName: new Map(),
        frames: Object.fromEntries(ids.map((id) => [id, { web: 0, host: 0, direct: 0 }])),
      },
    ]),
  );
  const total = (byName) => [...byName.values()].reduce((a, b) => a + b, 0);
  let lastByName = procstat.cpuTicksByName(procstat.tree(pid));
  let lastTicks = total(lastByName);
  let last = new Map([...p.counts].map(([k, v]) => [k, { ...v }]));
  let lastAt = Date.now();
  const end = lastAt + seconds * 1000;
  while (Date.now() < end) {
    await xs.sleep(1000);
    const now = Date.now();
    const b = book[phaseAt(new Date((now + lastAt) / 2), TF)];
    const byName = procstat.cpuTicksByName(procstat.tree(pid));
    const ticks = total(byName);
    b.ticks += ticks - lastTicks;
    for (const [name, t] of byName) b.byName.set(name, (b.byName.get(name) || 0) + t - (lastByName.get(name) || 0));
    lastByName = byName;
    b.seconds += (now - lastAt) / 1000;
    for (const id of ids) {
      const c = p.counts.get(id) || { web: 0, host: 0, direct: 0 };
      const l = last.get(id) || c;
      b.frames[id].web += c.web - l.web;
      b.frames[id].host += c.host - l.host;
      b.frames[id].direct += c.direct - l.direct;
    }
    last = new Map([...p.counts].map(([k, v]) => [k, { ...v }]));
    lastTicks = ticks;
    lastAt = now;
  }
  return book;
}

function report(mode, ids, book) {
  console.log(`  alert border and blink drawn by the ${mode}`);
  console.log(
    `    ${'phase'.padEnd(9)}${'widget'.padEnd(26)}${'web/s'.padStart(8)}${'host/s'.padStart(8)}${'direct/s'.padStart(9)}`,
  );
  for (const ph of PHASES) {
    const b = book[ph];
    if (b.seconds === 0) continue;
    let frames = 0;
    for (const id of ids) {
      const f = b.frames[id];
      frames += f.web + f.host;
      console.log(
        `    ${ph.padEnd(9)}${id.padEnd(26)}${fmt(f.web / b.seconds)}${fmt(f.host / b.seconds)} ${fmt(f.direct / b.seconds)}`,
      );
    }
    const cpu = (100 * b.ticks) / procstat.TICKS_PER_SECOND / b.seconds;
    const perFrame = frames > 0 ? (1000 * b.ticks) / procstat.TICKS_PER_SECOND / frames : NaN;
    console.log(`    ${ph.padEnd(9)}${'all: CPU %, CPU ms per frame'.padEnd(26)}${fmt(cpu)}${fmt(perFrame, 2)}`);
    const shares = [...b.byName].map(
      ([name, t]) => `${name} ${((100 * t) / procstat.TICKS_PER_SECOND / b.seconds).toFixed(2)}`,
    );
    console.log(`    ${ph.padEnd(9)}CPU % by process: ${shares.join(', ')}`);
  }
}

(async () => {
  const s = await xs.startSession({ width: 1280, height: 800, sound: true });
  try {
    for (const n of COUNTS) {
      for (let round = 0; round < ROUNDS; round++) {
        for (const presenter of PRESENTERS.length > 0 ? PRESENTERS : [null]) {
          const p = await start(s, n, presenter);
          const ids = webstorage.widgetIds(n);
          try {
            await xs.sleep(5000); // past start-up
            const through = presenter ? `, host drawing presented by ${presenter}` : '';
            console.log(`== ${n} widget(s), ${TF}-minute candles, ${CANDLES} candle(s) per mode${through}`);
            for (const byHost of MODES.map((m) => m === 'host')) {
              for (const id of ids) {
                await p.run(id, `TKV.blinkHostDrawn(${byHost}); return TKV.pulseHostDrawn(${byHost})`);
              }
              report(byHost ? 'host' : 'page', ids, await measure(p, ids, SECONDS || TF * 60 * CANDLES));
            }
            const pss = procstat.memory(procstat.tree(p.app.pid())).pssMiB;
            console.log(`  PSS of the tree at the end: ${pss.toFixed(0)} MiB`);
          } finally {
            await p.stop();
          }
        }
      }
    }
  } finally {
    await s.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
