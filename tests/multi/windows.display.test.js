// SPDX-License-Identifier: MIT
// Several timers on a real desktop: the shipped executable under Xvfb,
// openbox and xcompmgr, each start with fresh data and config folders and a
// session bus of its own. Storage is seeded into and read from WebKit's
// local storage file; the tray menu is clicked over D-Bus as a panel would.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const xs = require('../lib/xsession');
const {
  WINDOW_WAIT,
  STATE_WAIT,
  launch,
  parse,
  waitForStored,
  pixel,
  clickIn,
  focusByClick,
  topLeft,
  ownCopy,
} = require('../lib/runs');
const tray = require('./lib/traymenu');

const SETUP_TITLE = 'Tickvane — Set up';
const ARTIFACTS = path.join(xs.REPO, 'test-artifacts', 'multi');
const W1 = 'widget-1765000000001';
const W2 = 'widget-1765000000002';
const DEFAULTS = {
  symbol: 'ES',
  timeframe: 5,
  muted: false,
  dockCorner: null,
  dockTitle: null,
  x: null,
  y: null,
  floatX: null,
  floatY: null,
};
// Where things are in the 360x496 setup page and the 176x224 tile.
const CREATE_AT = { x: 180, y: 334 };
const BOOT_BOX_AT = { x: 34, y: 295 };
const BOOT_BOX_EDGE = { x: 40, y: 295 }; // inside the box, clear of the check mark
const TILE_HEAD_AT = { x: 60, y: 29 };
const TILE_HIDE_AT = { x: 146, y: 29 };

// The setup page has run its script once its dark blue header band shows.
async function setupReady(s, id) {
  await xs.waitFor(
    () => {
      const p = pixel(s, id, { x: 180, y: 40 });
      return p && p[2] > p[0] + 30 && p[2] > 50;
    },
    { timeout: STATE_WAIT, what: 'the setup page painted' },
  );
}

// Presses "Create timer" until the setup window is gone (a press may land
// while the page is still busy starting).
async function pressCreate(s, id) {
  for (let attempt = 0; attempt < 3; attempt++) {
    clickIn(s, id, CREATE_AT);
    try {
      await xs.waitFor(() => xs.findWindows(s, { name: SETUP_TITLE, onlyVisible: false }).length === 0, {
        timeout: STATE_WAIT / 2,
        what: 'the setup window to close',
      });
      return;
    } catch (e) {
      if (attempt === 2) throw e;
    }
  }
}

// Drags window `id` by its point `at` (client coordinates). A press that
// openbox spends on focusing the window moves nothing; then it tries again.
async function dragWindow(s, id, at, dx, dy) {
  const start = topLeft(s, id);
  for (let attempt = 0; attempt < 3; attempt++) {
    const c = xs.clientGeometry(s, id);
    const from = { x: c.x + at.x, y: c.y + at.y };
    xs.x(s, 'xdotool', 'mousemove', from.x, from.y, 'mousedown', 1);
    await xs.sleep(150);
    for (let i = 1; i <= 6; i++) {
      xs.x(s, 'xdotool', 'mousemove', from.x + (dx * i) / 6, from.y + (dy * i) / 6);
      await xs.sleep(60);
    }
    xs.x(s, 'xdotool', 'mouseup', 1);
    await xs.sleep(400);
    const now = topLeft(s, id);
    if (now.x !== start.x || now.y !== start.y) return now;
  }
  return topLeft(s, id);
}

// Our client windows in the order the window manager first managed them.
function managedOrder(s) {
  const list = xs.x(s, 'xprop', '-root', '_NET_CLIENT_LIST');
  return (list.match(/0x[0-9a-f]+/g) || []).map((h) => String(parseInt(h, 16)));
}

// Widget windows of ours, shown or hidden (the toolkit's own hidden leader
// window carries the same title but not the widget's size).
function widgetWindows(s) {
  return xs.findWindows(s, { name: 'Tickvane', onlyVisible: false }).filter((id) => {
    const c = xs.clientGeometry(s, id);
    return c.width === 176 && c.height === 224;
  });
}

