// SPDX-License-Identifier: MIT
// The live controls and the timers list in the shipped executable on a
// private desktop (Xvfb, openbox, xcompmgr, a session bus of its own): the
// live controls operated from the keyboard as a user without a mouse would,
// the list with the mouse. One start per theme; a picture of each window in
// each theme is kept under test-artifacts/controls/.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const xs = require('../lib/xsession');
const runs = require('../lib/runs');
const tray = require('../multi/lib/traymenu');
const foreign = require('../lib/foreign');

const { WINDOW_WAIT, STATE_WAIT, parse } = runs;
const ARTIFACTS = path.join(xs.REPO, 'test-artifacts', 'controls');
const SETTINGS_TITLE = 'Tickvane — Settings';
const LIST_TITLE = 'Tickvane — Timers';
const W1 = 'widget-1765000000001';
const BASE = { muted: false, dockCorner: null, dockTitle: null };
// Where things are in the 176x224 tile: the ring (focuses the page), the hide
// button, and the symbol with its timeframe tag.
const TILE_RING_AT = { x: 88, y: 120 };
const TILE_HIDE_AT = { x: 146, y: 29 };
const TILE_ID_BOX = { x: 14, y: 18, width: 80, height: 22 };
const BAR_SIZE = { width: 358, height: 70 };
// In the 300x516 live controls window.
const CHIP_5M_AT = { x: 231, y: 100 };
const SESSION_24_7_AT = { x: 62, y: 483 };
const SESSION_REGULAR_AT = { x: 150, y: 483 };
const DOCK_SWITCH_AT = { x: 254, y: 423 };
// Another application's window, clear of the centred live controls.
const CHART = { id: 'chart', title: 'Chart', x: 830, y: 200, w: 420, h: 360 };

function storage(theme) {
  return {
    'tkv.onboarded': '1',
    'tkv.registry': ['main', W1],
    'tkv.global': { theme, sessionMode: 'midnight', formFactor: 'tile' },
    // A 60-minute manager: its look holds still while the other one changes.
    // The other sits clear of the centred live controls window.
    'tkv.inst.main': { ...BASE, symbol: 'ES', timeframe: 60, x: 100, y: 120 },
    [`tkv.inst.${W1}`]: { ...BASE, symbol: 'NQ', timeframe: 5, x: 40, y: 460 },
  };
}

const widgets = (s) =>
  xs.findWindows(s, { name: 'Tickvane', onlyVisible: false }).filter((id) => {
    const c = xs.clientGeometry(s, id);
    return c.width > 100 && c.height > 40;
  });

async function widgetAt(s, x, y) {
  return xs.waitFor(
    () =>
      xs.findWindows(s, { name: 'Tickvane' }).find((id) => {
        const p = runs.topLeft(s, id);
        return p.x === x && p.y === y;
      }),
    { timeout: STATE_WAIT, what: `the widget at (${x}, ${y})` },
  );
}

// Keys go to the focused window: a click on the widget's ring first.
async function keyOnWidget(s, id, key) {
  await runs.focusByClick(s, id, TILE_RING_AT);
  xs.x(s, 'xdotool', 'key', key);
}

async function keysTo(s, id, ...keys) {
  xs.x(s, 'xdotool', 'windowactivate', '--sync', id);
  await xs.sleep(200);
  for (const k of keys) {
    xs.x(s, 'xdotool', 'key', k);
    await xs.sleep(120);
  }
}

// Does `act` until `done` holds, three times at most: under a loaded machine
// a key may reach a window before its page has the focus.
async function until(s, act, done, what) {
  for (let attempt = 0; attempt < 3; attempt++) {
    await act();
    const result = await xs.waitFor(done, { timeout: STATE_WAIT / 2, what }).catch(() => null);
    if (result) return result;
  }
  throw new Error(`no ${what} after three tries`);
}

