// SPDX-License-Identifier: MIT
// The window list on the Wayland desktops: KWin on a virtual output and
// GNOME Shell headless with the program's extension, each with Xwayland, on
// the private session bus this test runs in (ctest starts it under
// dbus-run-session). A native Wayland chart (GTK on its Wayland back end),
// which X11 cannot see, is listed with the frame the compositor gives it; a
// widget (the test build of the host with the product's pages, on Xwayland)
// docks flush at its corner and follows it when the compositor moves it.
// Positions are read back from the compositor itself. On GNOME Shell the
// bus is watched too: the extension serves the running program alone. With
// TKV_DESKTOP=trixie the compositors are Debian 13's (KWin 6.3, GNOME Shell
// 48) from the test tree, each on a session bus of its own
// (tests/lib/trixie.js); the tests that need no compositor run once, on
// Debian 12.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const kwin = require('../lib/kwin');
const foreign = require('../lib/foreign');
const gnome = require('../lib/gnome');
const trixie = require('../lib/trixie');
const webstorage = require('../lib/webstorage');
const { startControl } = require('./control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const NATIVE = path.join(xs.REPO, 'tests', 'lib', 'wayland_window.py');
const CHART = 'Native chart ES 5m';
const WINDOWS = '(typeof workspace.windowList === "function" ? workspace.windowList() : workspace.clientList())';

// A window as the extension reports it, and a program that serves it under
// the extension's bus name and path, as one that is not the Shell could.
const FAKE = [
  {
    title: 'Fake',
    x: 0,
    y: 0,
    w: 500,
    h: 500,
    pid: 1,
    normal: true,
    minimized: false,
    skipTaskbar: false,
    onCurrentDesktop: true,
    stacking: 99,
  },
];
const FORGER = `
import sys
from gi.repository import Gio, GLib
fake = sys.argv[1]
xml = '''<node><interface name="com.tickvane.desktop.ShellWindows">
<method name="List"><arg type="s" direction="out"/></method><signal name="Changed"><arg type="s"/></signal>
</interface></node>'''
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
iface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
def call(conn, sender, path, name, method, params, inv):
    inv.return_value(GLib.Variant('(s)', (fake,)))
bus.register_object('/com/tickvane/desktop/ShellWindows', iface, call)
def owned(conn, name):
    conn.emit_signal(None, '/com/tickvane/desktop/ShellWindows', iface.name, 'Changed', GLib.Variant('(s)', (fake,)))
    print('owned', flush=True)
Gio.bus_own_name_on_connection(bus, 'com.tickvane.desktop.ShellWindows', 0, owned, None)
GLib.MainLoop().run()
`;

function startNativeWindow(env, title, w, h) {
  const proc = spawn('/usr/bin/python3', [NATIVE, title, String(w), String(h)], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const shown = new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).on('line', (l) => l.startsWith('shown') && resolve(l));
    proc.on('exit', (code) => reject(new Error(`the native window ended: ${code}`)));
  });
  return { proc, shown, stop: () => proc.exitCode === null && proc.kill('SIGTERM') };
}

// What a test asks of a compositor: its windows' frames by title, and
// moving one (move), which place() repeats until the frame stays there: a
// window just shown may be placed once more by the compositor.
async function kwinDesktop({ scale = 1 } = {}) {
  const k = await kwin.start({ width: 1280, height: 800, scale });
  return {
    ...k,
    // X11 programs draw at the scale themselves, as Plasma's settings tell GTK.
    env: scale === 1 ? k.env : { ...k.env, GDK_SCALE: String(scale) },
    name: 'KWin',
    // KWin's frames are logical pixels; the list's are Xwayland's, `scale` times as many.
    listScale: scale,
    async frames() {
      const out = await k.script(
        `for (const w of ${WINDOWS}) { const g = w.frameGeometry;
        print(JSON.stringify({ title: String(w.caption), x: g.x, y: g.y, w: g.width, h: g.height, wayland: !w.windowId })); }`,
        { wait: 0 },
      );
      return Object.fromEntries(out.map((l) => JSON.parse(l)).map((f) => [f.title, f]));
    },
    move: (title, x, y) =>
      k.script(
        `for (const w of ${WINDOWS}) if (w.caption === ${JSON.stringify(title)}) {
        const g = w.frameGeometry; w.frameGeometry = { x: ${x}, y: ${y}, width: g.width, height: g.height }; }`,
        { wait: 0 },
      ),
    reportFrom: 'KWin',
    source: 'kwin',
  };
}

