// SPDX-License-Identifier: MIT
// The window list on the Wayland desktops: KWin on a virtual output and
// GNOME Shell headless with the program's extension, each with Xwayland, on
// the private session bus this test runs in (ctest starts it under
// dbus-run-session). A native Wayland chart (GTK on its Wayland back end),
// which X11 cannot see, is listed with the frame the compositor gives it; a
// widget (the test build of the host with the product's pages, on Xwayland)
// docks flush at its corner and follows it when the compositor moves it.
// Positions are read back from the compositor itself. With TKV_DESKTOP=trixie
// the compositors are Debian 13's (KWin 6.3, GNOME Shell 48) from the test
// tree, each on a session bus of its own (tests/lib/trixie.js).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const kwin = require('../lib/kwin');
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

async function gnomeDesktop() {
  const g = await gnome.start({ width: 1280, height: 800 });
  return {
    ...g,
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
      assert.deepEqual(
        seen.find((w) => w.title === CHART),
        { title: CHART, x: f.x, y: f.y, w: f.w, h: f.h },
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
    // The tile's corner sits on the chart's corner: the window has an 8 px clear margin.
    await run("await tkvHost.emit('tkv-cmd', { target: 'main', action: 'setDock', value: true })");
    await xs
      .waitFor(
        async () => {
          const w = await widgetAt();
          return w.x === c.x - 8 && w.y === c.y - 8;
        },
        { timeout: 10000, what: `the widget docked at ${c.x - 8},${c.y - 8}` },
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
        return w.x === c.x - 8 && w.y === c.y - 8;
      },
      { timeout: 10000, what: 'the widget to follow the chart' },
    );
    t.diagnostic(`followed ${Date.now() - moved} ms after the chart moved`);
  });
  if (k.reportFrom === 'KWin')
    await sub('the script leaves KWin when the program ends', async () => {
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
            `tickvane-window-list-${app.pid()}`,
          ],
          { env: k.env, encoding: 'utf8' },
        ).stdout.trim();
      assert.equal(loaded(), '(true,)');
      const pid = app.pid();
      assert.equal(await app.stop(), 0);
      const after = spawnSync(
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
          `tickvane-window-list-${pid}`,
        ],
        { env: k.env, encoding: 'utf8' },
      );
      assert.equal(after.stdout.trim(), '(false,)');
    });
  return { app, list };
}

test('the window list on KWin', { skip: !kwin.available() && 'kwin_wayland is not installed' }, async (t) => {
  await dockingOnto(t, await kwinDesktop());
});

// At scale 2 KWin's frames are in logical pixels and Xwayland's in physical
// ones (Plasma 6 lets X11 programs scale themselves): the widget must still
// sit flush. It does not yet: the widget lands at half the chart's corner
// (146,96 for 292,192), the script's logical frame taken as X11 pixels.
test('the window list on KWin at scale 2', { skip: !trixie.wanted() && "Debian 13's KWin only" }, async (t) => {
  await dockingOnto(t, await kwinDesktop({ scale: 2 }), { todo: 'the KWin list is not scaled to Xwayland yet' });
});

// GNOME Shell 45 and later take only extensions in the module format.
const noExtension = () =>
  !gnome.available()
    ? 'gnome-shell is not installed'
    : !gnome.extensionFor(gnome.shellMajor()) && `no extension for GNOME Shell ${gnome.shellMajor()} is shipped`;

test('the window list on GNOME Shell, with the extension', { skip: noExtension() }, async (t) => {
  const g = await gnomeDesktop();
  await dockingOnto(t, g);
  await t.test('no window was raised with the time 0 (Mutter reports such a request)', () => {
    assert.ok(!g.lines.some((l) => /timestamp of 0/.test(l)), g.lines.filter((l) => /timestamp/.test(l)).join('\n'));
  });
});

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
