#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// When the close tone leaves the sound server, in the real executable: a
// private PulseAudio server with a null sink, the program under Xvfb, the
// sink's monitor recorded by bench/pa_capture.py. For each sample a clock
// offset is stored that puts a 1-minute close a few seconds after the
// program starts; 500 ms before the close and 600 ms after it a reference
// tone of known start time (the same envelope) is played through the same
// server. The two anchor the recording to the wall clock, and a sample whose
// recording lost frames between them (a busy machine) is set aside. Prints,
// for each of three machines: a quiet one; one with a busy loop on every
// core (charts that keep it busy: the web engine's audio thread then waits
// its turn); and one that shows four widgets of 1-minute candles, three of
// them muted, so that four windows render at the close the tone is due:
//   onset - close     when the tone's first audible sample leaves the sink,
//                     against the close (p50 / p95 / max / min, ms)
//   envelope lost     how much of the tone's start is missing, against the
//                     reference's length above the same threshold
//   reference         onset in the recording minus its known start, by the
//                     recorder's own time stamps (the recording's delay)
//   in the server     the buffer latency (what the host's
//                     audio_output_latency answers), the sink latency and
//                     the sample rate the server lists for the web
//                     process's stream half a second after each close
//   load average      before and after each run (the machine is shared)
//
//   node bench/tone-onset.js [closes] [--after-rest | --after-wake] [--quiet] [--busy] [--crowd] [--crowd16]
// (default 10 closes on each machine; --quiet, --busy, --crowd and --crowd16
// measure only those). --crowd16: sixteen widgets in rows close together,
// four of them sounding; their tones overlap into one burst, measured as
// one, and the web process's streams in the server are counted, one per
// sounding widget.
// With --after-rest each run of the program also measures the close one
// minute after the first, played on an audio context made afresh after
// the first close's was closed, as every close after the first is;
// the closes are then counted in pairs and a run takes a minute longer.
// With --after-wake the program's process tree is stopped 12 s before the
// first close for 30 s, as a machine asleep, and the close after the wake is
// measured instead; a tone between the wake and that close is counted as
// stale.
// TKV_TICKVANE selects another executable (default build/host/tickvane).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const xs = require(path.join(__dirname, '..', 'tests', 'lib', 'xsession.js'));
const { startPulse } = require(path.join(__dirname, '..', 'tests', 'lib', 'pulse.js'));
const storage = require(path.join(__dirname, '..', 'tests', 'lib', 'webstorage.js'));
const procstat = require('./lib/procstat');

const CLOSES = Number(process.argv.slice(2).find((a) => !a.startsWith('--'))) || 10;
const AFTER_REST = process.argv.includes('--after-rest');
const AFTER_WAKE = process.argv.includes('--after-wake');
const MACHINES = [
  { flag: '--quiet', name: 'on a quiet machine', busy: false, widgets: 1 },
  {
    flag: '--busy',
    name: `beside a busy loop on each of the ${os.availableParallelism()} cores`,
    busy: true,
    widgets: 1,
  },
  { flag: '--crowd', name: 'among four widgets that close together, three muted', busy: false, widgets: 4 },
  {
    flag: '--crowd16',
    name: 'among sixteen widgets that close together, four sounding',
    busy: false,
    widgets: 16,
    sounding: 4,
  },
].filter((m, _, all) => !all.some((x) => process.argv.includes(x.flag)) || process.argv.includes(m.flag));
const WAKE_STOP_BEFORE_MS = 12000;
const WAKE_STOPPED_MS = 30000;
const EXE = process.env.TKV_TICKVANE || xs.TICKVANE;
const RATE = 48000;
// Program start to the close, time enough to load on a busy machine (and to
// plan nothing before a stop, with --after-wake).
const LEAD_MS = AFTER_WAKE ? 24000 : 9000;
const REF_BEFORE_MS = 500;
const REF_AFTER_MS = 600;
const THRESHOLD = Math.round(32767 * 0.0025); // 40 dB below the tone's peak
const ENVELOPE_MS = 180;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

function summary(values) {
  const v = [...values].sort((a, b) => a - b);
  const f = (x) => x.toFixed(1);
  return `p50=${f(quantile(v, 0.5))} p95=${f(quantile(v, 0.95))} max=${f(v[v.length - 1])} min=${f(v[0])} ms`;
}