// Runs of rows down a column of the list window: stretches at least 30 px
// tall whose colour differs from the page's background.
function listRows(s, id, x = 22) {
  const c = xs.clientGeometry(s, id);
  const column = runs.pixels(s, id, { x, y: 0, width: 1, height: c.height });
  const bg = column.subarray(0, 3);
  const found = [];
  let start = -1;
  for (let y = 0; y <= c.height; y++) {
    const i = y * 3;
    const differs =
      y < c.height &&
      Math.abs(column[i] - bg[0]) + Math.abs(column[i + 1] - bg[1]) + Math.abs(column[i + 2] - bg[2]) > 6;
    if (differs && start < 0) start = y;
    if (!differs && start >= 0) {
      if (y - start >= 30) found.push({ top: start, bottom: y });
      start = -1;
    }
  }
  return found;
}

// The "+ New timer" button: the first accent-coloured run at least 20 px
// tall down a column near the right edge (a hovered row's border is 1 px).
function newTimerButton(s, id) {
  const c = xs.clientGeometry(s, id);
  const x = c.width - 30;
  const column = runs.pixels(s, id, { x, y: 0, width: 1, height: c.height });
  let start = -1;
  for (let y = 0; y < c.height; y++) {
    const [r, g, b] = column.subarray(y * 3, y * 3 + 3);
    if (b > 150 && b > r + 40 && b > g + 40) {
      if (start < 0) start = y;
      if (y - start >= 20) return { x, y: start + 10 };
    } else {
      start = -1;
    }
  }
  return null;
}

// A window has drawn its page once its top band holds more than a few colours
// (a window not painted yet is one flat colour).
async function painted(s, id) {
  const c = xs.clientGeometry(s, id);
  await xs.waitFor(
    () => {
      const band = runs.pixels(s, id, { x: 0, y: 0, width: c.width, height: 60 });
      const colours = new Set();
      for (let i = 0; i < band.length; i += 3) colours.add(band.readUIntBE(i, 3));
      return colours.size > 8;
    },
    { timeout: STATE_WAIT, what: 'the page painted' },
  );
}

// Waits, when a 60-minute candle is near its close, until it has closed: its
// colours move through the approach (the last 2 minutes) and the alert, and
// then the manager's look holds still for the next minutes.
async function clearOfTheHour() {
  const now = new Date();
  const left = 3600 - (now.getMinutes() * 60 + now.getSeconds());
  if (left < 180) await xs.sleep((left + 2) * 1000);
}

