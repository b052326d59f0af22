// SPDX-License-Identifier: MIT
// The widget page in the real host under Xvfb, openbox and xcompmgr: window
// sizes of the looks, read back from X with xwininfo, live commands between
// windows, and hiding. Runs a test build of the host whose pages are the
// product's plus the test agent (tests/host/harness/agent.js).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const xs = require('../lib/xsession');
const runs = require('../lib/runs');
const webstorage = require('../lib/webstorage');
const tray = require('../multi/lib/traymenu');
const { startWatcher } = require('../lib/sni_watcher');
const { startControl } = require('../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');

// Starts the host on a fresh profile past first run: the manager widget
// "main" shows, scriptable through `run(label, code)`. With `ownBus` the
// program gets a session bus of the test's own, whose address is
// `busEnv.DBUS_SESSION_BUS_ADDRESS` (for reading the tray), and a stand-in
// panel on it that shows the tray.
async function startWidgets(t, { scale = 1, ownBus = false } = {}) {
  const s = await xs.startSession({ width: 1280, height: 800, scale });
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
  const ctl = await startControl();
  const bus = ownBus ? await runs.startBus(s.env) : null;
  const env = { TKV_HARNESS_PORT: String(ctl.port) };
  if (bus) env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const watcher = bus ? startWatcher({ ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }) : null;
  if (watcher) await watcher.ready();
  const app = xs.startApp(s, HOSTED, { env, bus: !bus });
  t.after(async () => {
    await app.stop();
    if (watcher) await watcher.stop();
    if (bus) bus.stop();
    await ctl.close();
    await s.stop();
  });
  const run = (label, code) => ctl.run(label, code);
  const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 20000 });
  assert.equal(await run('main', 'return TKV.INST'), 'main');
  return { s, ctl, app, run, id, busEnv: { ...s.env, ...env } };
}

// Logical size of a window as X reports it.
function sizeOf(s, id) {
  const g = xs.clientGeometry(s, id);
  return `${g.width / s.scale}x${g.height / s.scale}`;
}

async function waitForSize(s, id, size, what) {
  await xs.waitFor(() => sizeOf(s, id) === size, { timeout: 5000, what: `${what}: ${size}, have ${sizeOf(s, id)}` });
}

// The window as X shows it, composited, for people to look at.
async function shot(s, id, name) {
  const dir = path.join(xs.REPO, 'test-artifacts', 'pages');
  fs.mkdirSync(dir, { recursive: true });
  await xs.sleep(400); // let the page paint at its new size
  xs.x(s, 'import', '-window', id, path.join(dir, `host-${name}.png`));
}

test('looks resize the window, verified by X', async (t) => {
  for (const scale of [1, 2]) {
    await t.test(`at display scale ${scale}`, async (tt) => {
      const { s, run, id } = await startWidgets(tt, { scale });
      await waitForSize(s, id, '176x224', 'tile at start');
      const g = xs.clientGeometry(s, id);
      assert.deepEqual([g.width, g.height], [176 * scale, 224 * scale], 'physical pixels');

      // The key I, pressed on the focused widget.
      xs.x(s, 'xdotool', 'windowactivate', '--sync', id);
      xs.x(s, 'xdotool', 'key', '--clearmodifiers', 'i');
      await waitForSize(s, id, '248x64', 'chip');
      await shot(s, id, `chip-scale${scale}`);
      assert.equal(await run('main', "return document.body.classList.contains('chip-mode')"), true);
      xs.x(s, 'xdotool', 'key', '--clearmodifiers', 'i');
      await waitForSize(s, id, '176x224', 'back to the tile');

      // A stored style of the widget's own window applies on its next refresh.
      for (const [form, size] of [
        ['bar', '358x70'],
        ['pill', '234x82'],
        ['xyz', '176x224'],
        ['tile', '176x224'],
      ]) {
        await run(
          'main',
          `localStorage.setItem('tkv.global', JSON.stringify({ formFactor: '${form}' })); TKV.refresh();`,
        );
        await waitForSize(s, id, size, form);
        await shot(s, id, `${form}-scale${scale}`);
      }
      // The resize reports success: the page confirmed the tile style.
      assert.deepEqual(await run('main', 'return tkvHost.currentWindow.innerSize()'), {
        width: 176 * scale,
        height: 224 * scale,
      });
    });
  }
});

