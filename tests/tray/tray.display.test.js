// SPDX-License-Identifier: MIT
// The tray of the shipped executable, seen from a panel: a stand-in
// StatusNotifierWatcher and D-Bus calls on the private session bus this
// test runs in (ctest starts it under dbus-run-session), the program under
// Xvfb with openbox. The item registers (again after a panel restart), its
// tooltip and image follow the most urgent timer of a seeded store every
// second, and its menu shows every window again and quits.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const xs = require('../lib/xsession');
const webstorage = require('../lib/webstorage');

const { SNI, PYTHON, startWatcher } = require('../lib/sni_watcher');
const BUS = process.env.DBUS_SESSION_BUS_ADDRESS;
const DOT = '\u00b7';

function sni(...args) {
  return JSON.parse(execFileSync(PYTHON, [SNI, ...args.map(String)], { encoding: 'utf8' }) || 'null');
}

// ---- Local storage of the web view ----

// Writes records into the web view's local storage before the program first starts.
const seed = (session, entries) => webstorage.seed(session.dirs.data, entries);

// ---- What the tray should show ----

// Remaining seconds of a `tf`-minute candle at local time `ms` (midnight mode).
function remaining(tf, ms) {
  const d = new Date(ms);
  const sod = d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
  const period = tf * 60;
  return period - (((sod % period) + period) % period);
}

// The tooltip is one of the texts the tray could show within a second or
// two of `ms` for the seeded timers [{symbol, tf}] in registry order.
function expectedTooltips(timers, ms) {
  const out = new Set();
  for (let dt = -2000; dt <= 2000; dt += 250) {
    let best = null;
    for (const t of timers) {
      const r = remaining(t.tf, ms + dt);
      if (best === null || r < best.r) best = { ...t, r };
    }
    const mmss = Math.ceil(best.r);
    const text = `${best.symbol} ${best.tf}M ${DOT} ${String(Math.floor(mmss / 60)).padStart(2, '0')}:${String(mmss % 60).padStart(2, '0')}`;
    // The default threshold of 60 s, capped at half the candle as in the widget.
    out.add(text + (best.r <= Math.min(60, best.tf * 30) ? ` ${DOT} closing soon` : ' to close'));
  }
  return out;
}

function startTickvane(session) {
  return xs.startApp(session, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: BUS } });
}

