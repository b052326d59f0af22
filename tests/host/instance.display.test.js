// SPDX-License-Identifier: MIT
// One running program per session: the shipped executable under Xvfb with
// openbox, on the private session bus this test runs in (ctest starts it
// under dbus-run-session). A second start, and each action of the desktop
// entry run as the desktop runs it, reach the running program and end; no
// second host, page process or tray item appears.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const webstorage = require('../lib/webstorage');

const BUS = process.env.DBUS_SESSION_BUS_ADDRESS;
const ENTRY = path.join(xs.REPO, 'resources', 'com.tickvane.desktop.desktop');

// The desktop entry's actions: {id: argv}, the program named as installed.
function entryActions() {
  const text = fs.readFileSync(ENTRY, 'utf8');
  const ids = (text.match(/^Actions=(.*)$/m) || [])[1].split(';').filter(Boolean);
  const actions = {};
  for (const id of ids) {
    const group = text.split(`[Desktop Action ${id}]`)[1].split('\n[')[0];
    actions[id] = (group.match(/^Exec=(.*)$/m) || [])[1].split(' ');
  }
  return actions;
}

function hostProcesses(session) {
  return xs.sessionProcesses(session).filter((pid) => xs.commandLine(pid).split('\0')[0] === xs.TICKVANE);
}

// Sends ActivateAction("new-timer") argv[1] times at once over one
// connection; prints each one's error ("" for none), in order.
const BURST = `
import json, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
n = int(sys.argv[1]); out = [None] * n; loop = GLib.MainLoop()
def done(b, res, i):
    try: b.call_finish(res); out[i] = ''
    except GLib.Error as e: out[i] = e.message
    if None not in out: loop.quit()
for i in range(n):
    bus.call('com.tickvane.desktop', '/com/tickvane/desktop', 'org.freedesktop.Application', 'ActivateAction',
             GLib.Variant('(sava{sv})', ('new-timer', [], {})), None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None, done, i)
loop.run()
print(json.dumps(out))
`;

const mapped = (s, id) => xs.clientGeometry(s, id).mapped && !/_NET_WM_STATE_HIDDEN/.test(xs.netWmState(s, id));

