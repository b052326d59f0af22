// SPDX-License-Identifier: MIT
// What the page tells the host about the alert border, as a pure function of
// what the page shows and what the style sheet says.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const P = require('../../pages/pulse.js');

// The tile in alert at scale 1, with the style sheet's dark-theme figures as
// WebKit computes them.
const TILE = {
  look: 'tile',
  alert: true,
  hidden: false,
  reducedMotion: false,
  dpr: 1,
  rect: { x: 8, y: 8, width: 160, height: 207.5 },
  radii: [12, 12, 12, 12],
  border: 1,
  colour: 'rgb(224, 168, 106)',
  low: 'color(srgb 0.878431 0.658824 0.415686 / 0.55)',
  duration: '1.4s',
  timing: 'steps(9, jump-none)',
};

test('which look shows and whether it is in alert', () => {
  const cases = [
    [['form-tile'], ['frame', 'state-alert'], { look: 'tile', alert: true }],
    [['form-tile', 'is-alert'], ['frame', 'state-default'], { look: 'tile', alert: false }],
    [['form-pill', 'is-alert', 'chip-alert'], ['frame', 'state-alert'], { look: 'pill', alert: true }],
    [['form-bar'], ['frame', 'state-alert'], { look: 'bar', alert: false }],
    [['form-bar', 'chip-mode', 'chip-alert', 'is-alert'], [], { look: 'chip', alert: true }],
    [['form-pill', 'chip-mode', 'is-alert'], ['state-alert'], { look: 'chip', alert: false }],
  ];
  for (const [body, frame, expected] of cases) assert.deepEqual(P.lookOf(body, frame), expected, body.join(' '));
});

test("the border in device pixels, with the style sheet's pulse", () => {
  assert.deepEqual(P.request(TILE), {
    x: 8,
    y: 8,
    width: 160,
    height: 207.5,
    radii: [12, 12, 12, 12],
    border: 1,
    colour: [224, 168, 106],
    low: 0.55,
    periodMs: 1400,
    steps: 9,
    oneStroke: false,
    steady: false,
  });
  // Scale 2, a docked tile (one rounded corner), a drawn border of 1.5px.
  const docked = P.request({
    ...TILE,
    dpr: 2,
    rect: { x: 0, y: 0, width: 160, height: 207.75 },
    radii: [0, 0, 0, 12],
    border: 1.5,
  });
  assert.deepEqual([docked.width, docked.height, docked.radii, docked.border], [320, 415.5, [0, 0, 0, 24], 3]);
  assert.equal(P.request({ ...TILE, look: 'chip' }).oneStroke, true);
  // Reduced motion: the border stays at the peak; Chromium's colour forms.
  const steady = P.request({
    ...TILE,
    reducedMotion: true,
    colour: 'rgba(181, 122, 46, 1)',
    low: 'rgba(181, 122, 46, 0.55)',
    duration: '1400ms',
  });
  assert.deepEqual([steady.steady, steady.colour, steady.low, steady.periodMs], [true, [181, 122, 46], 0.55, 1400]);
});

test('nothing to draw out of the alert or while the window is hidden', () => {
  assert.equal(P.request({ alert: false }), null);
  assert.equal(P.request({ ...TILE, hidden: true }), null);
});

test('a pulse the host cannot draw is refused, for the page to draw it', () => {
  for (const change of [
    { timing: 'ease-in-out' },
    { timing: 'steps(9, jump-end)' },
    { timing: 'steps(1, jump-none)' },
    { duration: '0s' },
    { colour: 'rgba(224, 168, 106, 0.5)' },
    { low: 'rgba(10, 20, 30, 0.55)' },
    { low: 'transparent' },
  ]) {
    assert.throws(() => P.request({ ...TILE, ...change }), /cannot draw/, JSON.stringify(change));
  }
});

test('computed colours and durations', () => {
  assert.deepEqual(P.colourOf('rgb(1, 2, 3)'), [1, 2, 3, 1]);
  assert.deepEqual(P.colourOf('color(srgb 1 0 0.5)'), [255, 0, 128, 1]);
  assert.equal(P.colourOf('hsl(0 0% 0%)'), null);
  assert.deepEqual(['1.4s', '700ms', '0.35s', 's', '-1s'].map(P.durationMs), [1400, 700, 350, null, null]);
  assert.deepEqual(['steps(9, jump-none)', 'steps(12,jump-none)', 'linear'].map(P.stepsOf), [9, 12, null]);
});