test('several timers and the first-run setup', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  t.after(() => s.stop());
  // The first-run window's "start at login written" needs a program that may
  // be started at login (see ownCopy).
  const exe = ownCopy(t);

  await t.test('first start: hidden manager, the setup window, then "Create timer" untouched', async () => {
    const run = await launch(s, { exe });
    try {
      const [setup] = await xs.waitForWindows(s, { name: SETUP_TITLE, count: 1, ...WINDOW_WAIT });
      await setupReady(s, setup);
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      xs.tryX(s, 'import', '-silent', '-window', setup, path.join(ARTIFACTS, 'setup-window.png'));
      const client = xs.clientGeometry(s, setup);
      assert.deepEqual({ w: client.width, h: client.height }, { w: 360, h: 496 });
      assert.match(xs.netWmState(s, setup), /_NET_WM_STATE_ABOVE/);
      assert.deepEqual(xs.findWindows(s), [setup], 'the setup window is the only visible window');
      const all = widgetWindows(s);
      assert.equal(all.length, 1, 'the manager exists, hidden, and no other widget');
      assert.equal(xs.clientGeometry(s, all[0]).mapped, false);
      assert.equal('tkv.registry' in run.stored(), false);
      // The live tray image runs on a first run too, for the default timer.
      await xs.waitFor(() => /^ES 5M · /.test(tray.tooltip(run.busEnv) || ''), {
        timeout: STATE_WAIT,
        what: 'the tray tooltip of the default timer',
      });

      await pressCreate(s, setup);
      const [manager] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, ...WINDOW_WAIT });
      assert.equal(manager, all[0]);
      const stored = await waitForStored(
        run,
        {
          'tkv.inst.main': Boolean,
          'tkv.global': Boolean,
          'tkv.onboarded': (v) => v === '1',
        },
        'the setup answers',
      );
      assert.deepEqual(parse(stored['tkv.inst.main']), DEFAULTS);
      const g = parse(stored['tkv.global']);
      assert.equal(g.sessionMode, 'session');
      assert.equal(g.sessionOpen, '08:30');
      assert.equal('tkv.registry' in stored, false, 'a registry of "main" alone stays unwritten');
      assert.equal(fs.existsSync(path.join(run.config, 'autostart')), false, 'start at login untouched');
    } finally {
      await run.stop();
    }
  });

  // The box on: the entry is written, or its failure only warns.
  const bootCases = [
    { name: 'start at login written', broken: false },
    { name: 'start at login failing still completes', broken: true },
  ];
  for (const c of bootCases) {
    await t.test(`setup with the box on: ${c.name}`, async () => {
      const run = await launch(s, {
        exe,
        storage: { 'tkv.inst.main': { symbol: 'NQ', x: 900, y: 40, muted: true } },
        // A file where the autostart folder belongs: the entry cannot be written.
        prepare: c.broken ? ({ config }) => fs.writeFileSync(path.join(config, 'autostart'), '') : undefined,
      });
      try {
        const [setup] = await xs.waitForWindows(s, { name: SETUP_TITLE, count: 1, ...WINDOW_WAIT });
        await setupReady(s, setup);
        clickIn(s, setup, BOOT_BOX_AT);
        // Checked, the box turns to the accent colour.
        await xs.waitFor(
          () => {
            const p = pixel(s, setup, BOOT_BOX_EDGE);
            return p && p[2] > 180 && p[0] > 100;
          },
          { timeout: STATE_WAIT, what: 'the box checked' },
        );
        await pressCreate(s, setup);
        await xs.waitForWindows(s, { name: 'Tickvane', count: 1, ...WINDOW_WAIT });
        const stored = await waitForStored(
          run,
          { 'tkv.onboarded': (v) => v === '1', 'tkv.inst.main': Boolean },
          'the marker',
        );
        // The record is replaced; the manager, shown again where it stood, may
        // store that place once more right after.
        const main = parse(stored['tkv.inst.main']);
        assert.deepEqual(
          { ...main, x: null, y: null, floatX: null, floatY: null },
          DEFAULTS,
          'symbol and mute are reset',
        );
        const entry = path.join(run.config, 'autostart', 'tickvane.desktop');
        if (c.broken) {
          assert.equal(fs.statSync(path.join(run.config, 'autostart')).isFile(), true);
          await xs.waitFor(() => /CONSOLE WARN autostart: /.test(run.app.stderr), {
            timeout: STATE_WAIT,
            what: 'the autostart warning',
          });
        } else {
          assert.match(fs.readFileSync(entry, 'utf8'), /^Exec=.*tickvane/m);
        }
      } finally {
        await run.stop();
      }
    });
  }

  const threeTimers = {
    'tkv.registry': ['main', W1, W2],
    'tkv.inst.main': { ...DEFAULTS, x: 100, y: 120 },
    [`tkv.inst.${W1}`]: { ...DEFAULTS, symbol: 'NQ', x: 420, y: 130 },
    [`tkv.inst.${W2}`]: { ...DEFAULTS, symbol: 'BTC', x: 760, y: 300 },
  };

  await t.test('a start with the marker restores every registered timer in order, where it was', async () => {
    const run = await launch(s, { exe, storage: { ...threeTimers, 'tkv.onboarded': '1' } });
    try {
      const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
      const expected = [
        { x: 100, y: 120 },
        { x: 420, y: 130 },
        { x: 760, y: 300 },
      ];
      const order = managedOrder(s).filter((id) => ids.includes(id));
      await xs
        .waitFor(
          () =>
            order.every((id, i) => {
              const p = topLeft(s, id);
              return p.x === expected[i].x && p.y === expected[i].y;
            }),
          { timeout: STATE_WAIT, what: 'the saved positions' },
        )
        .catch(() => {
          assert.deepEqual(
            order.map((id) => topLeft(s, id)),
            expected,
          );
        });
      assert.deepEqual(
        order.map((id) => topLeft(s, id)),
        expected,
        'manager, then the widgets in registry order',
      );
      assert.equal(xs.findWindows(s, { name: SETUP_TITLE, onlyVisible: false }).length, 0);
    } finally {
      await run.stop();
    }
  });

  await t.test(
    "stored entries that are no timer's id are dropped with a warning; one without a record opens centred",
    async () => {
      // Any window may write the registry: other kinds' labels in it must not
      // become widget windows (the outline's would be moved by docking, the
      // live controls' closed by opening them).
      const run = await launch(s, {
        exe,
        storage: {
          'tkv.onboarded': '1',
          'tkv.registry': ['main', 'dock-outline', 'settings', 'not a label!', W1],
          'tkv.inst.main': { ...DEFAULTS, x: 40, y: 40 },
        },
      });
      try {
        const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
        for (const stray of ['dock-outline', 'settings', 'not a label!']) {
          await xs.waitFor(() => run.app.stderr.includes(`registry: dropped an entry that is no timer: "${stray}"`), {
            timeout: STATE_WAIT,
            what: `the warning about ${stray}`,
          });
        }
        await waitForStored(run, { 'tkv.registry': (v) => v === JSON.stringify(['main', W1]) }, 'the registry cleaned');
        await xs
          .waitFor(
            () => ids.some((id) => topLeft(s, id).x === (1280 - 176) / 2 && topLeft(s, id).y === (800 - 224) / 2),
            {
              timeout: STATE_WAIT,
              what: `${W1} centred`,
            },
          )
          .catch(() => assert.fail(JSON.stringify(ids.map((id) => topLeft(s, id)))));
        await xs.nothingHappens(1000, 'another widget window opening');
        assert.equal(widgetWindows(s).length, 2, 'the manager and the one timer, no other widget window');
      } finally {
        await run.stop();
      }
    },
  );

  await t.test('a start without the marker opens only the setup window, whatever is registered', async () => {
    const run = await launch(s, { exe, storage: threeTimers });
    try {
      const [setup] = await xs.waitForWindows(s, { name: SETUP_TITLE, count: 1, ...WINDOW_WAIT });
      await xs.nothingHappens(2500, 'a widget showing before the setup is done');
      assert.deepEqual(xs.findWindows(s), [setup]);
      const hidden = widgetWindows(s);
      assert.equal(hidden.length, 1, 'only the hidden manager');
      assert.equal(xs.clientGeometry(s, hidden[0]).mapped, false);
      assert.deepEqual(parse(run.stored()['tkv.registry']), ['main', W1, W2]);
      // Closed by its title bar button: nothing stored, the manager stays
      // hidden and the program keeps running.
      xs.x(s, 'wmctrl', '-c', SETUP_TITLE);
      await xs.waitFor(() => xs.findWindows(s, { name: SETUP_TITLE, onlyVisible: false }).length === 0, {
        timeout: STATE_WAIT,
        what: 'the setup window closed',
      });
      await xs.nothingHappens(1500, 'the program ending with its setup window');
      assert.equal(run.app.proc.exitCode, null, 'still running');
      assert.deepEqual(xs.findWindows(s), []);
      assert.equal('tkv.onboarded' in run.stored(), false);
    } finally {
      await run.stop();
    }
  });

  await t.test('"New timer" twice from the tray, the manager hidden: two timers at its position + 28', async () => {
    const run = await launch(s, {
      exe,
      storage: { 'tkv.onboarded': '1', 'tkv.inst.main': { ...DEFAULTS, x: 200, y: 150 } },
    });
    try {
      const [manager] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, ...WINDOW_WAIT });
      await xs
        .waitFor(() => topLeft(s, manager).x === 200 && topLeft(s, manager).y === 150, {
          timeout: STATE_WAIT,
          what: 'the manager in place',
        })
        .catch((e) => {
          e.message += ` (${JSON.stringify(topLeft(s, manager))}; ${run.app.stderr})`;
          throw e;
        });
      await xs.waitFor(() => tray.itemName(run.busEnv), { timeout: STATE_WAIT, what: 'the tray item' });
      // Hidden by its own button, the manager still answers, from where it
      // stood. A click before the page listens does nothing: then again.
      const unmapped = () => !xs.clientGeometry(s, manager).mapped;
      for (let attempt = 0; attempt < 3 && !unmapped(); attempt++) {
        clickIn(s, manager, TILE_HIDE_AT);
        await xs.waitFor(unmapped, { timeout: 1500, what: 'the manager hidden' }).catch(() => {});
      }
      assert.equal(xs.clientGeometry(s, manager).mapped, false, 'the manager hidden');
      tray.click(run.busEnv, 'New timer');
      tray.click(run.busEnv, 'New timer');
      const others = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
      assert.equal(others.includes(manager), false);
      await xs
        .waitFor(() => others.every((id) => topLeft(s, id).x === 228 && topLeft(s, id).y === 178), {
          timeout: STATE_WAIT,
          what: 'the new windows at (228, 178)',
        })
        .catch(() =>
          assert.deepEqual(
            others.map((id) => topLeft(s, id)),
            [
              { x: 228, y: 178 },
              { x: 228, y: 178 },
            ],
          ),
        );
      const stored = await waitForStored(run, { 'tkv.registry': (v) => v && parse(v).length === 3 }, 'the registry');
      const registry = parse(stored['tkv.registry']);
      assert.equal(registry[0], 'main');
      assert.notEqual(registry[1], registry[2]);
      for (const id of registry.slice(1)) {
        assert.match(id, /^widget-\d{13}$/);
        const record = parse(stored['tkv.inst.' + id]);
        assert.deepEqual({ ...record, x: null, y: null, floatX: null, floatY: null }, DEFAULTS);
        assert.deepEqual([record.x, record.y], [228, 178]);
      }
    } finally {
      await run.stop();
    }
  });

  await t.test('the openers: one timers list, raised again; live controls replaced on each opening', async () => {
    const run = await launch(s, { exe, storage: { ...threeTimers, 'tkv.onboarded': '1' } });
    const titled = (title) => xs.findWindows(s, { name: title, onlyVisible: false });
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
      // The manager, left of where the centred auxiliary windows open.
      const widget = await xs.waitFor(
        () => xs.findWindows(s, { name: 'Tickvane' }).find((id) => topLeft(s, id).x === 100),
        {
          timeout: STATE_WAIT,
          what: 'the manager at its place',
        },
      );
      // Keys go to the focused widget: a click on its ring first.
      await focusByClick(s, widget, { x: 88, y: 120 });
      xs.x(s, 'xdotool', 'key', 'l');
      const [list] = await xs.waitForWindows(s, { name: 'Tickvane — Timers', count: 1, ...WINDOW_WAIT });
      const listClient = xs.clientGeometry(s, list);
      assert.deepEqual([listClient.width, listClient.height], [320, 380]);
      // Again from the tray: the same window, not a second one.
      tray.click(run.busEnv, 'Timers…');
      await xs.nothingHappens(1500, 'a second timers list');
      assert.deepEqual(titled('Tickvane — Timers'), [list]);

      await focusByClick(s, widget, { x: 88, y: 120 });
      xs.x(s, 'xdotool', 'key', 'comma');
      const [first] = await xs.waitForWindows(s, { name: 'Tickvane — Settings', count: 1, ...WINDOW_WAIT });
      const c = xs.clientGeometry(s, first);
      assert.deepEqual([c.width, c.height], [300, 516]);
      await focusByClick(s, widget, { x: 88, y: 120 });
      xs.x(s, 'xdotool', 'key', 'comma');
      await xs.waitFor(
        () => {
          const now = titled('Tickvane — Settings');
          return now.length === 1 && now[0] !== first;
        },
        { timeout: STATE_WAIT, what: 'a fresh live controls window in place of the first' },
      );
    } finally {
      await run.stop();
    }
  });

  await t.test('at a scale of 2 saved and new positions stay physical pixels', async () => {
    const run = await launch(s, {
      exe,
      env: { GDK_SCALE: '2' },
      storage: {
        'tkv.onboarded': '1',
        'tkv.registry': ['main', W1],
        'tkv.inst.main': { ...DEFAULTS, x: 300, y: 100 },
        [`tkv.inst.${W1}`]: { ...DEFAULTS, x: 700, y: 250 },
      },
    });
    try {
      const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
      const at = (x, y) => ids.find((id) => topLeft(s, id).x === x && topLeft(s, id).y === y);
      await xs
        .waitFor(() => at(300, 100) && at(700, 250), { timeout: STATE_WAIT, what: 'both at their saved places' })
        .catch(() => {
          assert.deepEqual(
            ids.map((id) => topLeft(s, id)),
            [
              { x: 300, y: 100 },
              { x: 700, y: 250 },
            ],
          );
        });
      const client = xs.clientGeometry(s, at(300, 100));
      assert.deepEqual([client.width, client.height], [352, 448], 'the widget is 176 x 224 logical pixels');
      await xs.waitFor(() => tray.itemName(run.busEnv), { timeout: STATE_WAIT, what: 'the tray item' });
      tray.click(run.busEnv, 'New timer');
      const all = await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
      const created = all.find((id) => !ids.includes(id));
      await xs
        .waitFor(() => topLeft(s, created).x === 328 && topLeft(s, created).y === 128, {
          timeout: STATE_WAIT,
          what: 'the new timer 28 physical pixels from the manager',
        })
        .catch(() => assert.deepEqual(topLeft(s, created), { x: 328, y: 128 }));
    } finally {
      await run.stop();
    }
  });

  await t.test('a dragged widget stores where it settled; hiding keeps it; "Show all" brings it back', async () => {
    const run = await launch(s, { exe, storage: { ...threeTimers, 'tkv.onboarded': '1' } });
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
      const widget = await xs.waitFor(
        () =>
          xs.findWindows(s, { name: 'Tickvane' }).find((id) => {
            const p = topLeft(s, id);
            return p.x === 420 && p.y === 130;
          }),
        { timeout: STATE_WAIT, what: `${W1} at its place` },
      );
      await xs.sleep(800);
      await dragWindow(s, widget, TILE_HEAD_AT, 150, 90);
      const moved = topLeft(s, widget);
      assert.ok(Math.abs(moved.x - 570) <= 3 && Math.abs(moved.y - 220) <= 3, `dragged to ${JSON.stringify(moved)}`);
      const key = `tkv.inst.${W1}`;
      const stored = await waitForStored(
        run,
        {
          [key]: (v) => v && parse(v).x === moved.x && parse(v).y === moved.y,
        },
        'the settled position',
      );
      const record = parse(stored[key]);
      assert.deepEqual(record, { ...DEFAULTS, symbol: 'NQ', x: moved.x, y: moved.y, floatX: moved.x, floatY: moved.y });

      clickIn(s, widget, TILE_HIDE_AT);
      await xs.waitFor(() => !xs.clientGeometry(s, widget).mapped, { timeout: STATE_WAIT, what: 'the widget hidden' });
      await xs.nothingHappens(1500, 'hiding the widget changing its record or the registry');
      const after = run.stored();
      assert.deepEqual(parse(after[key]), record, 'the record stays');
      assert.deepEqual(parse(after['tkv.registry']), ['main', W1, W2], 'the registry stays');
      assert.equal(xs.findWindows(s, { name: 'Tickvane' }).length, 2);

      tray.click(run.busEnv, 'Show all');
      await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
      assert.deepEqual(topLeft(s, widget), moved, 'shown again where it was');
    } finally {
      await run.stop();
    }
  });
});

