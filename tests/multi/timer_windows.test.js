// SPDX-License-Identifier: MIT
// The rules behind the timers' windows: ids, new records, saved positions,
// first run, restore order and the window definitions.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const I = require('../../pages/timer_windows.js');
const AUX = require('../../pages/aux_windows.js');
const STORE_DEFAULTS = require('../../pages/store.js').INSTANCE_DEFAULTS;

test('instance ids', async (t) => {
  await t.test('"widget-" and the local clock in whole milliseconds', () => {
    assert.equal(I.instanceIdFor(1765432109876), 'widget-1765432109876');
    assert.equal(I.instanceIdFor(1765432109876.9), 'widget-1765432109876');
    assert.match(I.instanceIdFor(Date.now()), /^widget-\d{13}$/);
  });

  await t.test('an id already taken moves on to the next free millisecond', () => {
    const taken = ['main', 'widget-100', 'widget-101'];
    assert.equal(I.instanceIdFor(100, taken), 'widget-102');
    assert.equal(I.instanceIdFor(99, taken), 'widget-99');
    // Two timers within one millisecond: the second sees the first as taken.
    const first = I.instanceIdFor(500, []);
    assert.notEqual(I.instanceIdFor(500, [first]), first);
  });

  await t.test('ids survive percent-encoding unchanged in the settings address', () => {
    assert.equal(AUX.settingsAddress('main'), 'settings.html?target=main');
    assert.equal(AUX.settingsAddress('widget-1765432109876'), 'settings.html?target=widget-1765432109876');
    // An id read from a page address may carry anything; it stays one parameter.
    assert.equal(AUX.settingsAddress('a b&c=d/é'), 'settings.html?target=a%20b%26c%3Dd%2F%C3%A9');
    const back = new URLSearchParams(AUX.settingsAddress('a b&c=d/é').split('?')[1]).get('target');
    assert.equal(back, 'a b&c=d/é');
  });
});

test('new timer records', async (t) => {
  await t.test('a copy of the defaults at the manager position plus 28, 28', () => {
    const r = I.newTimerRecord(STORE_DEFAULTS, { x: 300, y: 200 });
    assert.deepEqual(r, {
      symbol: 'ES',
      timeframe: 5,
      muted: false,
      dockCorner: null,
      dockTitle: null,
      x: 328,
      y: 228,
      floatX: null,
      floatY: null,
    });
    assert.notEqual(r, STORE_DEFAULTS);
    assert.equal(STORE_DEFAULTS.x, null, 'the shared defaults stay untouched');
  });

  await t.test('negative and zero positions cascade too; no position means centred', () => {
    const cases = [
      [{ x: 0, y: 0 }, [28, 28]],
      [{ x: -1280, y: -40 }, [-1252, -12]],
      [null, [null, null]],
      [undefined, [null, null]],
      [{ x: 10 }, [null, null]],
      [{ x: NaN, y: 5 }, [null, null]],
    ];
    for (const [pos, [x, y]] of cases) {
      const r = I.newTimerRecord(STORE_DEFAULTS, pos);
      assert.deepEqual([r.x, r.y], [x, y], JSON.stringify(pos));
    }
  });

  await t.test('two records made from the defaults do not share state', () => {
    const a = I.newTimerRecord(STORE_DEFAULTS, { x: 1, y: 1 });
    const b = I.newTimerRecord(STORE_DEFAULTS, null);
    a.symbol = 'NQ';
    assert.equal(b.symbol, 'ES');
  });
});

test('saved positions and widget windows', async (t) => {
  await t.test('both coordinates must be numbers; 0 counts as set', () => {
    const cases = [
      [{ x: 0, y: 0 }, true],
      [{ x: -300, y: 12 }, true],
      [{ x: 10, y: null }, false],
      [{ x: null, y: 10 }, false],
      [{ x: '10', y: '20' }, false],
      [{ x: Infinity, y: 1 }, false],
      [{}, false],
      [null, false],
    ];
    for (const [record, expected] of cases) assert.equal(I.hasPosition(record), expected, JSON.stringify(record));
  });

  await t.test('a widget opens at its record, else centred, frameless and above', () => {
    const placed = I.widgetWindowOptions({ x: 640, y: 0 });
    assert.deepEqual(placed, {
      title: 'Tickvane',
      width: 176,
      height: 224,
      resizable: false,
      maximizable: false,
      decorations: false,
      transparent: true,
      alwaysOnTop: true,
      skipTaskbar: false,
      x: 640,
      y: 0,
    });
    const centred = I.widgetWindowOptions({ x: null, y: 5 });
    assert.equal(centred.center, true);
    assert.equal('x' in centred || 'y' in centred, false);
  });

  await t.test('the auxiliary windows: labels, pages, titles, sizes and options', () => {
    const rows = [
      [AUX.SETTINGS_WINDOW, 'settings', undefined, 'Tickvane — Settings', 300, 516, false],
      [AUX.LIST_WINDOW, 'list', 'list.html', 'Tickvane — Timers', 320, 380, true],
      [AUX.ONBOARDING_WINDOW, 'onboarding', 'onboarding.html', 'Tickvane — Set up', 360, 496, false],
    ];
    for (const [def, label, url, title, width, height, resizable] of rows) {
      assert.equal(def.label, label);
      assert.equal(def.url, url);
      assert.deepEqual(def.options, {
        title,
        width,
        height,
        resizable,
        maximizable: false,
        decorations: true,
        transparent: false,
        alwaysOnTop: true,
        center: true,
      });
    }
  });
});

test('start-up decisions', async (t) => {
  await t.test('first run is the manager without a marker', () => {
    const cases = [
      ['main', null, true],
      ['main', undefined, true],
      ['main', '', true],
      ['main', '1', false],
      ['main', '0', false],
      ['widget-1765432109876', null, false],
      ['Main', null, false],
    ];
    for (const [id, marker, expected] of cases) assert.equal(I.isFirstRun(id, marker), expected, `${id} ${marker}`);
  });

  await t.test('the manager restores the others in registry order, each once', () => {
    assert.deepEqual(I.restoreIds(['main', 'widget-3', 'widget-1', 'widget-2']), ['widget-3', 'widget-1', 'widget-2']);
    assert.deepEqual(I.restoreIds(['widget-2', 'main', 'widget-2', 'widget-1']), ['widget-2', 'widget-1']);
    assert.deepEqual(I.restoreIds(['main']), []);
    assert.deepEqual(I.restoreIds(null), []);
    // Stored entries of any other form are no timers: never window labels.
    const poisoned = [
      'main',
      'dock-outline',
      'settings',
      'widget-1765400000000',
      'widget-x',
      'widget-',
      'widget-1 ',
      7,
      null,
      'widget-12345678901234567',
    ];
    assert.deepEqual(I.restoreIds(poisoned), ['widget-1765400000000']);
    assert.deepEqual(
      I.strayIds(poisoned),
      poisoned.filter((id) => id !== 'main' && id !== 'widget-1765400000000'),
    );
  });
});

test('outside the host the page runs alone', async () => {
  // Loaded in Node there is no host: nothing of the window management runs.
  assert.equal(await I.bootstrap(), undefined);
  assert.equal(await I.createWidgetWindow('widget-1'), null);
  assert.equal(await I.hideWindow(), undefined);
});