async function gnomeDesktop({ scale = 1 } = {}) {
  const g = await gnome.start({ width: 1280 * scale, height: 800 * scale, executable: HOSTED, scale });
  return {
    ...g,
    // X11 programs draw at the scale themselves, as GNOME's settings tell GTK;
    // the Shell's frames are in pixels, as Xwayland's.
    env: scale === 1 ? g.env : { ...g.env, GDK_SCALE: String(scale) },
    margin: 8 * scale,
    name: 'GNOME Shell',
    source: 'gnome-shell',
    async frames() {
      const list = await g.eval(`global.display.list_all_windows().map((w) => { const r = w.get_frame_rect();
        return { title: w.get_title(), x: r.x, y: r.y, w: r.width, h: r.height, wayland: w.get_client_type() === 0 }; })`);
      return Object.fromEntries(list.map((f) => [f.title, f]));
    },
    move: (title, x, y) =>
      g.eval(`global.display.list_all_windows().filter((w) => w.get_title() === ${JSON.stringify(title)})
        .forEach((w) => w.move_frame(true, ${x}, ${y}))`),
  };
}

const CLIENT = path.join(xs.REPO, 'tests', 'lib', 'shell_windows_client.py');
const REFUSED = 'refused org.freedesktop.DBus.Error.AccessDenied';

// Another program of the session asking the extension (--own: holding
// Tickvane's bus name): `answer` is its "listed ..." or "refused ..." line,
// heard() how many Changed reached it.
function startClient(env, ...args) {
  const proc = spawn('/usr/bin/python3', [CLIENT, ...args], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let heard = 0;
  const ended = new Promise((resolve) => proc.on('exit', resolve));
  const answer = new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).on('line', (l) => {
      if (l === 'changed') heard++;
      else if (/^(listed|refused) /.test(l)) resolve(l.slice(0, 200));
    });
    proc.on('exit', (code) => reject(new Error(`the client ended: ${code}`)));
  });
  return {
    answer,
    heard: () => heard,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await ended;
    },
  };
}

