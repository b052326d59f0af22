// SPDX-License-Identifier: MIT
// A private PulseAudio server for tests and benchmarks: its own runtime
// folder and socket, one null sink, no other module, no autospawn.
//
//   const pulse = await startPulse(root, { sink: 'tkvtest', rate: 48000 });
//   env.PULSE_SERVER = pulse.server;                  // "unix:<socket>"
//   pulse.pactl('list', 'sink-inputs');               // text, against this server
//   pulse.sinkInputs();                               // the same, read: see sinkInputs
//   await pulse.stop();
//   const cap = startCapture(pulse.server, 'tkvtest', raw);  // the sink's monitor to
//                                                   // a raw file, with wall-clock stamps
//   await cap.stop(); onsets(raw, cap.stamps, rate)  // wall-clock ms at which tones begin
// With TKV_PULSE_LOG=<file> the server logs at debug level to that file:
// its streams' buffer figures, underruns and rewinds.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const REPO = path.resolve(__dirname, '..', '..');
// A sample above this is sound.
const THRESHOLD = Math.round(32767 * 0.0025);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startPulse(root, { sink = 'tkvtest', rate = 48000 } = {}) {
  const runtime = path.join(root, 'pulse-runtime');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const socket = path.join(root, 'pulse.sock');
  const env = { PATH: process.env.PATH, HOME: root, XDG_RUNTIME_DIR: runtime };
  const proc = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '-F',
      '/dev/null',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      `--load=module-null-sink sink_name=${sink} rate=${rate}`,
      ...(process.env.TKV_PULSE_LOG
        ? ['-vvvv', '--log-time=1', `--log-target=newfile:${process.env.TKV_PULSE_LOG}`]
        : []),
    ],
    { env, stdio: 'ignore' },
  );
  const server = 'unix:' + socket;
  const pactl = (...args) => {
    const r = spawnSync('pactl', ['--server', server, ...args], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`pactl ${args.join(' ')}: ${r.stderr}`);
    return r.stdout;
  };
  const inputs = () => sinkInputs(pactl('list', 'sink-inputs'));
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const stop = async () => {
    proc.kill('SIGTERM');
    await exited;
  };
  for (let i = 0; i < 100; i++) {
    if (spawnSync('pactl', ['--server', server, 'info'], { stdio: 'ignore' }).status === 0)
      return { proc, server, pactl, sinkInputs: inputs, stop };
    await sleep(100);
  }
  await stop();
  throw new Error('pulseaudio did not start');
}

// The playback streams in `pactl list sink-inputs` text: {pid, binary
// (application.process.id and .binary, as the client gave them), bufferMs,
// sinkMs (its Buffer and Sink Latency), rate (Hz)}.
function sinkInputs(text) {
  return text
    .split(/^Sink Input #/m)
    .slice(1)
    .map((block) => {
      const usec = (name) => Number((block.match(new RegExp(`${name}: (\\d+) usec`)) || [])[1]);
      const prop = (name) => (block.match(new RegExp(`${name.replace(/\./g, '\\.')} = "([^"]*)"`)) || [])[1];
      return {
        pid: Number(prop('application.process.id')),
        binary: prop('application.process.binary'),
        bufferMs: usec('Buffer Latency') / 1000,
        sinkMs: usec('Sink Latency') / 1000,
        rate: Number((block.match(/Sample Specification: \S+ \d+ch (\d+)Hz/) || [])[1]),
      };
    });
}

// Records the monitor of `sink` on `server` into the file `raw` (16-bit
// mono) through bench/pa_capture.py, which stamps the frames it has read
// with the wall clock.
function startCapture(server, sink, raw) {
  const script = path.join(REPO, 'bench', 'pa_capture.py');
  const proc = spawn('/usr/bin/python3', [script, server, `${sink}.monitor`, sink, raw], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const stamps = [];
  readline.createInterface({ input: proc.stdout, crlfDelay: Infinity }).on('line', (line) => {
    const [kind, frames, t] = line.split(' ');
    if (kind === 'S') stamps.push({ frames: Number(frames), t: Number(t) * 1000 });
  });
  const done = new Promise((resolve) => proc.on('exit', resolve));
  return { stamps, stop: () => (proc.stdin.end(), done) };
}

// Wall-clock times at which a tone begins in the recording: a sample above
// the threshold after at least 300 ms below it.
function onsets(raw, stamps, rate) {
  const buf = fs.readFileSync(raw);
  const out = [];
  let quietSince = -Infinity;
  let last = -Infinity;
  for (let f = 0; f < buf.length / 2; f++) {
    if (Math.abs(buf.readInt16LE(f * 2)) <= THRESHOLD) continue;
    if (f - last > 0.3 * rate) quietSince = f;
    last = f;
    if (quietSince === f) {
      const s = stamps.find((x) => x.frames >= f) || stamps[stamps.length - 1];
      out.push(s.t - ((s.frames - f) / rate) * 1000);
    }
  }
  return out;
}

module.exports = { startPulse, sinkInputs, startCapture, onsets };
