// SPDX-License-Identifier: MIT
// Docking geometry, target search, own-move echoes and record changes, as
// pure functions.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const D = {
  ...require('../../pages/dock_geometry.js'),
  ...require('../../pages/own_moves.js'),
  OUTLINE_WINDOW: require('../../pages/dock_outline.js').WINDOW,
};

const chart = (title, x, y, w, h) => ({ title, x, y, w, h });
const search = (winX, winY, windows, limit = D.SNAP, scale = 1) =>
  D.findDockTarget(D.frameRect(winX, winY, scale), windows, limit, scale);

test('a settled drag near a chart corner docks flush in it', () => {
  const t = chart('T', 100, 50, 1200, 800);
  const hit = search(1110, 640, [t]);
  assert.equal(hit.corner, 'br');
  assert.equal(hit.target, t);
  assert.equal(hit.d.toFixed(2), '22.56');
  assert.deepEqual(D.windowPosForDock(t, 'br'), { x: 1132, y: 635 });
  // Every corner puts the frame inside the chart, flush with both edges.
  for (const [corner, frame] of [
    ['tl', [100, 50]],
    ['tr', [1140, 50]],
    ['bl', [100, 643]],
    ['br', [1140, 643]],
  ]) {
    const p = D.windowPosForDock(t, corner);
    assert.deepEqual([p.x + D.TILE_LOOK.x, p.y + D.TILE_LOOK.y], frame, corner);
  }
});

test('the snap range is inclusive and compares like corners only', async (t) => {
  // The chart's top-left at (500, 300); the frame's top-left is the window position + 8.
  const c = chart('C', 500, 300, 800, 600);
  const cases = [
    ['exactly 28 to the left', 500 - 28 - 8, 300 - 8, 'tl'],
    ['28 on the diagonal of a 3-4-5 scaled by 5.6', 500 - 16.8 - 8, 300 - 22.4 - 8, 'tl'],
    ['just past 28', 500 - 28.01 - 8, 300 - 8, null],
    ['20 and 21 away: 29', 500 - 20 - 8, 300 - 21 - 8, null],
    // The frame's top-left sits on the chart's top-right: unlike corners never snap.
    ['top-left on the top-right', 1300 - 8, 300 - 8, null],
    // The frame's bottom-right on the chart's bottom-left, likewise.
    ['bottom-right on the bottom-left', 500 - 160 - 8, 900 - 207 - 8, null],
  ];
  for (const [what, x, y, corner] of cases) {
    await t.test(what, () => {
      const hit = search(x, y, [c]);
      assert.equal(hit ? hit.corner : null, corner);
    });
  }
});

test('ties keep the front-most window, then tl, tr, bl, br', () => {
  const front = chart('front', 100, 100, 400, 400);
  const back = chart('back', 100, 100, 400, 400);
  assert.equal(search(90, 90, [front, back]).target.title, 'front');
  // A chart exactly the frame's size, 3 right and 4 down: all four corners 5 away.
  const f = D.frameRect(200, 200);
  const same = chart('same', f.x + 3, f.y + 4, f.w, f.h);
  const hit = search(200, 200, [same]);
  assert.deepEqual([hit.corner, hit.d], ['tl', 5]);
  // Nearer wins over earlier.
  const near = chart('near', f.x + 1, f.y, 400, 400);
  assert.equal(search(200, 200, [same, near]).target.title, 'near');
});

test('windows smaller than the frame are never targets, not even at any distance', () => {
  const small = [
    chart('narrow', 0, 0, 159, 800),
    chart('short', 0, 0, 1200, 206),
    { title: 'bad', x: NaN, y: 0, w: 900, h: 900 },
  ];
  assert.equal(search(-8, -8, small, Infinity), null);
  assert.equal(search(5000, 5000, [chart('exact', 0, 0, 160, 207)], Infinity).target.title, 'exact');
  assert.equal(search(0, 0, [], Infinity), null);
  assert.equal(search(0, 0, null, Infinity), null);
});

test('the toggle reaches the nearest like corner however far away', () => {
  const a = chart('A', 2000, 2000, 300, 300);
  const b = chart('B', -3000, 100, 1000, 1000);
  const hit = search(0, 0, [a, b], Infinity);
  assert.deepEqual([hit.target.title, hit.corner], ['B', 'tr']);
  assert.equal(search(0, 0, [a, b]), null, 'out of snap range for a drag');
});

