// SPDX-License-Identifier: MIT
// What the page tells the host to draw of the alert, as pure functions of
// what the style sheet says: the pulse's figures and track, the border and
// the ground in device pixels. And the page's own drawing outside the host
// (its blink stepping) held to the host's track by the table the host's
// tests read too (tests/fixtures/alert_tracks.json).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('../../pages/alert_shapes.js');
const A = require('../../pages/alert.js');
const B = require('../../pages/blink.js');

const TABLE = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'alert_tracks.json'), 'utf8'));
const near = (a, b, what, within = 1e-3) => assert.ok(Math.abs(a - b) < within, `${what}: ${a} is not ${b}`);

// The style sheet's figures, as a computed style gives the custom properties.
const PROPS = { '--pulse-period': ' 1400ms', '--pulse-steps': ' 9', '--pulse-low': ' 55%', '--amber': ' #e0a86a' };
const read = (props) => (name) => (name in props ? props[name] : '');

test("the pulse's figures, from the style sheet's named properties", () => {
  assert.deepEqual(S.figuresOf(read(PROPS)), { periodMs: 1400, steps: 9, low: 0.55 });
  assert.deepEqual(S.figuresOf(read({ ...PROPS, '--pulse-period': '0.7s', '--pulse-low': '40.5%' })), {
    periodMs: 700,
    steps: 9,
    low: 0.405,
  });
  for (const change of [
    { '--pulse-period': '' },
    { '--pulse-period': '0s' },
    { '--pulse-period': 'var(--x)' },
    { '--pulse-steps': '1' },
    { '--pulse-steps': '9.5' },
    { '--pulse-steps': 'steps(9, jump-none)' },
    { '--pulse-low': '0.55' },
    { '--pulse-low': '120%' },
  ]) {
    assert.throws(() => S.figuresOf(read({ ...PROPS, ...change })), /cannot draw a pulse/, JSON.stringify(change));
  }
});

test("the page's drawing outside the host steps as the host's track (the shared table)", () => {
  let pulses = 0;
  let blinks = 0;
  for (const c of TABLE.cases) {
    // The pulse's figures make the track the host is sent.
    if (c.figures) {
      const track = S.pulseTrack(c.figures);
      assert.equal(track.periodMs, c.track.periodMs, c.what);
      assert.equal(track.spans.length, c.track.spans.length, c.what);
      track.spans.forEach(([o, v], i) => {
        near(o, c.track.spans[i][0], `${c.what}: offset ${i}`, 1e-9);
        near(v, c.track.spans[i][1], `${c.what}: opacity ${i}`, 1e-9);
      });
      pulses++;
    }
    // The blink the page steps itself holds the same opacities at the same
    // times, and waits as long for the next change.
    if (c.keyframes) {
      const steps = B.stepsOf(c.keyframes);
      const spans = A.opacitySpans(steps.spans);
      assert.deepEqual(
        spans.map((sp) => [sp.offset, sp.opacity]),
        c.track.spans,
        c.what,
      );
      for (const [at, opacity, next] of c.samples) {
        near(Number(B.valuesAt(steps, at, c.track.periodMs).opacity), opacity, `${c.what} at ${at}`, 1e-9);
        near(B.nextChange(at, c.track.periodMs, steps.changes), next, `${c.what}: next change at ${at}`);
      }
      blinks++;
    }
  }
  assert.ok(pulses >= 1 && blinks >= 2, 'the table holds the pulse and the blinks');
});

test('which look shows and whether it is in alert', () => {
  const cases = [
    [['form-tile'], ['frame', 'state-alert'], { look: 'tile', alert: true }],
    [['form-tile', 'is-alert'], ['frame', 'state-default'], { look: 'tile', alert: false }],
    [['form-pill', 'is-alert', 'chip-alert'], ['frame', 'state-alert'], { look: 'pill', alert: true }],
    [['form-bar'], ['frame', 'state-alert'], { look: 'bar', alert: false }],
    [['form-bar', 'chip-mode', 'chip-alert', 'is-alert'], [], { look: 'chip', alert: true }],
    [['form-pill', 'chip-mode', 'is-alert'], ['state-alert'], { look: 'chip', alert: false }],
  ];
  for (const [body, frame, expected] of cases) assert.deepEqual(A.lookOf(body, frame), expected, body.join(' '));
});