for (const theme of ['light', 'dark']) {
  test(`live controls and timers list, ${theme} theme`, async (t) => {
    const s = await xs.startSession({ width: 1280, height: 800 });
    const run = await runs.launch(s, { storage: storage(theme), exe: runs.ownCopy(t) });
    t.after(async () => {
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      fs.writeFileSync(path.join(ARTIFACTS, `output-${theme}.log`), run.app.lines.join('\n'));
      await run.stop();
      await s.stop();
    });
    await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
    const manager = await widgetAt(s, 100, 120);
    const other = await widgetAt(s, 40, 460);
    await xs.sleep(800);

    await t.test(
      '"l" opens the resizable timers list; a row click brings back a hidden widget; "+ New timer" adds one',
      async () => {
        await keyOnWidget(s, manager, 'l');
        const [list] = await xs.waitForWindows(s, { name: LIST_TITLE, count: 1, ...WINDOW_WAIT });
        const c = xs.clientGeometry(s, list);
        assert.deepEqual([c.width, c.height], [320, 380]);
        const hints = xs.x(s, 'xprop', '-id', list, 'WM_NORMAL_HINTS');
        assert.doesNotMatch(hints, /program specified maximum size: 320 by 380/, 'the list can be resized');
        const rows = await xs.waitFor(
          () => {
            const r = listRows(s, list);
            return r.length === 2 ? r : null;
          },
          { timeout: STATE_WAIT, what: 'two rows' },
        );
        await painted(s, list);
        runs.screenshot(s, list, ARTIFACTS, `list-${theme}.png`);

        runs.clickIn(s, other, TILE_HIDE_AT);
        await xs.waitFor(() => !xs.clientGeometry(s, other).mapped, { timeout: STATE_WAIT, what: 'the widget hidden' });
        runs.clickIn(s, list, { x: 160, y: Math.round((rows[1].top + rows[1].bottom) / 2) });
        await xs.waitFor(() => xs.clientGeometry(s, other).mapped, {
          timeout: STATE_WAIT,
          what: 'the hidden widget back',
        });
        assert.deepEqual(runs.topLeft(s, other), { x: 40, y: 460 }, 'back where it was');

        // The same list from the tray, then its button.
        tray.click(run.busEnv, 'Timers…');
        await xs.nothingHappens(800, 'a second timers list');
        assert.deepEqual(xs.findWindows(s, { name: LIST_TITLE, onlyVisible: false }), [list]);
        const button = newTimerButton(s, list);
        assert.ok(button, 'the "+ New timer" button shows');
        // A press that openbox spends on focusing the window clicks nothing.
        for (let attempt = 0; attempt < 3 && xs.findWindows(s, { name: 'Tickvane' }).length < 3; attempt++) {
          runs.clickIn(s, list, button);
          await xs
            .waitFor(() => xs.findWindows(s, { name: 'Tickvane' }).length === 3, {
              timeout: STATE_WAIT / 2,
              what: 'a new widget',
            })
            .catch(() => {});
        }
        runs.screenshot(s, list, ARTIFACTS, `list-after-new-${theme}.png`);
        await xs.waitForWindows(s, { name: 'Tickvane', count: 3, ...WINDOW_WAIT });
        await runs.waitForStored(run, { 'tkv.registry': (v) => v && parse(v).length === 3 }, 'three timers');
        await xs.waitFor(() => listRows(s, list).length === 3, { timeout: STATE_WAIT, what: 'a third row' });
        xs.x(s, 'wmctrl', '-i', '-c', list);
      },
    );

    await t.test(
      '"," opens the live controls; a timeframe picked with the keyboard changes that widget only',
      async () => {
        await clearOfTheHour();
        const before = { manager: runs.pixels(s, manager, TILE_ID_BOX), other: runs.pixels(s, other, TILE_ID_BOX) };
        const settings = await until(
          s,
          () => keyOnWidget(s, other, 'comma'),
          () => xs.findWindows(s, { name: SETTINGS_TITLE })[0],
          'the live controls window',
        );
        const c = xs.clientGeometry(s, settings);
        assert.deepEqual([c.width, c.height], [300, 516]);
        await painted(s, settings);
        runs.screenshot(s, settings, ARTIFACTS, `settings-${theme}.png`);

        const managerRecord = run.stored()['tkv.inst.main'];
        // A click puts the focus on the checked chip (5m); the right arrow
        // moves the check to 10m.
        await until(
          s,
          async () => {
            runs.clickIn(s, settings, CHIP_5M_AT);
            await keysTo(s, settings, 'Right');
          },
          () => parse(run.stored()[`tkv.inst.${W1}`]).timeframe === 10,
          'the new timeframe',
        );
        const stored = run.stored();
        assert.equal(stored['tkv.inst.main'], managerRecord, 'the other timer is left alone');
        assert.deepEqual(parse(stored[`tkv.inst.${W1}`]), {
          ...BASE,
          symbol: 'NQ',
          timeframe: 10,
          x: 40,
          y: 460,
          floatX: null,
          floatY: null,
        });
        await xs.waitFor(() => !runs.pixels(s, other, TILE_ID_BOX).equals(before.other), {
          timeout: STATE_WAIT,
          what: 'the widget showing its new timeframe',
        });
        assert.ok(runs.pixels(s, manager, TILE_ID_BOX).equals(before.manager), 'the other widget looks the same');

        // The dock switch: the widget docks onto the chart's nearest corner;
        // the window itself stores nothing.
        const apps = await foreign.start(s, { env: { GDK_SCALE: '1' } });
        try {
          await apps.open(CHART);
          await xs.sleep(500);
          const floating = runs.topLeft(s, other);
          runs.clickIn(s, settings, DOCK_SWITCH_AT);
          const docked = await runs.waitForStored(
            run,
            {
              [`tkv.inst.${W1}`]: (v) => v && parse(v).dockTitle === CHART.title,
            },
            'the widget docked',
          );
          const record = parse(docked[`tkv.inst.${W1}`]);
          assert.ok(['tl', 'tr', 'bl', 'br'].includes(record.dockCorner), `corner ${record.dockCorner}`);
          assert.deepEqual([record.floatX, record.floatY], [floating.x, floating.y], 'where it floated, kept');
          await xs.waitFor(
            () => {
              const p = runs.topLeft(s, other);
              return p.x === record.x && p.y === record.y && (p.x !== floating.x || p.y !== floating.y);
            },
            { timeout: STATE_WAIT, what: 'the widget on the chart corner' },
          );
        } finally {
          await apps.stop();
        }

        // From the checked session button, Tab passes the market zone and
        // goes on to the widget style (the open-time row is hidden for
        // 24 / 7): Bar.
        await until(
          s,
          async () => {
            runs.clickIn(s, settings, SESSION_24_7_AT);
            await keysTo(s, settings, 'Tab', 'Tab', 'Right');
          },
          () => parse(run.stored()['tkv.global']).formFactor === 'bar',
          'the bar style',
        );
        await xs.waitFor(
          () => {
            const all = widgets(s);
            return (
              all.length === 3 &&
              all.every((id) => {
                const g = xs.clientGeometry(s, id);
                return g.width === BAR_SIZE.width && g.height === BAR_SIZE.height;
              })
            );
          },
          { timeout: STATE_WAIT, what: 'every widget as a bar' },
        );

        await until(
          s,
          () => keysTo(s, settings, 'Escape'),
          () => xs.findWindows(s, { name: SETTINGS_TITLE, onlyVisible: false }).length === 0,
          'Escape closing the window',
        );
      },
    );
  });
}