function startCapture(server, raw) {
  const proc = spawn(
    '/usr/bin/python3',
    [path.join(__dirname, 'pa_capture.py'), server, 'tkvbench.monitor', 'tkvbench', raw],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const stamps = [];
  const refs = [];
  readline.createInterface({ input: proc.stdout, crlfDelay: Infinity }).on('line', (line) => {
    const [kind, a, b] = line.split(' ');
    if (kind === 'S') stamps.push({ frames: Number(a), t: Number(b) * 1000 });
    else if (kind === 'R') refs.push(Number(a) * 1000);
  });
  const done = new Promise((resolve) => proc.on('exit', resolve));
  return {
    stamps,
    refs,
    ref: () => proc.stdin.write('ref\n'),
    stop: () => {
      proc.stdin.end();
      return done;
    },
  };
}

// The whole envelope above THRESHOLD: from 0.1 ms into the attack to 104.2 ms
// into the decay. A reference burst far from that is something else.
const WHOLE_MS = 104.2;

// One sample: the program started with a close LEAD_MS ahead (more for a
// desk of many widgets, which takes longer to start), `sounding` of its
// widgets unmuted, in rows of six.
async function sample(s, pulse, cap, exe, widgets, sounding = 1) {
  const now = Date.now();
  const closeCorrected = (Math.floor(now / 60000) + 2) * 60000;
  const closeLocal = now + LEAD_MS + (widgets > 4 ? 8000 : 0);
  const ids = storage.widgetIds(widgets);
  const entries = {
    'tkv.onboarded': '1',
    'tkv.clockOffset': String(closeCorrected - closeLocal),
    'tkv.registry': ids,
  };
  ids.forEach((id, i) => {
    entries[`tkv.inst.${id}`] = {
      timeframe: 1,
      muted: i >= sounding,
      x: 20 + (i % 6) * 200,
      y: 40 + Math.floor(i / 6) * 250,
    };
  });
  storage.seed(s.dirs.data, entries);
  const app = xs.startApp(s, exe, { env: { PULSE_SERVER: pulse.server } });
  let woke = null;
  if (AFTER_WAKE) {
    await sleep(closeLocal - WAKE_STOP_BEFORE_MS - Date.now());
    const tree = procstat.tree(app.proc.pid);
    for (const pid of tree) process.kill(pid, 'SIGSTOP');
    await sleep(WAKE_STOPPED_MS);
    woke = Date.now();
    for (const pid of tree) process.kill(pid, 'SIGCONT');
  }
  const closes = AFTER_WAKE ? [closeLocal + 60000] : AFTER_REST ? [closeLocal, closeLocal + 60000] : [closeLocal];
  const taken = [];
  for (const close of closes)
    taken.push({ ...(await around(pulse, cap, close)), afterRest: AFTER_REST && close !== closeLocal, woke });
  await sleep(closes[closes.length - 1] + 1500 - Date.now());
  await app.stop();
  return taken;
}

// The two reference tones around one close, and the server's figures.
async function around(pulse, cap, closeLocal) {
  await sleep(closeLocal - REF_BEFORE_MS - Date.now());
  const refIndex = cap.refs.length;
  cap.ref();
  await sleep(closeLocal + REF_AFTER_MS - Date.now());
  cap.ref();
  const streams = pulse.sinkInputs().filter((x) => x.binary === 'WebKitWebProcess');
  return { closeLocal, refIndex, server: streams[0] || null, streams: streams.length };
}

// A busy loop on each core, at the same priority as the program.
function busyLoops() {
  const loops = Array.from({ length: os.availableParallelism() }, () =>
    spawn('/bin/sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }),
  );
  return () => loops.forEach((p) => p.kill('SIGKILL'));
}

const loadAverage = () =>
  os
    .loadavg()
    .map((x) => x.toFixed(2))
    .join(' ');

// Onset: the first sample above the threshold from `from`; end: the last
// one before a gap of 20 ms. null when nothing sounds before `to`.
function burst(x, from, to) {
  let k = Math.max(0, Math.floor(from));
  const last = Math.min(x.length, Math.floor(to));
  while (k < last && Math.abs(x[k]) <= THRESHOLD) k++;
  if (k >= last) return null;
  const onset = k;
  let end = k;
  const gap = RATE * 0.02;
  for (let j = k; j < x.length && j - end < gap; j++) if (Math.abs(x[j]) > THRESHOLD) end = j;
  return { onset, end, ms: ((end - onset) / RATE) * 1000 };
}

function analyse(raw, cap, samples) {
  const x = new Int16Array(fs.readFileSync(raw).buffer.slice(0));
  // Wall clock of frame 0 by the recorder's stamps (median: robust to the
  // delivery of the monitor in bursts).
  const t0s = cap.stamps.map((s) => s.t - (s.frames / RATE) * 1000).sort((a, b) => a - b);
  const t0 = quantile(t0s, 0.5);
  const frameAt = (ms) => ((ms - t0) / 1000) * RATE;
  const rows = [];
  for (const smp of samples) {
    const starts = [cap.refs[smp.refIndex], cap.refs[smp.refIndex + 1]];
    if (starts.some((t) => t === undefined)) continue;
    const refs = starts.map((t) => burst(x, frameAt(t) - RATE * 0.1, frameAt(t) + RATE * 0.1));
    if (refs.some((r) => !r || Math.abs(r.ms - WHOLE_MS) > 3)) continue;
    // Frames lost between the two references: the recording cannot be read
    // against the wall clock there.
    const span = ((refs[1].onset - refs[0].onset) / RATE) * 1000;
    if (Math.abs(span - (starts[1] - starts[0])) > 2) continue;
    // The first reference's onset left the sink at its known start.
    const wallOf = (k) => starts[0] + ((k - refs[0].onset) / RATE) * 1000;
    const tone = burst(x, refs[0].end + RATE * 0.02, refs[1].onset - RATE * 0.02);
    const later = tone ? burst(x, tone.end + RATE * 0.03, refs[1].onset - RATE * 0.02) : null;
    // Anything heard from the wake to the reference before the close.
    const stale = smp.woke === null ? null : burst(x, frameAt(smp.woke), refs[0].onset - RATE * 0.02);
    rows.push({
      stale: stale !== null,
      refDelay: t0 + (refs[0].onset / RATE) * 1000 - starts[0],
      refMs: refs[0].ms,
      onset: tone ? wallOf(tone.onset) - smp.closeLocal : null,
      toneMs: tone ? tone.ms : null,
      extra: later !== null,
      afterRest: smp.afterRest,
    });
  }
  return rows;
}

async function run() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-tone-'));
  const s = await xs.startSession({});
  try {
    for (const { name, busy, widgets, sounding = 1 } of MACHINES) {
      const loadBefore = loadAverage();
      const pulse = await startPulse(root, { sink: 'tkvbench', rate: RATE });
      const raw = path.join(root, 'rec.raw');
      const cap = startCapture(pulse.server, raw);
      const samples = [];
      const stopLoops = busy ? busyLoops() : () => {};
      try {
        await sleep(1500);
        // The first start of the program fills caches: not counted.
        await sample(s, pulse, cap, EXE, widgets, sounding);
        while (samples.length < CLOSES) samples.push(...(await sample(s, pulse, cap, EXE, widgets, sounding)));
      } finally {
        stopLoops();
        await cap.stop();
        await pulse.stop();
      }
      const rows = analyse(raw, cap, samples);
      const heard = rows.filter((r) => r.onset !== null);
      const refMs = quantile(
        rows.map((r) => r.refMs).sort((a, b) => a - b),
        0.5,
      );
      const lost = heard.map((r) => Math.max(0, refMs - r.toneMs));
      const clipped = lost.filter((l) => l > 1).length;
      if (process.env.TKV_BENCH_VERBOSE) for (const r of rows) console.log(JSON.stringify(r));
      console.log(
        `${name}: ${heard.length} of ${rows.length} closes sounded (${samples.length - rows.length} more set aside: ` +
          `references not found whole, or frames lost between them), ${rows.filter((r) => r.extra).length} with a second tone`,
      );
      if (AFTER_WAKE)
        console.log(
          `  after a 30 s stop: ${rows.filter((r) => r.stale).length} stale tones between the wake and the close`,
        );
      if (heard.length) {
        console.log(`  onset - close: ${summary(heard.map((r) => r.onset))}`);
        const rested = heard.filter((r) => r.afterRest);
        if (rested.length)
          console.log(`  of which after the context rested (${rested.length}): ${summary(rested.map((r) => r.onset))}`);
        console.log(
          `  envelope lost at the start: ${summary(lost)} (of ${ENVELOPE_MS} ms; ${clipped} of ${heard.length} tones cut by more than 1 ms)`,
        );
      }
      console.log(
        `  reference: onset in the recording - known start ${summary(rows.map((r) => r.refDelay))}; ` +
          `length above the threshold ${refMs.toFixed(1)} ms`,
      );
      const server = samples.map((x) => x.server).filter((x) => x !== null);
      if (server.length) {
        const rates = [...new Set(server.map((x) => x.rate))].join(', ');
        console.log(
          `  the web process's stream in the server (${rates} Hz): buffer ${summary(server.map((x) => x.bufferMs))}; ` +
            `sink latency ${summary(server.map((x) => x.sinkMs))}`,
        );
      }
      // One stream per sounding widget's audio context, 600 ms after the close.
      const counts = samples.map((x) => x.streams).sort((a, b) => a - b);
      console.log(
        `  the web process's streams 600 ms after the close: ${counts[0]} to ${counts[counts.length - 1]} ` +
          `(${counts.filter((c) => c === sounding).length} of ${counts.length} closes with one per sounding widget, ${sounding})`,
      );
      console.log(`  load average (1, 5, 15 min): ${loadBefore} before, ${loadAverage()} after`);
    }
  } finally {
    await s.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

run().catch((e) => {
  console.error(e);
  process.exit(1);
});
