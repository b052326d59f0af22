// SPDX-License-Identifier: MIT
// The window list on a Wayland desktop: KWin on a virtual output with
// Xwayland, on the private session bus this test runs in (ctest starts it
// under dbus-run-session). A native Wayland chart (GTK on its Wayland back
// end), which X11 cannot see, is listed with the frame KWin gives it; a
// widget (the test build of the host with the product's pages, on
// Xwayland) docks flush at its corner and follows it when KWin moves it.
// Positions are read back from KWin itself.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const kwin = require('../lib/kwin');
const webstorage = require('../lib/webstorage');
const { startControl } = require('./control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const NATIVE = path.join(xs.REPO, 'tests', 'lib', 'wayland_window.py');
const CHART = 'Native chart ES 5m';
const WINDOWS = '(typeof workspace.windowList === "function" ? workspace.windowList() : workspace.clientList())';

function startNativeWindow(env, title, w, h) {
  const proc = spawn('/usr/bin/python3', [NATIVE, title, String(w), String(h)], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const shown = new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).on('line', (l) => l.startsWith('shown') && resolve(l));
    proc.on('exit', (code) => reject(new Error(`the native window ended: ${code}`)));
  });
  return { proc, shown, stop: () => proc.exitCode === null && proc.kill('SIGTERM') };
}

test('the window list on KWin', { skip: !kwin.available() && 'kwin_wayland is not installed' }, async (t) => {
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');
  const k = await kwin.start({ width: 1280, height: 800 });
  t.after(() => k.stop());
  // Every window as KWin sees it: {title: {x, y, w, h}}.
  const frames = async () => {
    const out = await k.script(`for (const w of ${WINDOWS}) { const g = w.frameGeometry;
      print(JSON.stringify({ title: String(w.caption), x: g.x, y: g.y, w: g.width, h: g.height, wayland: !w.windowId })); }`, { wait: 0 });
    return Object.fromEntries(out.map((l) => JSON.parse(l)).map((f) => [f.title, f]));
  };
  const place = (title, x, y) =>
    k.script(`for (const w of ${WINDOWS}) if (w.caption === ${JSON.stringify(title)}) {
      const g = w.frameGeometry; w.frameGeometry = { x: ${x}, y: ${y}, width: g.width, height: g.height }; }`, { wait: 0 });

  const chart = startNativeWindow(k.env, CHART, 600, 400);
  t.after(() => chart.stop());
  assert.match(await chart.shown, /Wayland/, 'the chart is a native Wayland window');
  await place(CHART, 300, 200);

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

  await t.test('a native Wayland chart is listed with the frame KWin gives it; our own windows are not', async () => {
    const seen = await xs.waitFor(async () => {
      const l = await list();
      return l.some((w) => w.title === CHART) ? l : null;
    }, { timeout: 15000, what: 'the native chart in list_windows' });
    const f = (await frames())[CHART];
    assert.equal(f.wayland, true);
    assert.deepEqual(seen.find((w) => w.title === CHART), { title: CHART, x: f.x, y: f.y, w: f.w, h: f.h });
    assert.deepEqual([f.x, f.y], [300, 200]);
    assert.ok(!seen.some((w) => /^Tickvane/.test(w.title)), JSON.stringify(seen));
  });

  await t.test('a report from anyone but KWin is refused', async () => {
    const fake = JSON.stringify([{ title: 'Fake', x: 0, y: 0, w: 500, h: 500, pid: 1, normal: true, minimized: false,
      skipTaskbar: false, onCurrentDesktop: true, stacking: 99 }]);
    const r = spawnSync('gdbus', ['call', '--session', '-d', 'com.tickvane.desktop',
      '-o', '/com/tickvane/desktop/WindowList', '-m', 'com.tickvane.desktop.WindowList.Update', fake], { env: k.env, encoding: 'utf8' });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /AccessDenied: only KWin reports windows here/);
    assert.ok(!(await list()).some((w) => w.title === 'Fake'));
  });

  await t.test('a widget docks flush at the chart\'s corner and follows it when it moves', async () => {
    const widgetAt = async () => (await frames()).Tickvane;
    const chartFrame = async () => (await frames())[CHART];
    let c = await chartFrame();
    // The tile's corner sits on the chart's corner: the window has an 8 px clear margin.
    await run("await tkvHost.emit('tkv-cmd', { target: 'main', action: 'setDock', value: true })");
    await xs.waitFor(async () => {
      const w = await widgetAt();
      return w.x === c.x - 8 && w.y === c.y - 8;
    }, { timeout: 10000, what: `the widget docked at ${c.x - 8},${c.y - 8}` });
    assert.equal((await run("return JSON.parse(localStorage.getItem('tkv.inst.main')).dockTitle")), CHART);

    await place(CHART, 520, 320);
    c = await chartFrame();
    assert.deepEqual([c.x, c.y], [520, 320]);
    const moved = Date.now();
    await xs.waitFor(async () => {
      const w = await widgetAt();
      return w.x === c.x - 8 && w.y === c.y - 8;
    }, { timeout: 10000, what: 'the widget to follow the chart' });
    t.diagnostic(`followed ${Date.now() - moved} ms after the chart moved`);
  });
});