// Every Changed the bus carries, to whomever it goes ({to, body}), as
// dbus-monitor sees them; `ready` once it watches.
function monitorChanged(env) {
  const proc = spawn(
    'dbus-monitor',
    ['--session', "type='signal',interface='com.tickvane.desktop.ShellWindows',member='Changed'"],
    { env, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const signals = [];
  let last = null;
  const ready = new Promise((resolve) => {
    readline.createInterface({ input: proc.stdout }).on('line', (l) => {
      if (/ member=NameLost$/.test(l)) resolve();
      const signal = l.match(/^signal .* -> destination=(\(null destination\)|\S+) .* member=Changed$/);
      const body = l.match(/^ {3}string "(.*)"$/);
      if (signal) signals.push((last = { to: signal[1], body: null }));
      else if (body && last && last.body === null) last.body = JSON.parse(body[1]);
    });
  });
  return { signals, ready, stop: () => proc.exitCode === null && proc.kill('SIGTERM') };
}

// The unique names of the connections of process `pid`.
function connectionsOf(env, pid) {
  const bus = (...args) =>
    spawnSync(
      'gdbus',
      ['call', '--session', '-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m', ...args],
      { env, encoding: 'utf8' },
    ).stdout;
  return bus('org.freedesktop.DBus.ListNames')
    .match(/':[0-9.]+'/g)
    .map((n) => n.slice(1, -1))
    .filter((n) => bus('org.freedesktop.DBus.GetConnectionUnixProcessID', n).includes(`(uint32 ${pid},)`));
}

async function place(desktop, title, x, y) {
  await xs.waitFor(
    async () => {
      await desktop.move(title, x, y);
      await xs.sleep(200);
      const f = (await desktop.frames())[title];
      return f && f.x === x && f.y === y;
    },
    { timeout: 10000, interval: 0, what: `${title} at ${x},${y}` },
  );
}

// `todo`: what is known not to work yet on this desktop (its cases report, not fail).
async function dockingOnto(t, k, { todo } = {}) {
  const sub = (name, fn) => t.test(name, { todo }, fn);
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');
  t.after(() => k.stop());
  const frames = () => k.frames();
  const placeChart = (x, y) => place(k, CHART, x, y);

  const chart = startNativeWindow(k.env, CHART, 600, 400);
  t.after(() => chart.stop());
  assert.match(await chart.shown, /Wayland/, 'the chart is a native Wayland window');
  await placeChart(300, 200);

  const ctl = await startControl();
  t.after(() => ctl.close());
  webstorage.seed(k.dirs.data, {
    'tkv.onboarded': '1',
    'tkv.registry': ['main'],
    'tkv.inst.main': { symbol: 'ES', timeframe: 5, x: 250, y: 150 },
  });
  const app = xs.startApp({ env: k.env }, HOSTED, { bus: false, env: { TKV_HARNESS_PORT: String(ctl.port) } });
  t.after(() => app.stop('SIGKILL'));
  const run = (code) => ctl.run('main', code, 30000);
  assert.equal(await run('return TKV.INST'), 'main');
  const list = () => run("return tkvHost.invoke('list_windows')");

  await sub(
    'a native Wayland chart is listed with the frame the compositor gives it; our own windows are not',
    async () => {
      const seen = await xs
        .waitFor(
          async () => {
            const l = await list();
            return l.some((w) => w.title === CHART) ? l : null;
          },
          { timeout: 15000, what: 'the native chart in list_windows' },
        )
        .catch(async (e) => {
          throw new Error(
            `${e.message}: ${JSON.stringify(await list())}, source ${JSON.stringify(await run("return tkvHost.invoke('window_list_source')"))}` +
              `; the compositor said:\n${k.lines.filter((l) => /JS ERROR|tickvane/i.test(l)).join('\n')}` +
              `\nthe program said:\n${app.lines.filter((l) => /Tickvane|window list/.test(l)).join('\n')}`,
          );
        });
      const f = (await frames())[CHART];
      assert.equal(f.wayland, true);
      const s = k.listScale || 1;
      assert.deepEqual(
        seen.find((w) => w.title === CHART),
        { title: CHART, x: f.x * s, y: f.y * s, w: f.w * s, h: f.h * s },
      );
      assert.deepEqual([f.x, f.y], [300, 200]);
      assert.ok(!seen.some((w) => /^Tickvane/.test(w.title)), JSON.stringify(seen));
      assert.deepEqual(await run("return tkvHost.invoke('window_list_source')"), { source: k.source, missing: null });
    },
  );

  if (k.reportFrom === 'KWin')
    await sub('a report from anyone but KWin is refused', async () => {
      const fake = JSON.stringify([
        {
          title: 'Fake',
          x: 0,
          y: 0,
          w: 500,
          h: 500,
          pid: 1,
          normal: true,
          minimized: false,
          skipTaskbar: false,
          onCurrentDesktop: true,
          stacking: 99,
        },
      ]);
      // The list keeps a bus connection of its own: try every one of the program's.
      const bus = (...args) => spawnSync('gdbus', ['call', '--session', ...args], { env: k.env, encoding: 'utf8' });
      const names = bus(
        '-d',
        'org.freedesktop.DBus',
        '-o',
        '/org/freedesktop/DBus',
        '-m',
        'org.freedesktop.DBus.ListNames',
      )
        .stdout.match(/':[0-9.]+'/g)
        .map((n) => n.slice(1, -1));
      const ours = names.filter((n) =>
        bus(
          '-d',
          'org.freedesktop.DBus',
          '-o',
          '/org/freedesktop/DBus',
          '-m',
          'org.freedesktop.DBus.GetConnectionUnixProcessID',
          n,
        ).stdout.includes(`(uint32 ${app.pid()},)`),
      );
      const answers = ours.map((n) =>
        bus('-d', n, '-o', '/com/tickvane/desktop/WindowList', '-m', 'com.tickvane.desktop.WindowList.Update', fake),
      );
      assert.ok(
        answers.every((r) => r.status !== 0),
        'no connection took it',
      );
      assert.equal(answers.filter((r) => /AccessDenied: only KWin reports windows here/.test(r.stderr)).length, 1);
      assert.ok(!(await list()).some((w) => w.title === 'Fake'));
    });

  await sub("a widget docks flush at the chart's corner and follows it when it moves", async () => {
    const widgetAt = async () => (await frames()).Tickvane;
    const chartFrame = async () => (await frames())[CHART];
    let c = await chartFrame();
    // The tile's corner sits on the chart's corner: the window has an 8 px
    // clear margin, in the frames' pixels `margin`.
    const m = k.margin || 8;
    await run("await tkvHost.emit('tkv-cmd', { target: 'main', action: 'setDock', value: true })");
    await xs
      .waitFor(
        async () => {
          const w = await widgetAt();
          return w.x === c.x - m && w.y === c.y - m;
        },
        { timeout: 10000, what: `the widget docked at ${c.x - m},${c.y - m}` },
      )
      .catch(async (e) => {
        throw new Error(
          `${e.message}: it is at ${JSON.stringify(await widgetAt())}, the chart at ${JSON.stringify(c)}`,
        );
      });
    assert.equal(await run("return JSON.parse(localStorage.getItem('tkv.inst.main')).dockTitle"), CHART);

    await placeChart(520, 320);
    c = await chartFrame();
    assert.deepEqual([c.x, c.y], [520, 320]);
    const moved = Date.now();
    await xs.waitFor(
      async () => {
        const w = await widgetAt();
        return w.x === c.x - m && w.y === c.y - m;
      },
      { timeout: 10000, what: 'the widget to follow the chart' },
    );
    t.diagnostic(`followed ${Date.now() - moved} ms after the chart moved`);
  });
  if (k.reportFrom === 'KWin')
    await sub('long titles are cut as X11 titles are, and their report is still taken', async () => {
      // KWin keeps up to 400000 bytes of a caption; six of quotes, which
      // JSON doubles, would make a report longer than the program takes.
      const apps = await foreign.start(k, { env: { GDK_BACKEND: 'x11' } });
      t.after(() => apps.stop());
      for (let i = 0; i < 6; i++) {
        await apps.open({ id: `long-${i}`, title: `Long ${i}`, x: 40 + 30 * i, y: 40 + 30 * i, w: 300, h: 200 });
        await apps.bigTitle(`long-${i}`, '"', 1 << 20);
      }
      const cut = '"'.repeat(4096);
      const seen = await xs.waitFor(
        async () => {
          const l = await list();
          return l.filter((w) => w.title === cut).length === 6 ? l : null;
        },
        { timeout: 15000, what: 'the six long titles, cut' },
      );
      assert.ok(
        seen.some((w) => w.title === CHART),
        seen.map((w) => w.title.slice(0, 20)),
      );
      await apps.stop();
    });
  if (k.reportFrom === 'KWin')
    await sub('the script, under its one name, leaves KWin when the program ends', async () => {
      const loaded = () =>
        spawnSync(
          'gdbus',
          [
            'call',
            '--session',
            '-d',
            'org.kde.KWin',
            '-o',
            '/Scripting',
            '-m',
            'org.kde.kwin.Scripting.isScriptLoaded',
            'tickvane-window-list',
          ],
          { env: k.env, encoding: 'utf8' },
        ).stdout.trim();
      assert.equal(loaded(), '(true,)');
      assert.equal(await app.stop(), 0);
      assert.equal(loaded(), '(false,)');
    });
  return { app, list };
}

test('the window list on KWin', { skip: !kwin.available() && 'kwin_wayland is not installed' }, async (t) => {
  await dockingOnto(t, await kwinDesktop());
});

// At scale 2 KWin's frames are in logical pixels and Xwayland's in physical
// ones (Plasma 6 lets X11 programs scale themselves): the widget must still
// sit flush (at 292,192, not at 142,92 as when the logical frames were
// taken as Xwayland's pixels).
test('the window list on KWin at scale 2', { skip: !trixie.wanted() && "Debian 13's KWin only" }, async (t) => {
  await dockingOnto(t, await kwinDesktop({ scale: 2 }));
});

// GNOME Shell 45 and later take only extensions in the module format.
const noExtension = () =>
  !gnome.available()
    ? 'gnome-shell is not installed'
    : !gnome.extensionFor(gnome.shellMajor()) && `no extension for GNOME Shell ${gnome.shellMajor()} is shipped`;

test('the window list on GNOME Shell, with the extension', { skip: noExtension() }, async (t) => {
  const g = await gnomeDesktop();
  const monitor = monitorChanged(g.env);
  t.after(() => monitor.stop());
  await monitor.ready;
  const other = startClient(g.env);
  t.after(() => other.stop());

  await t.test('with Tickvane not running, a program holding its name is refused and nothing is sent', async () => {
    const impostor = startClient(g.env, '--own');
    t.after(() => impostor.stop());
    const answers = [await impostor.answer, await other.answer];
    const moving = startNativeWindow(g.env, 'Another window', 300, 200);
    t.after(() => moving.stop());
    await moving.shown;
    await place(g, 'Another window', 40, 40);
    moving.stop();
    // Tickvane would hand its start over to the holder of its name.
    await impostor.stop();
    assert.deepEqual(answers, [REFUSED, REFUSED]);
    assert.deepEqual(monitor.signals, []);
  });

  const { app, list } = await dockingOnto(t, g);
  // Each Changed the program was sent, and the rest.
  const ours = connectionsOf(g.env, app.pid());
  const sentToUs = () => monitor.signals.filter((s) => ours.includes(s.to));
  const reachingUs = () => monitor.signals.filter((s) => ours.includes(s.to) || s.to === '(null destination)');

  await t.test('another program is refused and hears no Changed; Tickvane alone is sent the list', async () => {
    const late = startClient(g.env);
    t.after(() => late.stop());
    assert.equal(await late.answer, REFUSED);
    assert.ok(sentToUs().length > 0, 'the program was sent Changed');
    assert.deepEqual(
      monitor.signals.filter((s) => !ours.includes(s.to)),
      [],
      `sent to others than ${ours.join(', ')}`,
    );
    assert.equal(other.heard(), 0);
    // What leaves the Shell: no process ids, nothing of ours.
    for (const { body } of sentToUs()) {
      for (const w of body) assert.deepEqual(Object.keys(w), ['title', 'x', 'y', 'w', 'h']);
      assert.ok(!body.some((w) => /^Tickvane/.test(w.title)), JSON.stringify(body));
    }
  });

  await t.test(
    'moves within one frame are reported once, with the last place; a drag once a frame at most',
    async () => {
      const chart = `global.display.list_all_windows().find((w) => w.get_title() === ${JSON.stringify(CHART)})`;
      const from = reachingUs().length;
      await g.eval(`const w = ${chart}; for (let i = 1; i <= 40; i++) w.move_frame(true, 100 + i, 100);`);
      const first = await xs.waitFor(() => reachingUs()[from], { what: 'a report of the moves' });
      // A drag: a move every 4 ms for 100 moves, against the frames the stage paints.
      const start = reachingUs().length;
      await g.eval(`const w = ${chart}; const GLib = imports.gi.GLib; const drag = (global.tkvDrag = { frames: 0, done: false });
        const painted = global.stage.connect('after-paint', () => drag.frames++); let i = 0;
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 4, () => { w.move_frame(true, 100 + ++i, 100);
          if (i < 100) return true; global.stage.disconnect(painted); drag.done = true; return false; });`);
      const { frames } = await xs.waitFor(() => g.eval('global.tkvDrag.done && global.tkvDrag'), {
        what: 'the drag to end',
      });
      await xs.waitFor(
        () => reachingUs().some((s, i) => i >= start && s.body.some((w) => w.title === CHART && w.x === 200)),
        {
          what: 'the end of the drag reported',
        },
      );
      const reports = reachingUs().length - start;
      t.diagnostic(`a drag of 100 moves: ${reports} reports in ${frames} frames`);
      assert.deepEqual(
        first.body.filter((w) => w.title === CHART).map((w) => [w.x, w.y]),
        [[140, 100]],
      );
      assert.ok(reports >= 1 && reports <= frames + 1, `${reports} reports in ${frames} frames`);
      await place(g, CHART, 520, 320);
    },
  );

  await t.test('no window was raised with the time 0 (Mutter reports such a request)', () => {
    assert.ok(!g.lines.some((l) => /timestamp of 0/.test(l)), g.lines.filter((l) => /timestamp/.test(l)).join('\n'));
  });

  await t.test('a minimised window leaves the list and comes back', async () => {
    const listed = async () => (await list()).some((w) => w.title === CHART);
    const chart = `global.display.list_all_windows().find((w) => w.get_title() === ${JSON.stringify(CHART)})`;
    await g.eval(`${chart}.minimize()`);
    await xs.waitFor(async () => !(await listed()), { what: 'the minimised chart to leave the list' });
    await g.eval(`${chart}.unminimize()`);
    await xs.waitFor(listed, { what: 'the chart back in the list' });
  });
});

// At scale 2 the widget still sits flush on the chart (GNOME Shell 48).
test(
  'the window list on GNOME Shell at scale 2',
  { skip: !trixie.wanted() ? "Debian 13's GNOME Shell only" : noExtension() },
  async (t) => {
    await dockingOnto(t, await gnomeDesktop({ scale: 2 }));
  },
);

test(
  'GNOME Shell without the extension: the first run says how to turn it on and how to get a tray',
  { skip: !gnome.available() && 'gnome-shell is not installed' },
  async (t) => {
    const g = await gnome.start({ extension: false });
    t.after(() => g.stop());
    const ctl = await startControl();
    t.after(() => ctl.close());
    const app = xs.startApp({ env: g.env }, HOSTED, { bus: false, env: { TKV_HARNESS_PORT: String(ctl.port) } });
    t.after(() => app.stop('SIGKILL'));
    await ctl.run('onboarding', 'return 0', 30000);
    assert.deepEqual(await ctl.run('onboarding', "return tkvHost.invoke('window_list_source')"), {
      source: 'xwayland',
      missing: 'gnome-shell-extension',
    });
    const note = await xs.waitFor(
      () =>
        ctl.run(
          'onboarding',
          `const n = document.getElementById('o-dock-note');
    return n.hidden ? null : { text: n.textContent, bottom: n.getBoundingClientRect().bottom, height: innerHeight };`,
        ),
      { what: 'the note on the extension' },
    );
    assert.match(note.text, /gnome-extensions enable tickvane-windows@tickvane\.com/);
    t.diagnostic(`note bottom ${note.bottom} of ${note.height}`);

    await t.test('stock GNOME has no tray: the first run says how to get one', async () => {
      const tray = await xs.waitFor(
        () =>
          ctl.run(
            'onboarding',
            `const n = document.getElementById('o-tray-note');
        return n.hidden ? null : n.textContent.replace(/\\s+/g, ' ');`,
          ),
        { what: 'the note on the tray' },
      );
      assert.match(tray, /AppIndicator extension \(gnome-shell-extension-appindicator\)/);
      // Both notes and the button, in sight without scrolling.
      const fit = await ctl.run(
        'onboarding',
        `const b = (id) => document.getElementById(id).getBoundingClientRect().bottom;
        return { tray: b('o-tray-note'), dock: b('o-dock-note'), create: b('o-create'), height: innerHeight,
          refused: !document.getElementById('o-login-note').hidden };`,
      );
      t.diagnostic(JSON.stringify(fit));
      // A build others can change (a checkout under /tmp) also says it is
      // not started at login: then the card scrolls, the button in sight.
      const shown = fit.refused ? [fit.create] : [fit.tray, fit.dock, fit.create];
      assert.ok(Math.max(...shown) <= fit.height, JSON.stringify(fit));
    });

    await t.test("a list served under the extension's name by anyone but the Shell is refused", async () => {
      const forger = spawn('/usr/bin/python3', ['-c', FORGER, JSON.stringify(FAKE)], {
        env: g.env,
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      t.after(() => forger.exitCode === null && forger.kill('SIGTERM'));
      await new Promise((resolve, reject) => {
        readline.createInterface({ input: forger.stdout }).on('line', (l) => l === 'owned' && resolve());
        forger.on('exit', (code) => reject(new Error(`the forger ended: ${code}`)));
      });
      // It has sent its list as a signal too; the program asks it again when the name appears.
      await xs.sleep(1500);
      const names = (await ctl.run('onboarding', "return tkvHost.invoke('list_windows')")).map((w) => w.title);
      assert.ok(!names.includes('Fake'), JSON.stringify(names));
      assert.deepEqual(await ctl.run('onboarding', "return tkvHost.invoke('window_list_source')"), {
        source: 'xwayland',
        missing: 'gnome-shell-extension',
      });
    });
    await t.test('no window was raised with the time 0 (Mutter reports such a request)', () => {
      assert.ok(!g.lines.some((l) => /timestamp of 0/.test(l)), g.lines.filter((l) => /timestamp/.test(l)).join('\n'));
    });
  },
);

test(
  'GNOME Shell with the extension of another install: the program is refused, says so, and lists the Xwayland windows',
  { skip: !gnome.available() && 'gnome-shell is not installed' },
  async (t) => {
    // As a build run beside the package meets it: the extension serves another executable.
    const g = await gnome.start({ executable: xs.TICKVANE });
    t.after(() => g.stop());
    const ctl = await startControl();
    t.after(() => ctl.close());
    const app = xs.startApp({ env: g.env }, HOSTED, { bus: false, env: { TKV_HARNESS_PORT: String(ctl.port) } });
    t.after(() => app.stop('SIGKILL'));
    await app.waitForLine(
      /window list: the GNOME Shell extension did not answer: .*AccessDenied.* does not run the installed Tickvane/,
    );
    assert.deepEqual(await ctl.run('onboarding', "return tkvHost.invoke('window_list_source')", 30000), {
      source: 'xwayland',
      missing: 'gnome-shell-extension',
    });
  },
);

// A program of the session holding KWin's bus name (tests/lib/fake_kwin.py),
// run as `exe` when given (a copy of Python under another file name) and
// listening on `socket` when given, as a compositor on its display; with
// `wrap`, `exe` listens and runs the program as its child `wrap`.
function startFakeKwin(env, { exe = '/usr/bin/python3', socket, wrap } = {}) {
  const script = path.join(xs.REPO, 'tests', 'lib', 'fake_kwin.py');
  const args = wrap ? ['--wrap', wrap, socket] : socket ? [socket] : [];
  const proc = spawn(exe, [script, ...args], {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS, PYTHONHOME: '/usr' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const said = [];
  readline.createInterface({ input: proc.stdout }).on('line', (l) => said.push(JSON.parse(l)));
  return {
    said,
    calls: () => said.filter((m) => m.call).map((m) => [m.call, ...m.args]),
    until: (what, pred) => xs.waitFor(() => pred(said), { timeout: 15000, what }),
    say: (cmd) => proc.stdin.write(cmd + '\n'),
    stop: () => proc.exitCode === null && proc.kill('SIGTERM'),
  };
}

// The hosted build on Xvfb, told that `wayland` is its Wayland display.
async function startOnDisplay(t, s, wayland) {
  const ctl = await startControl();
  t.after(() => ctl.close());
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
  const app = xs.startApp(s, HOSTED, {
    bus: false,
    env: {
      TKV_HARNESS_PORT: String(ctl.port),
      WAYLAND_DISPLAY: wayland,
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    },
  });
  t.after(() => app.stop('SIGKILL'));
  const run = (code) => ctl.run('main', code, 30000);
  assert.equal(await run('return TKV.INST'), 'main');
  return { app, run, list: () => run("return tkvHost.invoke('list_windows')") };
}

test(
  "a program that holds KWin's name but does not serve the display is never spoken to",
  { skip: trixie.wanted() && 'no compositor: run on Debian 12 only' },
  async (t) => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');
    const s = await xs.startSession({ width: 800, height: 600 });
    t.after(() => s.stop());
    // The display is served by another compositor (here: this test).
    const wayland = path.join(s.root, 'wl-other');
    const server = net.createServer((c) => c.destroy()).listen(wayland);
    t.after(() => server.close());
    const fake = startFakeKwin(s.env);
    t.after(() => fake.stop());
    await fake.until('the name taken', (said) => said.some((m) => m.ready));
    const { list, run } = await startOnDisplay(t, s, wayland);
    assert.ok(!(await list()).some((w) => w.title === 'Fake'));
    // Nothing to wait for: whatever the program would ask, it asks as the
    // name appears, long before its page answers.
    await xs.nothingHappens(1000, "a call to the name's owner");
    assert.deepEqual(fake.calls(), [], "no call to the name's owner");
    assert.ok(!(await list()).some((w) => w.title === 'Fake'));
    assert.notEqual((await run("return tkvHost.invoke('window_list_source')")).source, 'kwin');
  },
);

test(
  'KWin that holds a call holds nothing else; the script is replaced under its one name',
  { skip: trixie.wanted() && 'no compositor: run on Debian 12 only' },
  async (t) => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');
    const s = await xs.startSession({ width: 800, height: 600 });
    t.after(() => s.stop());
    // The compositor itself: it serves the display and runs as kwin_wayland.
    const exe = path.join(s.root, 'kwin_wayland');
    fs.copyFileSync('/usr/bin/python3', exe);
    fs.chmodSync(exe, 0o755);
    const wayland = path.join(s.root, 'wl-kwin');
    const fake = startFakeKwin(s.env, { exe, socket: wayland });
    t.after(() => fake.stop());
    await fake.until('the name taken', (said) => said.some((m) => m.ready));
    fake.say('hold');
    const { list, run } = await startOnDisplay(t, s, wayland);
    await fake.until('the old script unloaded first', (said) => said.some((m) => m.call));
    // The page answers while KWin still holds the program's first call.
    assert.equal(await run('return 1 + 1'), 2);
    assert.deepEqual(fake.calls(), [['unloadScript', 'tickvane-window-list']], 'one call, held');
    fake.say('release');
    await fake.until('the report', (said) => said.some((m) => m.update));
    assert.deepEqual(
      fake.calls().map(([m, ...args]) => [m, ...args.map((a) => String(a).replace(/^.*\//, ''))]),
      [
        ['unloadScript', 'tickvane-window-list'],
        ['loadScript', 'tickvane-window-list.js', 'tickvane-window-list'],
        ['run'],
      ],
    );
    assert.deepEqual(
      fake.said.find((m) => m.update),
      { update: 'ok' },
    );
    await xs.waitFor(async () => (await list()).some((w) => w.title === 'Fake'), { what: "the compositor's list" });
    assert.deepEqual(await run("return tkvHost.invoke('window_list_source')"), { source: 'kwin', missing: null });
  },
);

// A copy of Python under the file name `name`, in `dir`.
function pythonAs(dir, name) {
  const exe = path.join(dir, name);
  fs.copyFileSync('/usr/bin/python3', exe);
  fs.chmodSync(exe, 0o755);
  return exe;
}

test(
  "under KWin's wrapper, which holds the display, only its kwin_wayland child is KWin",
  { skip: trixie.wanted() && 'no compositor: run on Debian 12 only' },
  async (t) => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');
    const s = await xs.startSession({ width: 800, height: 600 });
    t.after(() => s.stop());
    const wrapper = pythonAs(s.root, 'kwin_wayland_wrapper');
    for (const [child, kwinItIs] of [
      ['kwin_wayland', true],
      ['kwin_wayland_helper', false],
    ]) {
      await t.test(`its child ${child}`, async (tt) => {
        const wayland = path.join(s.root, `wl-${child}`);
        const fake = startFakeKwin(s.env, { exe: wrapper, socket: wayland, wrap: pythonAs(s.root, child) });
        tt.after(() => fake.stop());
        await fake.until('the name taken', (said) => said.some((m) => m.ready));
        const { app, list } = await startOnDisplay(tt, s, wayland);
        if (kwinItIs) {
          await fake.until('the report', (said) => said.some((m) => m.update));
          assert.deepEqual(
            fake.said.find((m) => m.update),
            { update: 'ok' },
          );
          await xs.waitFor(async () => (await list()).some((w) => w.title === 'Fake'), { what: "KWin's list" });
        } else {
          await app.waitForLine(/window list: org\.kde\.KWin belongs to process \d+, not to the compositor/);
          assert.deepEqual(fake.calls(), []);
          assert.ok(!(await list()).some((w) => w.title === 'Fake'));
        }
        await app.stop('SIGKILL');
      });
    }
  },
);
