// SPDX-License-Identifier: MIT
// Step-end blinks taken over from the style sheet: where their value changes
// and what it is at any time, from the keyframes as the engine lists them.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const B = require('../../pages/blink.js');

// The alert count's blink as WebKit lists its keyframes (steps(1) is its
// spelling of step-end).
const kf = (offset, opacity, easing = 'steps(1)') => ({
  composite: 'auto',
  computedOffset: offset,
  easing,
  offset,
  opacity,
});
const COUNT_BLINK = [kf(0, '1'), kf(0.55, '1'), kf(0.56, '0.55'), kf(1, '0.55')];

test('where a step-end animation changes, from its keyframes', () => {
  const cases = [
    ['the count blink', COUNT_BLINK, [0, 0.56]],
    ['step-end spelt out', COUNT_BLINK.map((k) => ({ ...k, easing: 'step-end' })), [0, 0.56]],
    ['a last keyframe that differs only at 1 holds for no time', [kf(0, '1'), kf(0.5, '0.5'), kf(1, '0')], [0, 0.5]],
    ['two values, back to the first', [kf(0, '1'), kf(0.25, '0'), kf(0.75, '1'), kf(1, '1')], [0.25, 0.75]],
    ['the last keyframe easing is never used', [kf(0, '1'), kf(0.5, '0', 'ease'), kf(1, '0', 'linear')], null],
    ['an eased keyframe is no step', [kf(0, '1', 'linear'), kf(0.5, '0'), kf(1, '0')], null],
    ['steps of several', [kf(0, '1', 'steps(9, jump-none)'), kf(1, '0')], null],
    ['nothing changes', [kf(0, '1'), kf(0.5, '1'), kf(1, '1')], null],
    ['no keyframe at 0', [kf(0.2, '1'), kf(0.6, '0'), kf(1, '0')], null],
    ['offsets out of order', [kf(0, '1'), kf(0.6, '0'), kf(0.3, '1'), kf(1, '1')], null],
    ['one keyframe', [kf(0, '1')], null],
    ['not a list', undefined, null],
  ];
  for (const [what, frames, changes] of cases) {
    const steps = B.stepsOf(frames);
    assert.deepEqual(steps && steps.changes, changes, what);
  }
  // Other animated properties count as well as opacity.
  const two = [
    { offset: 0, easing: 'steps(1)', opacity: '1', color: 'red' },
    { offset: 0.5, easing: 'steps(1)', opacity: '1', color: 'blue' },
    { offset: 1, easing: 'steps(1)', opacity: '1', color: 'blue' },
  ];
  assert.deepEqual(B.stepsOf(two).changes, [0, 0.5]);
});

test('the value at a time and the wait for the next change, over several iterations', () => {
  const steps = B.stepsOf(COUNT_BLINK);
  const cases = [
    // [ms into the animation, opacity held, ms to the next change]
    [0, '1', 672],
    [671, '1', 1],
    [672, '0.55', 528],
    [1199, '0.55', 1],
    [1200, '1', 672],
    [2400 + 700, '0.55', 500],
    [12000 + 100, '1', 572],
    [-100, '0.55', 100],
  ];
  for (const [elapsed, opacity, wait] of cases) {
    assert.equal(B.valuesAt(steps, elapsed, 1200).opacity, opacity, `value at ${elapsed}`);
    assert.ok(Math.abs(B.nextChange(elapsed, 1200, steps.changes) - wait) < 1e-6, `wait at ${elapsed}`);
  }
});
