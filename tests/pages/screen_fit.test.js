// SPDX-License-Identifier: MIT
// Keeping windows on screen when the monitors change.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const F = require('../../pages/screen_fit.js');

test('a window with no part on any work area goes fully onto the nearest one', async (t) => {
  const left = { x: 0, y: 0, width: 1600, height: 1000 };
  const right = { x: 1600, y: 0, width: 1280, height: 1024 };
  const tile = (x, y) => ({ x, y, w: 176, h: 224 });
  const cases = [
    ['stored on a monitor that is gone', tile(5000, 3000), [left], true, { x: 1424, y: 776 }],
    ['left of everything', tile(-400, 300), [left, right], true, { x: 0, y: 300 }],
    ['past the right monitor, nearer to it', tile(3000, 500), [left, right], true, { x: 2704, y: 500 }],
    ['above the right monitor', tile(2000, -300), [left, right], true, { x: 2000, y: 0 }],
    ['a sliver left by the window manager', tile(1583, 978), [left], true, { x: 1424, y: 776 }],
    ['39 px across on screen', tile(1561, 500), [left], true, { x: 1424, y: 500 }],
    ['40 x 40 px on screen stays', tile(1560, 960), [left], false, null],
    ['across two monitors stays', tile(1500, 100), [left, right], false, null],
    ['no work areas known: left alone', tile(5000, 3000), [], false, { x: 5000, y: 3000 }],
    [
      'unusable areas are skipped',
      tile(5000, 3000),
      [null, { x: 0, y: 0, width: 0, height: 10 }, left],
      true,
      { x: 1424, y: 776 },
    ],
  ];
  for (const [what, rect, areas, off, fitted] of cases) {
    await t.test(what, () => {
      assert.equal(F.isOffScreen(rect, areas), off);
      if (fitted) assert.deepEqual(F.fitOnScreen(rect, areas), fitted);
    });
  }
  // Bigger than the area: its top-left corner goes to the area's.
  assert.deepEqual(F.fitOnScreen({ x: 4000, y: 0, w: 2000, h: 1200 }, [left]), { x: 0, y: 0 });
});
