// SPDX-License-Identifier: MIT
// `audio_output_latency` end to end: the harness build of the host under
// Xvfb with a private PulseAudio server. While a page plays, the command
// answers the buffer latency the server lists for the web process's stream (and
// not another program's), also when the engine's sandbox gives the web
// process a PID namespace of its own; without a server it answers "unknown".
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const xs = require('../lib/xsession');
const { startPulse } = require('../lib/pulse');
const { startControl } = require('./control');

// Asks until the answer has a figure (or `until` says so), at most ~10 s.
const ASK = (until) => `
  let a;
  for (let i = 0; i < 100; i++) {
    a = await tkvHost.invoke('audio_output_latency', { ignored: 1 });
    if (${until}) return a;
    await new Promise((r) => setTimeout(r, 100));
  }
  return a;`;

test('audio_output_latency', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-latency-'));
  const s = await xs.startSession({});
  const pulse = await startPulse(root);
  t.after(async () => {
    await pulse.stop();
    await s.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  async function host(env) {
    const ctl = await startControl();
    const app = xs.startApp(s, xs.HARNESS, { env: { TKV_HARNESS_PORT: String(ctl.port), ...env } });
    const stop = async () => {
      await app.stop();
      await ctl.close();
    };
    return { main: (code) => ctl.run('main', code), stop };
  }

  await t.test('while a page plays: the latency the server lists for our stream, not for another program', async () => {
    // Another program plays with a long buffer all along.
    const zero = fs.openSync('/dev/zero', 'r');
    const other = spawn('pacat', ['--server', pulse.server, '--raw', '--latency-msec=2000'], {
      stdio: [zero, 'ignore', 'ignore'],
    });
    fs.closeSync(zero);
    const h = await host({ PULSE_SERVER: pulse.server });
    try {
      const before = await h.main(ASK("a.reason === 'no playback stream of ours'"));
      assert.deepEqual(before, { latency: null, reason: 'no playback stream of ours' });
      assert.equal(
        await h.main(`
        const c = new AudioContext();
        const o = c.createOscillator();
        const g = c.createGain();
        g.gain.value = 0.1;
        o.connect(g).connect(c.destination);
        o.start();
        await c.resume();
        window.__ctx = c;
        return c.state;`),
        'running',
      );
      await h.main(ASK('a.latency !== null'));
      // The figure swings as the buffer fills and drains: the host answers
      // the median of its readings of the last 3 s (it reads the server when
      // asked), which lies within what pactl lists over the same seconds.
      // Both are read for longer than that, so that the host's span lies
      // inside pactl's even when a loaded machine stretches the reads.
      const listed = [];
      const theirsListed = [];
      let answer;
      const from = Date.now();
      while (listed.length < 10 || Date.now() - from < 3500) {
        const inputs = pulse.sinkInputs();
        const ours = inputs.filter((x) => x.binary === 'WebKitWebProcess');
        const theirs = inputs.filter((x) => x.binary === 'pacat');
        assert.equal(ours.length, 1);
        assert.equal(theirs.length, 1);
        listed.push(ours[0].bufferMs / 1000);
        theirsListed.push(theirs[0].bufferMs / 1000);
        answer = await h.main("return await tkvHost.invoke('audio_output_latency')");
        await new Promise((r) => setTimeout(r, 200));
      }
      assert.deepEqual(Object.keys(answer).sort(), ['age_ms', 'latency', 'streams']);
      assert.equal(answer.streams, 1);
      assert.ok(answer.age_ms >= 0 && answer.age_ms <= 3000, `age ${answer.age_ms}`);
      const lo = Math.min(...listed);
      const hi = Math.max(...listed);
      assert.ok(answer.latency >= lo - 0.005 && answer.latency <= hi + 0.005, `${answer.latency} against ${lo}..${hi}`);
      // Not the other program's figure: it buffers 2 s, far more than the engine.
      assert.ok(
        answer.latency < Math.min(...theirsListed) - 0.1,
        `${answer.latency} against theirs ${theirsListed.join(' ')}`,
      );
      // Closed, the stream goes and so does the figure.
      await h.main('await window.__ctx.close(); return true');
      assert.equal((await h.main(ASK('a.latency === null'))).latency, null);
    } finally {
      await h.stop();
      other.kill('SIGTERM');
    }
  });

  await t.test(
    'in the web engine sandbox: the stream names the id in its PID namespace and is still ours',
    async () => {
      const h = await host({ PULSE_SERVER: pulse.server, WEBKIT_FORCE_SANDBOX: '1' });
      try {
        await h.main(`
        const c = new AudioContext();
        const o = c.createOscillator();
        o.connect(c.destination);
        o.start();
        await c.resume();
        return c.state;`);
        // A stream's buffer may read empty for a moment as it starts or as
        // the engine's writes run dry; a figure above nothing shows that a
        // real reading came through the namespace's match.
        const answer = await h.main(ASK('a.latency > 0'));
        assert.equal(answer.streams, 1, JSON.stringify(answer));
        assert.ok(answer.latency > 0 && answer.latency < 1, `latency ${answer.latency}`);
        const ours = pulse.sinkInputs().filter((x) => x.binary === 'WebKitWebProcess');
        assert.equal(ours.length, 1);
        // The id it gave is not the id of the web process here: the sandbox is
        // in force and the match went through the namespace.
        const web = spawnSync('pgrep', ['-f', '^/usr/lib/.*/WebKitWebProcess '], { encoding: 'utf8' })
          .stdout.trim()
          .split('\n')
          .map(Number);
        assert.ok(!web.includes(ours[0].pid), `stream of process ${ours[0].pid}, web processes ${web.join(' ')}`);
      } finally {
        await h.stop();
      }
    },
  );

  await t.test('without a sound server: unknown, with the reason, at every call', async () => {
    const h = await host({ PULSE_SERVER: 'unix:' + path.join(root, 'nothing-here.sock') });
    try {
      await h.main('window.__ctx = new AudioContext(); return true');
      const answers = await h.main(`
        const all = [];
        for (let i = 0; i < 12; i++) {
          all.push(await tkvHost.invoke('audio_output_latency'));
          await new Promise((r) => setTimeout(r, 250));
        }
        return all;`);
      for (const a of answers) {
        assert.equal(a.latency, null);
        assert.match(a.reason, /^(measuring|no sound server: .+)$/);
      }
      assert.match(answers[answers.length - 1].reason, /^no sound server: /);
    } finally {
      await h.stop();
    }
  });
});
