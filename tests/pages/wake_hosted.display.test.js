// SPDX-License-Identifier: MIT
// Sleep and wake in the shipped executable: the program's whole process tree
// is stopped some seconds before a close and continued half a minute later,
// as a laptop lid closed and opened. A private PulseAudio server's null sink is recorded
// throughout (bench/pa_capture.py). The close that passed while stopped must
// not sound afterwards, and the next one must sound at its time.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const xs = require('../lib/xsession');
const { startPulse, startCapture, onsets } = require('../lib/pulse');
const storage = require('../lib/webstorage');
const runs = require('../lib/runs');
const { startControl } = require('../host/control');
const procstat = require('../../bench/lib/procstat');

const RATE = 48000;
const LEAD_MS = 24000; // start to the first close: time to load on a busy machine
const STOP_BEFORE_MS = 12000; // before the tone is planned (3 s ahead)
const STOPPED_MS = 30000;

test('a close passed while the machine slept does not sound; the next one sounds on time', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-wake-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const pulse = await startPulse(root, { sink: 'tkvwake', rate: RATE });
  t.after(() => pulse.stop());
  const s = await xs.startSession({ width: 800, height: 600 });
  t.after(() => s.stop());
  const raw = path.join(root, 'sink.raw');
  const cap = startCapture(pulse.server, 'tkvwake', raw);

  // A stored offset that puts a 1-minute close LEAD_MS after the start.
  const now = Date.now();
  const closeCorrected = (Math.floor(now / 60000) + 2) * 60000;
  const firstClose = now + LEAD_MS;
  const nextClose = firstClose + 60000;
  storage.seed(s.dirs.data, {
    'tkv.onboarded': '1',
    'tkv.clockOffset': String(closeCorrected - firstClose),
    'tkv.inst.main': { timeframe: 1 },
  });
  const app = xs.startApp(s, xs.TICKVANE, { env: { PULSE_SERVER: pulse.server } });
  let stopped = [];
  try {
    await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: LEAD_MS - STOP_BEFORE_MS });
    await xs.sleep(firstClose - STOP_BEFORE_MS - Date.now());
    stopped = procstat.tree(app.proc.pid);
    for (const pid of stopped) process.kill(pid, 'SIGSTOP');
    await xs.sleep(STOPPED_MS);
    const woke = Date.now();
    for (const pid of stopped) process.kill(pid, 'SIGCONT');
    stopped = [];
    // The engine's stream, open from 3 s before the close, runs at the
    // page's rate: its longer render quanta are the margin the tone's start
    // has on a busy machine.
    await xs.sleep(nextClose - 1000 - Date.now());
    const rates = pulse
      .sinkInputs()
      .filter((x) => x.binary === 'WebKitWebProcess')
      .map((x) => x.rate);
    await xs.sleep(nextClose + 1500 - Date.now());
    await cap.stop();

    const heard = onsets(raw, cap.stamps, RATE);
    console.log(
      `tkv-wake: tones heard at ${heard.map((at) => ((at - woke) / 1000).toFixed(3)).join(', ')} s from the wake`,
    );
    const stale = heard.filter((at) => at >= woke - 200 && at < nextClose - 500);
    assert.deepEqual(
      stale.map((at) => `${((at - woke) / 1000).toFixed(2)} s after the wake`),
      [],
      'no tone between the wake and the next close',
    );
    const next = heard.filter((at) => Math.abs(at - nextClose) < 500);
    assert.equal(
      next.length,
      1,
      `one tone at the next close (heard at ${heard.map((at) => ((at - nextClose) / 1000).toFixed(3)).join(', ')} s from it)`,
    );
    console.log(`tkv-wake: next close's tone ${(next[0] - nextClose).toFixed(1)} ms from the close`);
    assert.deepEqual(rates, [22050], 'the web engine plays the tone at 22.05 kHz');
    // Sound leaves the null sink with its buffer's delay; far beyond that is
    // a tone played by the render after the close instead of planned.
    assert.ok(Math.abs(next[0] - nextClose) < 150, `the tone at its close (${(next[0] - nextClose).toFixed(1)} ms)`);
  } finally {
    for (const pid of stopped) process.kill(pid, 'SIGCONT');
    await app.stop();
  }
});

// The stand-in login manager (tests/lib/login_manager.py) on `busAddress`;
// `say(cmd)` resolves once it has done it.
function startLoginManager(busAddress) {
  const proc = spawn('/usr/bin/python3', [path.join(xs.REPO, 'tests', 'lib', 'login_manager.py')], {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: proc.stdout, crlfDelay: Infinity });
  const waiting = [];
  lines.on('line', () => waiting.shift()?.());
  return {
    say: (cmd) =>
      new Promise((resolve) => {
        waiting.push(resolve);
        proc.stdin.write(cmd + '\n');
      }),
    stop: () => proc.kill('SIGTERM'),
  };
}

test("the login manager's wake reaches every page; the same signal from anyone else does not", async (t) => {
  const s = await xs.startSession({ width: 800, height: 600 });
  t.after(() => s.stop());
  storage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
  const system = await runs.startBus(s.env);
  t.after(() => system.stop());
  const ctl = await startControl();
  t.after(() => ctl.close());
  const app = xs.startApp(s, path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted'), {
    env: { TKV_HARNESS_PORT: String(ctl.port), DBUS_SYSTEM_BUS_ADDRESS: system.address },
  });
  t.after(() => app.stop());
  await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 20000 });
  const run = (code) => ctl.run('main', code);
  await run("window.__wakes = 0; tkvHost.listen('tkv-wake', () => (window.__wakes += 1)); return 1");

  const speakers = { impostor: null, login: null, successor: null };
  for (const who of Object.keys(speakers)) {
    speakers[who] = startLoginManager(system.address);
    t.after(() => speakers[who].stop());
  }
  // Who says what, and the wakes the page has heard after it. The bus hands
  // our connection every signal in the order it took them, so a wake that
  // must not count shows as one too many at the next one that must.
  const steps = [
    ['impostor', 'wake', 0, 'nobody owns the name yet'],
    ['login', 'own', 0],
    ['login', 'sleep', 0],
    ['login', 'wake', 1, "the owner's sleep and wake"],
    ['impostor', 'wake', 1, 'to all, after a sleep of the owner'],
    ['login', 'sleep', 1],
    ['impostor', 'wake-to-each', 1, 'addressed to each connection'],
    ['impostor', 'wake', 1],
    ['login', 'wake', 2, "the owner's wake after those"],
    ['impostor', 'sleep', 2, 'a forged sleep'],
    ['login', 'wake', 2, 'a wake without a sleep of its own'],
    ['login', 'sleep', 2],
    ['login', 'wake', 3, 'the next sleep and wake'],
    ['login', 'sleep', 3],
    ['login', 'release', 3],
    ['successor', 'own', 3],
    ['successor', 'wake', 3, 'a wake from an owner that did not sleep'],
    ['successor', 'sleep', 3],
    ['successor', 'wake', 4, "the new owner's sleep and wake"],
  ];
  let heard = 0;
  for (const [who, says, wakes, why] of steps) {
    await speakers[who].say(says);
    if (wakes === heard) continue;
    const got = await xs.waitFor(
      async () => {
        const n = await run('return window.__wakes');
        return n >= wakes ? n : null;
      },
      { timeout: 10000, what: `wake ${wakes}` },
    );
    assert.equal(got, wakes, `${who} ${says}: ${why}, and nothing before it counted`);
    heard = wakes;
  }
});