test('a chart is found again by its exact title, front-most first', () => {
  const windows = [
    chart('chart es', 0, 0, 900, 900),
    chart('Chart ES', 0, 0, 100, 100),
    chart('Chart ES', 10, 20, 900, 900),
    chart('Chart ES', 30, 40, 900, 900),
  ];
  assert.deepEqual(D.findChart(windows, 'Chart ES'), windows[2]);
  assert.equal(D.findChart(windows, 'Chart'), null);
  assert.equal(D.findChart([], 'Chart ES'), null);
});

test('rounding and the follow tolerance', () => {
  assert.deepEqual([2.5, -2.5, 1.49, -1.51, 7].map(D.roundPosition), [3, -2, 1, -2, 7]);
  const at = { x: 100, y: 100 };
  const cases = [
    [{ x: 101, y: 99 }, false],
    [{ x: 100, y: 100 }, false],
    [{ x: 102, y: 100 }, true],
    [{ x: 100, y: 98 }, true],
  ];
  for (const [cur, off] of cases) assert.equal(D.isOffDock(cur, at), off, JSON.stringify(cur));
});

test('at a display scale of 2 the frame sizes double and still land flush', () => {
  const t = chart('T', 100, 50, 1200, 800);
  assert.deepEqual(D.windowPosForDock(t, 'tl', 2), { x: 84, y: 34 });
  // Frame 320 x 414 physical at 16 from the window's corner.
  assert.deepEqual(D.windowPosForDock(t, 'br', 2), { x: 1300 - 320 - 16, y: 850 - 414 - 16 });
  assert.equal(search(964 + 20, 420, [t], D.SNAP * 2, 2).corner, 'br');
  assert.equal(D.isChartCandidate(chart('x', 0, 0, 300, 400), 2), false);
  assert.equal(D.OUTLINE_WINDOW.width, 168);
  assert.equal(D.OUTLINE_WINDOW.height, 215);
});

test("only the echo of the widget's own move is not a drag: a hand that grabs it at once is", () => {
  const own = { x: 300, y: 200, until: 1400 };
  const cases = [
    // [what, own move, x, y, t, scale, echo]
    ['at the target, in time', own, 300, 200, 1000, 1, true],
    ['a pixel off the target', own, 301, 199, 1000, 1, true],
    ['the first step of a drag, in time', own, 306, 204, 1000, 1, false],
    ['at the target, too late', own, 300, 200, 1401, 1, false],
    ['still waiting for the host', { x: 300, y: 200, until: Infinity }, 300, 200, 9e12, 1, true],
    ['an odd target placed on an even pixel at scale 2', { x: 301, y: 201, until: 1400 }, 302, 200, 1000, 2, true],
    ['a drag step at scale 2', { x: 300, y: 200, until: 1400 }, 303, 200, 1000, 2, false],
  ];
  for (const [what, o, x, y, t, scale, echo] of cases) assert.equal(D.isOwnMoveNotice([o], x, y, t, scale), echo, what);
  assert.equal(D.isOwnMoveNotice([], 300, 200, 1000, 1), false, 'no move of its own');
  assert.equal(D.isOwnMoveNotice(null, 300, 200, 1000, 1), false, 'none yet');
  // The start position's move, then the dock's move at once: the first
  // one's late echo is still its echo while its guard lasts.
  const start = { x: 40, y: 60, until: 2000 };
  const docked = { x: 300, y: 200, until: 1400 };
  assert.equal(D.isOwnMoveNotice([start, docked], 40, 60, 1500, 1), true, 'a late echo of the start move');
  assert.equal(D.isOwnMoveNotice([start, docked], 300, 200, 1500, 1), false, 'the dock move past its guard');
  assert.equal(D.isOwnMoveNotice([start, docked], 170, 130, 1000, 1), false, 'between the two: a hand');
});

