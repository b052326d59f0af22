// SPDX-License-Identifier: MIT
// The count's blink as the page hands it to the host: the ground it reads
// from the computed style, the gradient line CSS lays in a box, and the call.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('../../pages/blink_host.js');

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-3, `${what}: ${a} is not ${b}`);

test('grounds read from computed backgrounds', () => {
  const dark = {
    angle: 160,
    stops: [
      { offset: 0, colour: [38, 40, 56] },
      { offset: 1, colour: [30, 32, 48] },
    ],
  };
  const cases = [
    // As WebKit and Chromium compute the looks' own gradient.
    ['linear-gradient(160deg, rgb(38, 40, 56), rgb(30, 32, 48))', dark],
    ['linear-gradient(160deg, color(srgb 0.149 0.157 0.2196), rgb(30, 32, 48))', dark],
    [
      'linear-gradient(rgb(255, 255, 255), rgb(242, 243, 247))',
      {
        angle: 180,
        stops: [
          { offset: 0, colour: [255, 255, 255] },
          { offset: 1, colour: [242, 243, 247] },
        ],
      },
    ],
    [
      'linear-gradient(to right, rgb(0, 0, 0), rgb(9, 9, 9) 40%, rgb(1, 1, 1), rgb(2, 2, 2))',
      {
        angle: 90,
        stops: [
          { offset: 0, colour: [0, 0, 0] },
          { offset: 0.4, colour: [9, 9, 9] },
          { offset: 0.7, colour: [1, 1, 1] },
          { offset: 1, colour: [2, 2, 2] },
        ],
      },
    ],
    // A position before an earlier one is moved up to it (a hard edge).
    [
      'linear-gradient(0deg, rgb(0, 0, 0) 60%, rgb(9, 9, 9) 20%)',
      {
        angle: 0,
        stops: [
          { offset: 0.6, colour: [0, 0, 0] },
          { offset: 0.6, colour: [9, 9, 9] },
        ],
      },
    ],
    // What the host cannot lay over the count: see-through, or not linear.
    ['linear-gradient(160deg, rgba(38, 40, 56, 0.5), rgb(30, 32, 48))', null],
    ['radial-gradient(rgb(38, 40, 56), rgb(30, 32, 48))', null],
    ['linear-gradient(to top right, rgb(0, 0, 0), rgb(9, 9, 9))', null],
    ['linear-gradient(160deg, rgb(0, 0, 0) 10px, rgb(9, 9, 9))', null],
    ['linear-gradient(160deg, rgb(0, 0, 0), rgb(9, 9, 9) 150%)', null],
    ['url("a.png")', null],
    ['linear-gradient(160deg, rgb(0, 0, 0)', null],
  ];
  for (const [text, want] of cases) {
    const got = H.gradientOf(text);
    if (want === null) {
      assert.equal(got, null, text);
      continue;
    }
    assert.equal(got.angle, want.angle, text);
    assert.equal(got.stops.length, want.stops.length, text);
    got.stops.forEach((s, i) => {
      near(s.offset, want.stops[i].offset, `${text} stop ${i}`);
      assert.deepEqual(s.colour, want.stops[i].colour, `${text} stop ${i}`);
    });
  }
});

test('the gradient line reaches the corners of its box as CSS lays it', () => {
  const box = { x: 10, y: 20, width: 100, height: 100 };
  const cases = [
    [180, { x0: 60, y0: 20, x1: 60, y1: 120 }],
    [0, { x0: 60, y0: 120, x1: 60, y1: 20 }],
    [90, { x0: 10, y0: 70, x1: 110, y1: 70 }],
    // 45 degrees in a square: from the bottom-left corner to the top-right.
    [45, { x0: 10, y0: 120, x1: 110, y1: 20 }],
  ];
  for (const [angle, want] of cases) {
    const got = H.gradientLine(angle, box);
    for (const k of Object.keys(want)) near(got[k], want[k], `${angle}deg ${k}`);
  }
  // The tile's 160deg: the line's ends project onto the opposite corners.
  const tile = { x: 0, y: 0, width: 157, height: 217 };
  const l = H.gradientLine(160, tile);
  const along = (x, y) =>
    ((x - l.x0) * (l.x1 - l.x0) + (y - l.y0) * (l.y1 - l.y0)) / ((l.x1 - l.x0) ** 2 + (l.y1 - l.y0) ** 2);
  near(along(0, 0), 0, 'top-left corner');
  near(along(157, 217), 1, 'bottom-right corner');
});

test("the host's call: the count's box grown for its ink, device pixels, and only opacity blinks", () => {
  const s = {
    hidden: false,
    dpr: 2,
    box: { x: 40, y: 60, width: 78, height: 32 },
    fontSize: 32,
    ground: {
      box: { x: 9.5, y: 9.5, width: 157, height: 204 },
      image: 'linear-gradient(180deg, rgb(38, 40, 56), rgb(30, 32, 48))',
      colour: 'rgba(0, 0, 0, 0)',
    },
    spans: [
      { offset: 0, opacity: 1 },
      { offset: 0.56, opacity: 0.55 },
    ],
    durationMs: 1200,
    elapsedMs: 700.25,
  };
  const c = H.request(s);
  near(c.x, (40 - 32 * 0.12) * 2, 'x');
  near(c.y, 59 * 2, 'y');
  near(c.width, (78 + 2 * 32 * 0.12) * 2, 'width');
  near(c.height, 34 * 2, 'height');
  assert.deepEqual(c.ground, {
    x0: 176,
    y0: 19,
    x1: 176,
    y1: 427,
    stops: [
      [0, 38, 40, 56],
      [1, 30, 32, 48],
    ],
  });
  assert.deepEqual(c.spans, [
    [0, 1],
    [0.56, 0.55],
  ]);
  assert.equal(c.periodMs, 1200);
  assert.equal(c.elapsedMs, 700.25);
  assert.equal(c.frozen, false);
  // A plain colour is a ground too; a see-through one or none is not.
  const plain = H.request({ ...s, ground: { ...s.ground, image: 'none', colour: 'rgb(1, 2, 3)' } });
  assert.deepEqual(plain.ground.stops, [[0, 1, 2, 3]]);
  assert.throws(() => H.request({ ...s, ground: { ...s.ground, image: 'none' } }), /cannot draw a ground/);
  assert.equal(H.request({ ...s, hidden: true }), null);
  // A count not laid out (its look hidden) has nothing to blink.
  assert.equal(H.request({ ...s, box: { x: 0, y: 0, width: 0, height: 0 } }), null);

  const spans = (values) => values.map(([offset, v]) => ({ offset, values: v }));
  assert.deepEqual(
    H.opacitySpans(
      spans([
        [0, { opacity: '1' }],
        [0.56, { opacity: '0.55' }],
      ]),
    ),
    [
      { offset: 0, opacity: 1 },
      { offset: 0.56, opacity: 0.55 },
    ],
  );
  assert.equal(H.opacitySpans(spans([[0, { opacity: '1', color: 'red' }]])), null);
  assert.equal(H.opacitySpans(spans([[0, { color: 'red' }]])), null);
  assert.equal(H.opacitySpans(spans([[0, { opacity: '2' }]])), null);
});