test('one running program per session bus', async (t) => {
  assert.ok(BUS, 'runs under dbus-run-session');
  const s = await xs.startSession({ width: 1280, height: 800 });
  t.after(() => s.stop());
  const env = { ...s.env, DBUS_SESSION_BUS_ADDRESS: BUS };
  // A later start, as the desktop or a terminal runs it.
  const start = (argv, { timeout = 20000 } = {}) => {
    const began = Date.now();
    const r = spawnSync(xs.TICKVANE, argv, { env, encoding: 'utf8', timeout });
    return { ...r, ms: Date.now() - began };
  };
  let app = null;
  t.after(async () => {
    if (app) await app.stop('SIGKILL');
  });
  webstorage.seed(s.dirs.data, {
    'tkv.onboarded': '1',
    'tkv.debug.startup': '1',
    'tkv.registry': ['main', 'widget-1765800000000'],
    'tkv.inst.main': { symbol: 'ES', timeframe: 5, x: 100, y: 100 },
    'tkv.inst.widget-1765800000000': { symbol: 'CL', timeframe: 1, x: 400, y: 100 },
  });
  app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
  const widgets = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, timeout: 30000 });
  // Their pages take clicks and the manager answers a later start's request
  // once each has drawn its first frame.
  for (const label of ['main', 'widget-1765800000000']) await app.waitForPage(label);
  const actions = entryActions();

  await t.test('the desktop entry offers the tray menu as actions', () => {
    assert.deepEqual(Object.keys(actions), ['new-timer', 'timers', 'show-all', 'quit']);
    for (const argv of Object.values(actions)) assert.equal(argv[0], 'tickvane');
  });

  await t.test('a second start shows every widget of the running program and ends', async () => {
    const [hidden, minimized] = widgets;
    xs.x(s, 'xdotool', 'windowminimize', minimized);
    await xs.waitFor(() => !mapped(s, minimized), { what: 'a widget to be minimized' });
    // The widget's own hide button, top right of the 176x224 tile.
    xs.x(s, 'xdotool', 'mousemove', '--window', hidden, 146, 29, 'click', 1);
    await xs.waitFor(() => !xs.clientGeometry(s, hidden).mapped, { what: 'the other widget to hide' });

    const r = start([]);
    assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', '']);
    t.diagnostic(`second start ended after ${r.ms} ms`);
    await xs.waitFor(() => mapped(s, hidden) && mapped(s, minimized), { what: 'both widgets to come back' });
    assert.equal(hostProcesses(s).length, 1, 'one host');
    assert.equal(xs.sessionProcesses(s).filter(xs.isWebProcess).length, 1, 'one page process');
    assert.equal(xs.findWindows(s, { name: 'Tickvane' }).length, 2, 'no new widget');
  });

  await t.test('each action of the desktop entry reaches the running program', async () => {
    const run = (id) => {
      const r = start(actions[id].slice(1));
      assert.deepEqual([r.status, r.stderr], [0, ''], id);
      return r;
    };
    run('new-timer');
    await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 });
    run('timers');
    await xs.waitForWindows(s, { name: 'Tickvane \u2014 Timers', count: 1, timeout: 30000 });

    const [first] = xs.findWindows(s, { name: 'Tickvane' });
    xs.x(s, 'xdotool', 'windowminimize', first);
    await xs.waitFor(() => !mapped(s, first), { what: 'a widget to be minimized' });
    run('show-all');
    await xs.waitFor(() => mapped(s, first), { what: 'the widget to come back' });
    assert.equal(hostProcesses(s).length, 1, 'still one host');

    run('quit');
    const code = await xs.exitWithin(app, 15000);
    assert.equal(code, 0, app.stderr);
    app = null;
  });

  await t.test('an action the program does not know is refused on the bus', () => {
    app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
    const call = () =>
      spawnSync(
        'gdbus',
        [
          'call',
          '--session',
          '-d',
          'com.tickvane.desktop',
          '-o',
          '/com/tickvane/desktop',
          '-m',
          'org.freedesktop.Application.ActivateAction',
          'format-disk',
          '[]',
          '{}',
        ],
        { env, encoding: 'utf8' },
      );
    return xs.waitFor(
      () => {
        const r = call();
        if (/ServiceUnknown|UnknownObject/.test(r.stderr)) return false; // not up yet
        assert.notEqual(r.status, 0);
        assert.match(r.stderr, /InvalidArgs: unknown action `format-disk`/);
        return true;
      },
      { timeout: 30000, what: 'the program on the bus' },
    );
  });

  await t.test('--quit ends the running program, and with none running starts nothing', async () => {
    const r = start(['--quit']);
    assert.deepEqual([r.status, r.stderr], [0, '']);
    const code = await xs.exitWithin(app, 15000);
    assert.equal(code, 0, app.stderr);
    app = null;

    const none = start(['--quit']);
    assert.deepEqual([none.status, none.stdout, none.stderr], [0, '', '']);
    t.diagnostic(`--quit with nothing running ended after ${none.ms} ms`);
    assert.deepEqual(xs.findWindows(s, {}), []);
    assert.deepEqual(hostProcesses(s), []);
  });

  await t.test('an action with nothing running starts the program and does it once the manager listens', async () => {
    app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS }, args: ['--timers'] });
    await xs.waitForWindows(s, { name: 'Tickvane \u2014 Timers', count: 1, timeout: 30000 });
    const widgets = await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 });
    assert.equal(widgets.length, 3, 'the stored timers, no new one');
    const r = start(['--quit']);
    assert.equal(r.status, 0);
    assert.equal(await xs.exitWithin(app, 15000), 0);
    app = null;
  });

  await t.test('a start while the program is ending waits for its end and runs anew', async () => {
    const first = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
    await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 });
    assert.equal(start(['--quit']).status, 0);
    // At once: the first program is still writing its data folder.
    app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
    assert.equal(await xs.exitWithin(first, 15000), 0, first.stderr);
    await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 });
    assert.equal(app.proc.exitCode, null, 'the new start runs the program');
    assert.deepEqual(hostProcesses(s), [app.proc.pid]);
    assert.equal(start(['--quit']).status, 0);
    assert.equal(await xs.exitWithin(app, 15000), 0);
    app = null;
  });

  await t.test('new timers asked for over the bus: one in 500 ms, and those made are saved', async () => {
    app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
    const stored = (await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 })).length;
    // Twelve at once from one connection, as a program of the session could send them.
    const burst = (n) =>
      JSON.parse(
        spawnSync('/usr/bin/python3', ['-c', BURST, String(n)], { env, encoding: 'utf8', timeout: 20000 }).stdout,
      );
    await xs.waitFor(() => !burst(1).some((e) => /ServiceUnknown|UnknownObject/.test(e)), {
      what: 'the program on the bus',
      timeout: 30000,
    });
    let made = 1;
    await xs.waitForWindows(s, { name: 'Tickvane', count: stored + made, timeout: 30000 });
    await xs.sleep(600); // the interval since that one
    const answers = burst(12);
    const taken = answers.filter((e) => e === '').length;
    t.diagnostic(`${taken} of 12 taken`);
    assert.equal(answers.length, 12);
    assert.ok(taken >= 1 && taken <= 2, `${taken} of 12 taken at once`);
    for (const e of answers.filter((a) => a !== '')) {
      assert.match(e, /TooSoon: a new timer was added less than 500 ms ago/);
    }
    made += taken;
    await xs.waitForWindows(s, { name: 'Tickvane', count: stored + made, timeout: 30000 });
    assert.equal(start(['--quit']).status, 0);
    assert.equal(await xs.exitWithin(app, 15000), 0);
    app = null;
    const saved = webstorage.read(s.dirs.data);
    const ids = JSON.parse(saved['tkv.registry']);
    assert.equal(ids.length, stored + made, saved['tkv.registry']);
    for (const id of ids) assert.ok(saved[`tkv.inst.${id}`], `${id} saved`);
  });

  await t.test('a hand-over that times out is sent once', async () => {
    if (app) await app.stop('SIGKILL'); // a test before failed half-way
    app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
    await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 30000 });
    // Every call to the program's interface, as the bus carries it.
    const monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.freedesktop.Application'"], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    t.after(() => monitor.kill('SIGTERM'));
    const seen = [];
    readline.createInterface({ input: monitor.stdout }).on('line', (l) => seen.push(l));
    await xs.waitFor(() => seen.length > 0, { what: 'the monitor on the bus' });
    // The running program stops answering, as one that hangs.
    process.kill(app.pid(), 'SIGSTOP');
    let timedOut;
    try {
      timedOut = start([], { timeout: 60000 });
    } finally {
      process.kill(app.pid(), 'SIGCONT');
    }
    t.diagnostic(`the start ended after ${timedOut.ms} ms`);
    assert.notEqual(timedOut.status, 0);
    assert.match(timedOut.stderr, /did not take the request: Timeout was reached/);
    assert.equal(start(['--quit']).status, 0);
    assert.equal(await xs.exitWithin(app, 15000), 0);
    app = null;
    assert.equal(seen.filter((l) => /member=Activate$/.test(l)).length, 1, 'sent once');
  });

  await t.test('a start whose name another program holds says so, and hands it nothing', async () => {
    // Another program holding our name (tests/lib/impostor_app.py).
    const other = spawn('/usr/bin/python3', [path.join(xs.REPO, 'tests', 'lib', 'impostor_app.py')], {
      env,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const said = [];
    readline.createInterface({ input: other.stdout }).on('line', (l) => said.push(JSON.parse(l)));
    const gone = new Promise((r) => other.on('exit', r));
    t.after(() => other.kill('SIGTERM'));
    await xs.waitFor(() => said.some((m) => m.ready), { what: 'the name taken' });
    const r = start(['--new-timer']);
    other.kill('SIGTERM');
    await gone;
    assert.deepEqual(
      said.filter((m) => m.call),
      [],
      'nothing handed to it',
    );
    assert.equal(r.status, 1);
    assert.match(
      r.stderr,
      /com\.tickvane\.desktop on the session bus is held by process \d+ \(\/usr\/bin\/python3[.\d]*\), which does not run this program \(.*\): the request was not handed to it/,
    );
  });
});