test('several widgets: a stored style reaches every other widget; live commands; hiding', async (t) => {
  const { s, run, id: mainId } = await startWidgets(t);
  await run('main', 'await TKV.newTimer(); await TKV.newTimer();');
  const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 20000 });
  const registry = await run('main', 'return TKVStore.loadRegistry()');
  assert.equal(registry.length, 3);
  const [, first, second] = registry;
  for (const label of [first, second]) assert.equal(await run(label, 'return TKV.INST'), label);

  const sizes = () => ids.map((id) => sizeOf(s, id)).sort();
  await xs.waitFor(() => sizes().every((x) => x === '176x224'), { what: 'three tiles' });

  // The second timer writes the Global record, as the live controls would:
  // the storage event reaches the two others, which take the bar's size.
  await run(second, "localStorage.setItem('tkv.global', JSON.stringify({ formFactor: 'bar' }))");
  await xs.waitFor(() => sizes().join() === ['176x224', '358x70', '358x70'].join(), { what: 'bars: ' + sizes() });
  await run(second, "localStorage.setItem('tkv.global', JSON.stringify({ formFactor: 'pill' }))");
  await xs.waitFor(() => sizes().join() === ['176x224', '234x82', '234x82'].join(), { what: 'pills: ' + sizes() });
  assert.equal(await run('main', "return document.body.classList.contains('form-pill')"), true);
  await run(second, "localStorage.setItem('tkv.global', JSON.stringify({ formFactor: 'tile' }))");
  await xs.waitFor(() => sizes().every((x) => x === '176x224'), { what: 'tiles again: ' + sizes() });

  // "tkv-cmd" pauses the addressed widget only; other targets are ignored.
  const paused = (label) => run(label, "return document.getElementById('frame').classList.contains('paused')");
  await run(second, `await tkvHost.emit('tkv-cmd', { target: '${first}', action: 'pause' })`);
  await xs.waitFor(() => paused(first), { what: 'first paused' });
  assert.deepEqual([await paused('main'), await paused(second)], [false, false]);
  await run(second, "await tkvHost.emit('tkv-cmd', { target: 'widget-0', action: 'pause' })");
  await run(second, "await tkvHost.emit('tkv-cmd', { target: 'main', action: 'bogus' })");
  await run(second, "await tkvHost.emit('tkv-cmd', null)");
  await xs.nothingHappens(300, 'a command for no widget, or not one, pausing a widget');
  assert.deepEqual([await paused('main'), await paused(first), await paused(second)], [false, true, false]);
  // The command toggles: a second "pause" resumes.
  await run('main', `await tkvHost.emit('tkv-cmd', { target: '${first}', action: 'pause' })`);
  await xs.waitFor(async () => !(await paused(first)), { what: 'first resumed' });

  // The hide button hides the window and changes no stored record.
  const before = await run('main', 'return JSON.stringify(Object.entries(localStorage).sort())');
  await run(first, "document.getElementById('close-btn').click()");
  await xs.waitFor(() => xs.findWindows(s, { name: 'Tickvane' }).length === 2, { what: 'one widget hidden' });
  assert.ok(xs.findWindows(s, { name: 'Tickvane' }).includes(mainId));
  assert.equal(await run('main', 'return JSON.stringify(Object.entries(localStorage).sort())'), before);
  // Its page keeps running.
  assert.equal(await run(first, 'return TKV.INST'), first);
});

test('the widget, the timers list and the tray show one time, on a skewed clock', async (t) => {
  const { s, run, busEnv } = await startWidgets(t, { ownBus: true });
  // Seconds left as the tray tooltip says ("ES 5M · 03:12 to close").
  const trayLeft = () => {
    const m = /^ES 5M · (\d\d):(\d\d)/.exec(tray.tooltip(busEnv) || '');
    return m ? Number(m[1]) * 60 + Number(m[2]) : null;
  };
  const seconds = (text) => {
    const m = /^(\d\d):(\d\d)$/.exec(text || '');
    return m ? Number(m[1]) * 60 + Number(m[2]) : null;
  };
  // The widget's count, the list row's and the tray's, read in that order
  // and then the widget again. Each window changes its count on its own
  // timer at each second, so any of them may show a second on either side:
  // the other two must lie within a second of the widget's readings.
  const readings = async () => {
    const before = seconds(await run('main', "return document.getElementById('count').textContent"));
    const row = seconds(await run('list', "return document.querySelector('.row-count').textContent"));
    const shown = trayLeft();
    const after = seconds(await run('main', "return document.getElementById('count').textContent"));
    return { before, row, shown, after, agree: [row, shown].every((v) => v >= after - 1 && v <= before + 1) };
  };
  await xs.waitFor(() => trayLeft() !== null, { timeout: 20000, what: 'the tray tooltip' });
  await run('main', 'TKV.openList(); return 1');
  await xs.waitFor(() => xs.findWindows(s, { name: 'Tickvane — Timers' }).length === 1, {
    timeout: 20000,
    what: 'the timers list',
  });
  await xs.waitFor(async () => (await run('list', 'return document.querySelectorAll(".list-row").length')) === 1, {
    timeout: 20000,
    what: 'the list row',
  });
  const first = await readings();
  assert.ok(first.agree, `at the start: ${JSON.stringify(first)}`);

  // Another window stores an offset 7 s ahead (as a widget's clock sync
  // does): every window counts
  // on it at once, the manager, the list and the tray.
  await run('list', "localStorage.setItem('tkv.clockOffset', '7000'); return 1");
  // The tray's next tick, a second at most, carries it.
  await xs.sleep(1500);
  for (let i = 0; i < 4; i++) {
    const r = await readings();
    assert.ok(r.agree, `with the clock 7 s ahead: ${JSON.stringify(r)}`);
    await xs.sleep(700);
  }
  // The local clock's count and the widget's, at one instant.
  const [local, skewed] = await run('main', 'return [TKV.compute(new Date()).remaining, TKV.compute().remaining]');
  const d = (((local - skewed) % 300) + 300) % 300;
  assert.ok(
    d > 6.5 && d < 7.5,
    `the widget counts on the skewed clock (${local.toFixed(1)} s local, ${skewed.toFixed(1)} s corrected)`,
  );
});