// The open time typed in the live controls: kept when the window closes
// before the field loses the focus, by Escape or by the window manager
// (Alt+F4), and the widget follows at once.
test('a market open typed in the live controls is kept however the window closes', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const start = storage('dark');
  start['tkv.global'] = { ...start['tkv.global'], sessionMode: 'session', sessionOpen: '08:30' };
  const run = await runs.launch(s, { storage: start, exe: runs.ownCopy(t) });
  t.after(async () => {
    await run.stop();
    await s.stop();
  });
  await xs.waitForWindows(s, { name: 'Tickvane', count: 2, ...WINDOW_WAIT });
  const other = await widgetAt(s, 40, 460);
  const cases = [
    { hour: ['0', '9'], expect: '09:30', close: (id) => keysTo(s, id, 'Escape') },
    { hour: ['1', '0'], expect: '10:30', close: (id) => keysTo(s, id, 'alt+F4') },
  ];
  for (const c of cases) {
    const settings = await until(
      s,
      () => keyOnWidget(s, other, 'comma'),
      () => xs.findWindows(s, { name: SETTINGS_TITLE })[0],
      'the live controls window',
    );
    await painted(s, settings);
    // From the checked session button ("Regular"), Tab passes the market
    // zone and reaches the open time's hour; the digits are typed and the
    // field keeps the focus.
    runs.clickIn(s, settings, SESSION_REGULAR_AT);
    await keysTo(s, settings, 'Tab', 'Tab', ...c.hour);
    await c.close(settings);
    await xs.waitFor(() => xs.findWindows(s, { name: SETTINGS_TITLE, onlyVisible: false }).length === 0, {
      timeout: STATE_WAIT,
      what: 'the live controls closed',
    });
    await runs.waitForStored(
      run,
      { 'tkv.global': (v) => v && parse(v).sessionOpen === c.expect },
      `the open ${c.expect} stored`,
    );
  }
});