test('record transitions of docking', () => {
  const floating = {
    symbol: 'NQ',
    timeframe: 15,
    muted: true,
    dockCorner: null,
    dockTitle: null,
    x: 50,
    y: 60,
    floatX: 50,
    floatY: 60,
    extra: 'kept',
  };
  const docked = { ...floating, dockCorner: 'tr', dockTitle: 'Chart ES', x: 900, y: 100, floatX: 50, floatY: 60 };
  const noFloat = { ...docked, floatX: null, floatY: null };
  const at = { x: 700, y: 400 };
  const dockEvent = { kind: 'docked', corner: 'bl', title: 'Chart NQ', at, from: { x: 690, y: 410 } };
  const cases = [
    // [what, record, event, fields that change]
    [
      'docking keeps where it floated',
      floating,
      dockEvent,
      { dockCorner: 'bl', dockTitle: 'Chart NQ', x: 700, y: 400, floatX: 690, floatY: 410 },
    ],
    [
      'docking again keeps the first floating position',
      docked,
      dockEvent,
      { dockCorner: 'bl', dockTitle: 'Chart NQ', x: 700, y: 400 },
    ],
    [
      'a drag that settles floating stores both positions',
      floating,
      { kind: 'settled', at },
      { x: 700, y: 400, floatX: 700, floatY: 400 },
    ],
    [
      'a docked widget dragged away floats there',
      docked,
      { kind: 'settled', at },
      { dockCorner: null, dockTitle: null, x: 700, y: 400, floatX: 700, floatY: 400 },
    ],
    [
      'undocking goes back to the floating position',
      docked,
      { kind: 'undocked' },
      { dockCorner: null, dockTitle: null, x: 50, y: 60 },
    ],
    ['undocking without one stays', noFloat, { kind: 'undocked' }, { dockCorner: null, dockTitle: null }],
    [
      'a lost chart undocks, the position left to the next move',
      docked,
      { kind: 'lost' },
      { dockCorner: null, dockTitle: null },
    ],
    ['following the chart stores only the position', docked, { kind: 'followed', at }, { x: 700, y: 400 }],
    ['an unknown event changes nothing', docked, { kind: 'other' }, {}],
  ];
  for (const [what, record, event, fields] of cases) {
    const before = structuredClone(record);
    assert.deepEqual(D.dockTransition(record, event), { ...record, ...fields }, what);
    assert.deepEqual(record, before, what + ': the loaded record is not changed in place');
  }
});

test('every look docks flush by its own frame: tile, pill, bar, chip', () => {
  const t = chart('T', 100, 50, 1200, 800);
  const looks = {
    tile: undefined, // the tile's constants
    pill: { x: 8, y: 8, w: 218, h: 66 },
    bar: { x: 8, y: 8, w: 342, h: 54 },
    chip: { x: 8, y: 8, w: 232, h: 48 },
  };
  for (const [name, look] of Object.entries(looks)) {
    for (const corner of D.CORNERS) {
      const p = D.windowPosForDock(t, corner, 1, look);
      const f = D.frameRect(p.x, p.y, 1, look);
      const edges = [corner.includes('r') ? f.x + f.w : f.x, corner.includes('b') ? f.y + f.h : f.y];
      assert.deepEqual(
        edges,
        [corner.includes('r') ? 1300 : 100, corner.includes('b') ? 850 : 50],
        `${name} ${corner}`,
      );
    }
  }
  // The bar docked bottom-right ends at the chart's right edge, not 182 px past it.
  assert.deepEqual(D.windowPosForDock(t, 'br', 1, looks.bar), { x: 950, y: 788 });
  // At a scale of 2 the look's logical sizes double.
  assert.deepEqual(D.windowPosForDock(t, 'br', 2, looks.bar), { x: 1300 - 2 * 350, y: 850 - 2 * 62 });
  // A chart narrower than the bar carries no bar, though it carries a tile.
  const narrow = chart('N', 0, 0, 300, 400);
  assert.equal(D.isChartCandidate(narrow, 1, looks.bar), false);
  assert.equal(D.isChartCandidate(narrow, 1), true);
  // The search measures with the look's frame: the bar's bottom-right corner 10 px off.
  const hit = D.findDockTarget(D.frameRect(960, 788, 1, looks.bar), [t], D.SNAP, 1, looks.bar);
  assert.deepEqual([hit.corner, hit.d], ['br', 10]);
});
