// SPDX-License-Identifier: MIT
// When the close tone is planned on the audio clock, moved, cancelled or
// left to the render at the close; and what counts as a close.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../pages/closetone.js');

test('reported latency: outputLatency where measured, else baseLatency', () => {
  const cases = [
    // outputLatency, baseLatency, expected
    [0.042, 0.003, 0.042],
    [0, 0.0029, 0.0029], // an engine that does not measure its output says 0
    [undefined, 0.01, 0.01],
    [NaN, 0.01, 0.01],
    [-0.5, 0.01, 0.01],
    [undefined, undefined, 0],
    ['0.04', null, 0],
  ];
  for (const [output, base, expected] of cases) {
    assert.equal(C.reportedLatency(output, base), expected, `${output} / ${base}`);
  }
});

test('best reading: the median pairing among the recent, sane ones', () => {
  const now = 100000;
  // Readings 250 ms apart whose audio clock ran in step, but for one that
  // stalled 30 ms behind and one that raced 20 ms ahead.
  const steady = (i, skew = 0) => ({ ctx: 10 + (i * 250 + skew) / 1000, local: now - 1000 + i * 250 });
  const cases = [
    ['none', [], null],
    ['one', [steady(4)], 0],
    ['a stalled reading loses', [steady(0), steady(1, -30), steady(2)], 0],
    ['so does one racing ahead', [steady(0), steady(1, 20), steady(2)], 0],
    ['of two, the one further ahead', [steady(0), steady(1, -30)], 0],
    ['older than the span', [{ ctx: 50, local: now - C.READING_SPAN_MS - 1 }, steady(4)], 1],
    ['from a clock set back', [{ ctx: 50, local: now + 5 }, steady(4)], 1],
    ['not numbers', [{ ctx: NaN, local: now }, null, steady(4)], 2],
  ];
  for (const [name, readings, index] of cases) {
    const best = C.bestReading(readings, now);
    if (index === null) assert.equal(best, null, name);
    else assert.equal(best.ctx * 1000 - best.local, readings[index].ctx * 1000 - readings[index].local, name);
  }
});

test('start on the audio clock: the close less the latency, from the reading', () => {
  const reading = { ctx: 12.5, local: 1_000_000 };
  // Close 2 s after the reading on the corrected clock (offset +1500 ms).
  assert.equal(C.startAt(1_003_500, reading, 1500, 0.04), 12.5 + 2 - 0.04);
  // A larger offset brings the close nearer on the local clock.
  assert.ok(Math.abs(C.startAt(1_003_500, reading, 2500, 0) - 13.5) < 1e-9);
});

test('decide: plan, keep, move, cancel, forget', () => {
  const close = 1_000_000;
  // The audio clock reads 100 s when the corrected clock reads close - 2 s.
  const base = { armed: true, running: true, closeMs: close, offsetMs: 0, nowMs: close - 2000, ctxTime: 100, at: 102 };
  const planned = { closeMs: close, offsetMs: 0, at: 102 };
  const cases = [
    // name, pending, input changes, expected {drop, schedule}
    ['armed, running: plan the coming close', null, {}, { drop: null, schedule: planned }],
    ['already planned: keep', planned, {}, { drop: null, schedule: null }],
    ['later readings of the clocks differ: keep', planned, { at: 102.3 }, { drop: null, schedule: null }],
    ['the clock offset changed: cancel and plan anew', planned, { offsetMs: 800, at: 101.2 },
      { drop: 'cancel', schedule: { closeMs: close, offsetMs: 800, at: 101.2 } }],
    ['candle changed: cancel and plan the new close', planned, { closeMs: close + 60000, at: 162 },
      { drop: 'cancel', schedule: { closeMs: close + 60000, offsetMs: 0, at: 162 } }],
    ['candle changed too late to plan: cancel, the render at the close plays it', planned,
      { closeMs: close + 60000, at: 100.01 }, { drop: 'cancel', schedule: null }],
    ['muted or paused: cancel', planned, { armed: false }, { drop: 'cancel', schedule: null }],
    ['context not running: cancel', planned, { running: false, at: undefined }, { drop: 'cancel', schedule: null }],
    ['not armed, nothing planned: nothing', null, { armed: false }, { drop: null, schedule: null }],
    ['not running: nothing, the render at the close plays it', null, { running: false, at: undefined },
      { drop: null, schedule: null }],
    ['too near to start whole: nothing planned', null, { at: 100 + C.MIN_LEAD_S / 2 }, { drop: null, schedule: null }],
    ['just far enough', null, { at: 100 + C.MIN_LEAD_S },
      { drop: null, schedule: { closeMs: close, offsetMs: 0, at: 100 + C.MIN_LEAD_S } }],
    ['a planned tone about to start is not moved', { closeMs: close, offsetMs: 0, at: 100.02 }, { offsetMs: -200, at: 100.2 },
      { drop: null, schedule: null }],
    ['nor moved to a start that is too near', planned, { offsetMs: 1950, at: 100.01 }, { drop: null, schedule: null }],
    ['a tone for a close that has passed is forgotten, never cut', { closeMs: close - 60000, offsetMs: 0, at: 42 },
      { armed: false }, { drop: 'forget', schedule: null }],
    ['forgotten, and the next close planned', { closeMs: close - 60000, offsetMs: 0, at: 42 }, {},
      { drop: 'forget', schedule: planned }],
    ['at the close itself the tone is playing', planned, { nowMs: close, armed: false }, { drop: 'forget', schedule: null }],
  ];
  for (const [name, pending, changes, expected] of cases) {
    assert.deepEqual(C.decide(pending, { ...base, ...changes }), expected, name);
  }
});

test('a close passed: the jump up and the close counted down to has come', () => {
  const close = 1_000_000;
  const last = { remaining: 0.2, closeMs: close };
  const cases = [
    ['the render at the close', last, { remaining: 60, nowMs: close }, true],
    ['the tick after it', last, { remaining: 59.95, nowMs: close + 50 }, true],
    ['a tick before it', last, { remaining: 0.05, nowMs: close - 50 }, false],
    ['a longer timeframe chosen in the alert phase', { remaining: 20, closeMs: close }, { remaining: 620, nowMs: close - 20000 }, false],
    ['after an off-hours render', { remaining: null, closeMs: null }, { remaining: 60, nowMs: close }, false],
    ['after a pause', { remaining: 0.2, closeMs: null }, { remaining: 60, nowMs: close }, false],
    ['the clock jumped forward over the close', { remaining: 1.5, closeMs: close }, { remaining: 58, nowMs: close + 2000 }, true],
    ['no previous render', null, { remaining: 60, nowMs: close }, false],
  ];
  for (const [name, prev, now, expected] of cases) {
    assert.equal(C.closePassed(prev, now), expected, name);
  }
  // At the close, a planned tone covers it; one for a later close does not.
  assert.equal(C.covered({ closeMs: close, at: 1 }, close), true);
  assert.equal(C.covered({ closeMs: close + 60000, at: 1 }, close), false);
  assert.equal(C.covered(null, close), false);
});