test('the tray of the real executable on a private session bus', async (t) => {
  assert.ok(BUS, 'runs under dbus-run-session');
  const s = await xs.startSession({ width: 1280, height: 800 });
  t.after(() => s.stop());
  let watcher = startWatcher();
  t.after(() => watcher.stop());
  await watcher.ready();
  let registrations = 0;
  let app = null;
  t.after(async () => {
    if (app) await app.stop('SIGKILL');
  });

  const timers = [
    { id: 'main', symbol: 'ES', tf: 5 },
    { id: 'widget-1765800000000', symbol: 'CL', tf: 1 },
  ];
  seed(s, {
    'tkv.onboarded': '1',
    'tkv.registry': timers.map((x) => x.id),
    'tkv.global': { alertThreshold: 60 },
    ...Object.fromEntries(timers.map((x) => [`tkv.inst.${x.id}`, { symbol: x.symbol, timeframe: x.tf }])),
  });
  let service = null;

  await t.test('the item registers with the watcher and serves the menu', async () => {
    app = startTickvane(s);
    service = await watcher.registered(++registrations);
    const p = sni('props', service);
    assert.equal(p.Id, 'tkv-tray');
    assert.equal(p.ItemIsMenu, false);
    assert.equal(p.Menu, '/MenuBar');
    assert.equal(p.IconPixmap.length, 1, 'one image');
    const menu = await xs.waitFor(
      () => {
        const rows = sni('layout', service);
        return rows.length === 4 ? rows : null;
      },
      { what: 'the menu' },
    );
    assert.deepEqual(
      menu.map((r) => r.label),
      ['New timer', 'Timers\u2026', 'Show all', 'Quit'],
    );
  });

  await t.test('tooltip and image follow the most urgent seeded timer every second', async () => {
    // Wait for the manager's first update, then watch three more.
    await xs.waitFor(() => sni('props', service).ToolTip.title !== 'Tickvane', {
      timeout: 30000,
      what: 'the first live tooltip',
    });
    // Each sample is the tooltip as it changes to the next second.
    const samples = [];
    for (let i = 0; i < 3; i++) {
      const last = samples.length ? samples[samples.length - 1].title : 'Tickvane';
      const sample = await xs.waitFor(
        () => {
          const at = Date.now();
          const p = sni('props', service);
          return p.ToolTip.title !== last ? { at, title: p.ToolTip.title, icon: p.IconPixmap } : null;
        },
        { timeout: 5000, what: 'the tooltip to move on' },
      );
      samples.push(sample);
    }
    for (const { at, title, icon } of samples) {
      const allowed = expectedTooltips(timers, at);
      assert.ok(allowed.has(title), `tooltip "${title}" is not one of ${JSON.stringify([...allowed])}`);
      assert.equal(icon.length, 1);
      assert.equal(icon[0].w, 32);
      assert.equal(icon[0].h, 32);
      assert.equal(icon[0].argb.length, 4096);
      // 12 o'clock on the ring, ARGB: the arc (violet or amber), opaque.
      const i = (3 * 32 + 16) * 4;
      const [a, r, g, b] = icon[0].argb.slice(i, i + 4);
      assert.ok(a > 200, `alpha at 12 o'clock: ${a}`);
      const violet = Math.abs(r - 145) < 20 && Math.abs(g - 132) < 20 && Math.abs(b - 217) < 20;
      const amber = Math.abs(r - 224) < 20 && Math.abs(g - 168) < 20 && Math.abs(b - 106) < 20;
      assert.ok(violet || amber, `colour at 12 o'clock: ${r},${g},${b}`);
    }
    assert.equal(new Set(samples.map((x) => x.title)).size, 3, 'a new tooltip every second');
    const images = new Set(samples.map((x) => x.icon[0].argb.join(',')));
    assert.ok(images.size >= 2, 'the image changes as the candle ages');
  });

  await t.test('a panel restart registers the item again', async () => {
    await watcher.stop();
    watcher = startWatcher();
    await watcher.ready();
    registrations = 0;
    const again = await watcher.registered(++registrations);
    assert.equal(again, service);
    assert.ok(sni('props', again).ToolTip.title.length > 0);
  });

  await t.test('a killed page process: every widget counts again, the tooltip moves again', async () => {
    const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, timeout: 30000 });
    const web = xs.sessionProcesses(s).filter(xs.isWebProcess);
    assert.equal(web.length, 1, 'one page process serves both widgets');
    const shot = (id) => execFileSync('import', ['-window', id, 'rgba:-'], { env: s.env, maxBuffer: 1 << 24 });
    // Every widget's image changes within the next 2 s.
    const allCounting = async () => {
      const first = ids.map(shot);
      const changed = () => ids.map(shot).every((b, i) => !b.equals(first[i]));
      return xs.waitFor(changed, { timeout: 2000, interval: 200, what: 'every widget to change' }).catch(() => false);
    };
    assert.ok(await allCounting(), 'both widgets count before');
    const killedAt = Date.now();
    process.kill(web[0], 'SIGKILL');
    // Frozen pages would keep their last frame: each widget must change
    // from one second to the next again.
    await xs.waitFor(allCounting, { timeout: 30000, interval: 0, what: 'every widget to count again' });
    t.diagnostic(`widgets counting again ${Date.now() - killedAt} ms after the kill`);
    const tooltips = [];
    await xs.waitFor(
      async () => {
        tooltips.push(sni('props', service).ToolTip.title);
        const recent = tooltips.slice(-3);
        return recent.length === 3 && new Set(recent).size === 3;
      },
      { timeout: 30000, interval: 1100, what: 'the tooltip to move every second' },
    );
    t.diagnostic(`tooltip moving again ${Date.now() - killedAt} ms after the kill`);
    assert.match(app.stderr, /^Tickvane: the page process crashed; loading 2 window\(s\) again$/m);
  });

  await t.test('"Show all" brings back a hidden and a minimized window', async () => {
    const [hidden, minimized] = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, timeout: 30000 });
    // Minimized first, so that nothing covers the other one's hide button
    // (new widgets may open at the same place).
    xs.x(s, 'xdotool', 'windowminimize', minimized);
    await xs.waitFor(() => /_NET_WM_STATE_HIDDEN/.test(xs.netWmState(s, minimized)), {
      what: 'a widget to be minimized',
    });
    // The widget's own hide button, top right of the 176x224 tile.
    xs.x(s, 'xdotool', 'mousemove', '--window', hidden, 146, 29, 'click', 1);
    await xs.waitFor(() => !xs.clientGeometry(s, hidden).mapped, { what: 'the other widget to hide' });

    const menu = sni('layout', service);
    sni('click', service, menu.find((r) => r.label === 'Show all').id);
    const back = (id) => xs.clientGeometry(s, id).mapped && !/_NET_WM_STATE_HIDDEN/.test(xs.netWmState(s, id));
    await xs.waitFor(() => back(hidden) && back(minimized), { what: 'both windows to come back' });
  });

  await t.test('"New timer" reaches the manager page, which opens one more widget', async () => {
    const menu = sni('layout', service);
    sni('click', service, menu.find((r) => r.label === 'New timer').id);
    await xs.waitForWindows(s, { name: 'Tickvane', count: 3, timeout: 30000 });
  });

  await t.test('"Quit" ends the program with status 0 and the item leaves the bus', async () => {
    const menu = sni('layout', service);
    sni('click', service, menu.find((r) => r.label === 'Quit').id);
    const code = await xs.exitWithin(app, 15000);
    assert.equal(code, 0, app.stderr);
    app = null;
    assert.equal(sni('owner', service), false);
  });

  await t.test('without a session bus the tray cannot be built and start-up fails', async () => {
    app = xs.startApp(s, xs.TICKVANE, {
      bus: false,
      env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
    });
    const code = await xs.exitWithin(app, 60000);
    const stderr = app.stderr;
    app = null;
    assert.notEqual(code, 0);
    assert.notEqual(code, 'still running');
    assert.match(stderr, /error while running Tickvane: .*session bus/);
  });
});
