// SPDX-License-Identifier: MIT
// Stopping the program by signal, as a session that ends (SIGTERM), a
// terminal (SIGINT) or a hang-up (SIGHUP) does: what a page stored a moment
// before is on disk once the process has exited, and a stuck web engine
// delays the end only up to a bound, or until the next signal. The test
// build of the host with the product's pages under Xvfb, openbox and
// xcompmgr; the storage file is read back with sqlite3.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const xs = require('../lib/xsession');
const webstorage = require('../lib/webstorage');
const { startControl } = require('../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}

// The exit status, or 'still running' after `ms`.

async function desktop(t) {
  const s = await xs.startSession({ width: 1280, height: 800 });
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] });
  const ctl = await startControl();
  let app = null;
  const d = {
    s,
    run: (code) => ctl.run('main', code, 30000),
    get app() {
      return app;
    },
    async start() {
      ctl.forget('main');
      app = xs.startApp(s, HOSTED, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
      [d.id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 20000 });
      assert.equal(await d.run('return TKV.INST'), 'main');
    },
    // The engine's processes of this session, the program gone or not.
    engine: () => xs.sessionProcesses(s).filter((pid) => /WebKit/.test(xs.commandLine(pid))),
    stored: () => webstorage.read(s.dirs.data),
  };
  t.after(async () => {
    if (app) await app.stop('SIGKILL');
    for (const pid of d.engine()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
    await ctl.close();
    await s.stop();
  });
  return d;
}

test('a stop signal right after a page stored something: status 0, and the next start has it', async (t) => {
  const d = await desktop(t);
  const muted = "return TKVStore.loadInstance('main').muted";
  const threshold = 'return TKVStore.loadGlobal().alertThreshold';
  const cases = [
    {
      signal: 'SIGTERM',
      what: 'the bell key mutes the widget',
      async change() {
        // The page answers once the key has been stored; the signal follows
        // at once, long before the engine's own delayed write.
        const stored = d.run(`await new Promise((resolve) => {
            const look = () => (TKVStore.loadInstance('main').muted ? resolve() : setTimeout(look, 5));
            look();
          });`);
        xs.x(d.s, 'xdotool', 'windowactivate', '--sync', d.id);
        xs.x(d.s, 'xdotool', 'key', '--clearmodifiers', 'm');
        await stored;
      },
      onDisk: (st) => JSON.parse(st['tkv.inst.main'] || '{}').muted,
      want: true,
      read: muted,
    },
    {
      signal: 'SIGINT',
      what: 'a setting saved through the store',
      change: () => d.run('TKVStore.saveGlobal({ ...TKVStore.loadGlobal(), alertThreshold: 45 })'),
      onDisk: (st) => JSON.parse(st['tkv.global'] || '{}').alertThreshold,
      want: 45,
      read: threshold,
    },
    {
      signal: 'SIGHUP',
      what: 'a setting saved through the store',
      change: () => d.run('TKVStore.saveGlobal({ ...TKVStore.loadGlobal(), alertThreshold: 20 })'),
      onDisk: (st) => JSON.parse(st['tkv.global'] || '{}').alertThreshold,
      want: 20,
      read: threshold,
    },
  ];
  for (const c of cases) {
    await t.test(`${c.signal} after ${c.what}`, async () => {
      await d.start();
      await c.change();
      d.app.stop(c.signal);
      assert.equal(await xs.exitWithin(d.app, 10000), 0, `exit status; output:\n${d.app.lines.slice(-20).join('\n')}`);
      assert.equal(c.onDisk(d.stored()), c.want, 'in the storage file');
      assert.deepEqual(d.engine(), [], 'the engine ended with the program');
      await d.start();
      assert.equal(await d.run(c.read), c.want, 'seen by the next start');
      await d.app.stop();
    });
  }
});

test('a stuck web engine delays the end only up to a bound, or until the next signal', async (t) => {
  const d = await desktop(t);
  const cases = [
    { again: true, says: /stopped at once; what the pages stored last may be lost/ },
    { again: false, says: /the web engine did not end within \d+ ms; what the pages stored last may be lost/ },
  ];
  for (const c of cases) {
    await t.test(
      c.again ? 'a second SIGTERM ends the wait at once' : 'without one, the wait ends by itself',
      async () => {
        await d.start();
        const pid = d.app.pid();
        const [network] = d.engine().filter((p) => parentOf(p) === pid && /NetworkProcess/.test(xs.commandLine(p)));
        assert.ok(network, 'the storage process of the program');
        process.kill(network, 'SIGSTOP');
        try {
          process.kill(pid, 'SIGTERM');
          // The windows are gone: the program is at its end, waiting for the engine.
          await xs.waitFor(() => xs.findWindows(d.s, { name: 'Tickvane' }).length === 0, {
            what: 'the windows gone',
          });
          await xs.nothingHappens(500, 'the program ending before its stopped engine');
          assert.equal(d.app.proc.exitCode, null, 'still waiting for the stopped engine');
          if (c.again) process.kill(pid, 'SIGTERM');
          assert.equal(await xs.exitWithin(d.app, 20000), 0);
          assert.match(d.app.stderr, c.says);
        } finally {
          process.kill(network, 'SIGKILL');
        }
      },
    );
  }
});