test('the border in device pixels, in the pulse colour', () => {
  const tile = {
    dpr: 1,
    rect: { x: 8, y: 8, width: 160, height: 207.5 },
    radii: [12, 12, 12, 12],
    border: 1,
    colour: '#e0a86a',
  };
  assert.deepEqual(S.border(tile), {
    x: 8,
    y: 8,
    width: 160,
    height: 207.5,
    radii: [12, 12, 12, 12],
    border: 1,
    colour: [224, 168, 106],
  });
  // Scale 2, a docked tile (one rounded corner), a drawn border of 1.5px.
  const docked = S.border({
    ...tile,
    dpr: 2,
    rect: { x: 0, y: 0, width: 160, height: 207.75 },
    radii: [0, 0, 0, 12],
    border: 1.5,
  });
  assert.deepEqual([docked.width, docked.height, docked.radii, docked.border], [320, 415.5, [0, 0, 0, 24], 3]);
  assert.deepEqual(S.border({ ...tile, colour: 'rgb(181, 122, 46)' }).colour, [181, 122, 46]);
  assert.deepEqual(S.border({ ...tile, colour: ' #abc' }).colour, [170, 187, 204]);
  for (const colour of ['rgba(224, 168, 106, 0.5)', 'transparent', 'hsl(0 0% 0%)', '#12345']) {
    assert.throws(() => S.border({ ...tile, colour }), /cannot draw a border/, colour);
  }
});

test('computed colours and durations', () => {
  assert.deepEqual(S.colourOf('rgb(1, 2, 3)'), [1, 2, 3, 1]);
  assert.deepEqual(S.colourOf('color(srgb 1 0 0.5)'), [255, 0, 128, 1]);
  assert.deepEqual(S.colourOf('color(srgb 0.878431 0.658824 0.415686 / 0.55)'), [224, 168, 106, 0.55]);
  assert.equal(S.colourOf('hsl(0 0% 0%)'), null);
  assert.deepEqual(['1.4s', '700ms', '0.35s', 's', '-1s'].map(S.durationMs), [1400, 700, 350, null, null]);
});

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
    const got = S.gradientOf(text);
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
    const got = S.gradientLine(angle, box);
    for (const k of Object.keys(want)) near(got[k], want[k], `${angle}deg ${k}`);
  }
  // The tile's 160deg: the line's ends project onto the opposite corners.
  const tile = { x: 0, y: 0, width: 157, height: 217 };
  const l = S.gradientLine(160, tile);
  const along = (x, y) =>
    ((x - l.x0) * (l.x1 - l.x0) + (y - l.y0) * (l.y1 - l.y0)) / ((l.x1 - l.x0) ** 2 + (l.y1 - l.y0) ** 2);
  near(along(0, 0), 0, 'top-left corner');
  near(along(157, 217), 1, 'bottom-right corner');
});

test('the ground over the count: its box grown for its ink, device pixels, at what the count loses', () => {
  const s = {
    dpr: 2,
    box: { x: 40, y: 60, width: 78, height: 32 },
    fontSize: 32,
    ground: {
      box: { x: 9.5, y: 9.5, width: 157, height: 204 },
      image: 'linear-gradient(180deg, rgb(38, 40, 56), rgb(30, 32, 48))',
      colour: 'rgba(0, 0, 0, 0)',
    },
  };
  const g = S.ground(s);
  near(g.x, (40 - 32 * 0.12) * 2, 'x');
  near(g.y, 59 * 2, 'y');
  near(g.width, (78 + 2 * 32 * 0.12) * 2, 'width');
  near(g.height, 34 * 2, 'height');
  assert.deepEqual([g.x0, g.y0, g.x1, g.y1], [176, 19, 176, 427]);
  assert.deepEqual(g.stops, [
    [0, 38, 40, 56],
    [1, 30, 32, 48],
  ]);
  // A plain colour is a ground too; a see-through one or none is not.
  const plain = S.ground({ ...s, ground: { ...s.ground, image: 'none', colour: 'rgb(1, 2, 3)' } });
  assert.deepEqual(plain.stops, [[0, 1, 2, 3]]);
  assert.throws(() => S.ground({ ...s, ground: { ...s.ground, image: 'none' } }), /cannot draw a ground/);

  const track = S.groundTrack(1200, [
    { offset: 0, opacity: 1 },
    { offset: 0.56, opacity: 0.55 },
  ]);
  assert.equal(track.periodMs, 1200);
  assert.deepEqual(track.spans[0], [0, 0]);
  near(track.spans[1][1], 0.45, 'the ground at what the count loses', 1e-12);

  const spans = (values) => values.map(([offset, v]) => ({ offset, values: v }));
  assert.deepEqual(
    A.opacitySpans(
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
  assert.equal(A.opacitySpans(spans([[0, { opacity: '1', color: 'red' }]])), null);
  assert.equal(A.opacitySpans(spans([[0, { color: 'red' }]])), null);
  assert.equal(A.opacitySpans(spans([[0, { opacity: '2' }]])), null);
});