// A widget stored or left where no monitor is: it comes fully onto the
// nearest one, and its stored place stays until the user moves it.
test('a widget with no part on any monitor comes onto the nearest one', async (t) => {
  // The manager on screen, one other timer stored at (x, y).
  const launchWith = (s, x, y) =>
    launch(s, {
      storage: {
        'tkv.onboarded': '1',
        'tkv.registry': ['main', W1],
        'tkv.inst.main': { ...DEFAULTS, x: 100, y: 100 },
        [`tkv.inst.${W1}`]: { ...DEFAULTS, x, y },
      },
    });
  await t.test('stored on a monitor that is no longer there', async () => {
    const s = await xs.startSession({ width: 1280, height: 800 });
    const run = await launchWith(s, 5000, 3000);
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
      await xs
        .waitFor(
          () =>
            widgetWindows(s).some((id) => {
              const p = topLeft(s, id);
              return p.x === 1280 - 176 && p.y === 800 - 224;
            }),
          { timeout: STATE_WAIT, what: 'the widget in the bottom-right corner of the screen' },
        )
        .catch(() => {
          assert.fail(JSON.stringify(widgetWindows(s).map((id) => topLeft(s, id))));
        });
      // Where it stays once its page has restored it.
      await xs.nothingHappens(2500, 'the page moving the widget off the corner');
      assert.ok(
        widgetWindows(s).some((id) => {
          const p = topLeft(s, id);
          return p.x === 1280 - 176 && p.y === 800 - 224;
        }),
        `fully on screen: ${JSON.stringify(widgetWindows(s).map((id) => topLeft(s, id)))}`,
      );
      const r = parse(run.stored()[`tkv.inst.${W1}`]);
      assert.deepEqual([r.x, r.y], [5000, 3000], 'the stored place stays');
    } finally {
      await run.stop();
      await s.stop();
    }
  });

  await t.test('the screen made smaller under a running widget', async () => {
    const s = await xs.startSession({ width: 1600, height: 1200, resizable: true });
    const run = await launchWith(s, 1300, 900);
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
      const at = (x, y) =>
        widgetWindows(s).find((id) => {
          const p = topLeft(s, id);
          return p.x === x && p.y === y;
        });
      const id = await xs.waitFor(() => at(1300, 900), { timeout: STATE_WAIT, what: 'the widget where it was stored' });
      const movesTo = (x, y, what) =>
        xs
          .waitFor(
            () => {
              const p = topLeft(s, id);
              return p.x === x && p.y === y;
            },
            { timeout: STATE_WAIT, what },
          )
          .catch(() => {
            assert.fail(`at ${JSON.stringify(topLeft(s, id))}`);
          });
      xs.resize(s, 1024, 768);
      await movesTo(1024 - 176, 768 - 224, 'the widget on the smaller screen');
      assert.deepEqual(
        topLeft(
          s,
          widgetWindows(s).find((w) => w !== id),
        ),
        { x: 100, y: 100 },
        'the manager, on screen, stays',
      );
      // A panel takes the lower part of the screen (the window manager's
      // work area): the widget, now wholly under it, comes above it.
      const area = '0,0,1024,500';
      xs.x(
        s,
        'xprop',
        '-root',
        '-f',
        '_NET_WORKAREA',
        '32c',
        '-set',
        '_NET_WORKAREA',
        [area, area, area, area].join(','),
      );
      await movesTo(1024 - 176, 500 - 224, 'the widget above the panel');
      const r = parse(run.stored()[`tkv.inst.${W1}`]);
      assert.deepEqual([r.x, r.y], [1300, 900], 'the stored place stays');
    } finally {
      await run.stop();
      await s.stop();
    }
  });
});
