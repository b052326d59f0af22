// SPDX-License-Identifier: MIT
// When the close tone is planned on the audio clock, moved, cancelled or
// left to the render at the close; and what counts as a close.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../pages/closetone.js');

test('reported latency: outputLatency and baseLatency add up, a missing or broken one counts 0', () => {
  const cases = [
    // outputLatency, baseLatency, expected
    [0.042, 0.003, 0.045],
    [0, 0.0029, 0.0029], // an engine that does not measure its output says 0
    [undefined, 0.01, 0.01],
    [NaN, 0.01, 0.01],
    [-0.5, 0.01, 0.01],
    [0.042, -1, 0.042],
    [undefined, undefined, 0],
    ['0.04', null, 0],
  ];
  for (const [output, base, expected] of cases) {
    assert.ok(Math.abs(C.reportedLatency(output, base) - expected) < 1e-12, `${output} / ${base}`);
  }
});

test('the server latency from the host answer, and which latency is used', () => {
  const answers = [
    // answer, hostLatency
    [{ latency: 0.0243, streams: 1, age_ms: 120 }, 0.0243],
    [{ latency: 0 }, 0],
    [{ latency: null, reason: 'no sound server: Connection refused' }, null],
    [{ latency: -0.01 }, null],
    [{ latency: 5 }, null], // seconds of latency: not a figure to plan by
    [{ latency: '0.02' }, null],
    [{ latency: Infinity }, null],
    [null, null],
    [undefined, null],
    ['0.02', null],
  ];
  for (const [answer, expected] of answers) {
    assert.equal(C.hostLatency(answer), expected, JSON.stringify(answer));
  }
  // An engine that measures its output is believed, server or not. One that
  // does not renders ahead: the server's figure, the context's processing
  // and the quanta it holds between its clock and the server add up. With
  // no server figure, the context's own figures.
  const q = 128 / 44100;
  const ahead = 1 + C.RENDERED_AHEAD;
  const cases = [
    // host, outputLatency, baseLatency, expected
    [0.0002, 0, q, 0.0002 + ahead * q],
    [0.0002, undefined, q, 0.0002 + ahead * q],
    [0, 0, q, ahead * q],
    [0.0243, 0, undefined, 0.0243],
    [0.0243, 0.05, q, 0.05 + q],
    [0, 0.05, q, 0.05 + q],
    [null, 0, q, q],
    [null, 0.05, q, 0.05 + q],
    [undefined, undefined, undefined, 0],
  ];
  for (const [host, output, base, expected] of cases) {
    assert.ok(Math.abs(C.latencyToUse(host, output, base) - expected) < 1e-12, `${host} / ${output} / ${base}`);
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
    [
      'the clock offset changed: cancel and plan anew',
      planned,
      { offsetMs: 800, at: 101.2 },
      { drop: 'cancel', schedule: { closeMs: close, offsetMs: 800, at: 101.2 } },
    ],
    [
      'candle changed: cancel and plan the new close',
      planned,
      { closeMs: close + 60000, at: 162 },
      { drop: 'cancel', schedule: { closeMs: close + 60000, offsetMs: 0, at: 162 } },
    ],
    [
      'candle changed too late to plan: cancel, the render at the close plays it',
      planned,
      { closeMs: close + 60000, at: 100.01 },
      { drop: 'cancel', schedule: null },
    ],
    ['muted or paused: cancel', planned, { armed: false }, { drop: 'cancel', schedule: null }],
    ['context not running: cancel', planned, { running: false, at: undefined }, { drop: 'cancel', schedule: null }],
    ['not armed, nothing planned: nothing', null, { armed: false }, { drop: null, schedule: null }],
    [
      'not running: nothing, the render at the close plays it',
      null,
      { running: false, at: undefined },
      { drop: null, schedule: null },
    ],
    ['too near to start whole: nothing planned', null, { at: 100 + C.MIN_LEAD_S / 2 }, { drop: null, schedule: null }],
    [
      'just far enough',
      null,
      { at: 100 + C.MIN_LEAD_S },
      { drop: null, schedule: { closeMs: close, offsetMs: 0, at: 100 + C.MIN_LEAD_S } },
    ],
    [
      'a planned tone about to start is not moved',
      { closeMs: close, offsetMs: 0, at: 100.02 },
      { offsetMs: -200, at: 100.2 },
      { drop: null, schedule: null },
    ],
    ['nor moved to a start that is too near', planned, { offsetMs: 1950, at: 100.01 }, { drop: null, schedule: null }],
    [
      'a tone for a close that has passed is forgotten, never cut',
      { closeMs: close - 60000, offsetMs: 0, at: 42 },
      { armed: false },
      { drop: 'forget', schedule: null },
    ],
    [
      'forgotten, and the next close planned',
      { closeMs: close - 60000, offsetMs: 0, at: 42 },
      {},
      { drop: 'forget', schedule: planned },
    ],
    [
      'at the close itself the tone is playing',
      planned,
      { nowMs: close, armed: false },
      { drop: 'forget', schedule: null },
    ],
  ];
  for (const [name, pending, changes, expected] of cases) {
    assert.deepEqual(C.decide(pending, { ...base, ...changes }), expected, name);
  }
});

test('decide in the last stretch: planned again when the start moved by more than a couple of ms', () => {
  const close = 1_000_000;
  // 800 ms before the close; the audio clock reads 100 s, the tone planned
  // for 100.75 s (50 ms of output latency).
  const final = {
    armed: true,
    running: true,
    closeMs: close,
    offsetMs: 0,
    nowMs: close - 800,
    ctxTime: 100,
    at: 100.75,
  };
  const planned = { closeMs: close, offsetMs: 0, at: 100.75 };
  const moved = (at) => ({ drop: 'cancel', schedule: { closeMs: close, offsetMs: 0, at } });
  const keep = { drop: null, schedule: null };
  const cases = [
    // name, pending, input changes, expected
    ['the same start: kept', planned, {}, keep],
    ['within the noise: kept', planned, { at: 100.75 + C.REPLAN_S * 0.9 }, keep],
    ['the audio clock slipped 3 ms behind: planned earlier', planned, { at: 100.747 }, moved(100.747)],
    ['the server latency grew by 20 ms: planned earlier', planned, { at: 100.73 }, moved(100.73)],
    ['the latency shrank: planned later', planned, { at: 100.76 }, moved(100.76)],
    ['the same move before the last stretch: kept', planned, { nowMs: close - C.FINAL_MS - 1, at: 100.73 }, keep],
    ['at the start of the stretch: planned again', planned, { nowMs: close - C.FINAL_MS, at: 100.73 }, moved(100.73)],
    ['a planned tone about to start is not moved', { ...planned, at: 100.04 }, { at: 100.06 }, keep],
    ['nor moved to a start that is too near', planned, { at: 100 + C.MIN_LEAD_S / 2 }, keep],
    [
      'muted in the last stretch: cancelled, not planned again',
      planned,
      { armed: false, at: undefined },
      { drop: 'cancel', schedule: null },
    ],
    ['paused with nothing planned: nothing', null, { armed: false, at: undefined }, keep],
  ];
  for (const [name, pending, changes, expected] of cases) {
    assert.deepEqual(C.decide(pending, { ...final, ...changes }), expected, name);
  }
  // A run of renders in the last stretch, each following the one before:
  // one standing tone at every step, and never a second one added without
  // the first cancelled.
  let pending = null;
  let standing = 0;
  const starts = [100.75, 100.7501, 100.747, 100.7468, 100.752];
  starts.forEach((at, i) => {
    const d = C.decide(pending, { ...final, nowMs: close - 1000 + i * 200, ctxTime: 100 + i * 0.2 - 0.2, at });
    if (d.drop === 'cancel') standing--;
    if (d.drop) pending = null;
    if (d.schedule) {
      standing++;
      pending = d.schedule;
    }
    assert.equal(standing, 1, `step ${i}`);
  });
  assert.equal(pending.at, 100.752);
});

test('a close passed: the jump up and the close counted down to has come', () => {
  const close = 1_000_000;
  const last = { remaining: 0.2, closeMs: close };
  const cases = [
    ['the render at the close', last, { remaining: 60, nowMs: close }, true],
    ['the tick after it', last, { remaining: 59.95, nowMs: close + 50 }, true],
    ['a tick before it', last, { remaining: 0.05, nowMs: close - 50 }, false],
    [
      'a longer timeframe chosen in the alert phase',
      { remaining: 20, closeMs: close },
      { remaining: 620, nowMs: close - 20000 },
      false,
    ],
    ['after an off-hours render', { remaining: null, closeMs: null }, { remaining: 60, nowMs: close }, false],
    ['after a pause', { remaining: 0.2, closeMs: null }, { remaining: 60, nowMs: close }, false],
    [
      'the clock jumped forward over the close',
      { remaining: 1.5, closeMs: close },
      { remaining: 58, nowMs: close + 2000 },
      true,
    ],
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

test('the tone is armed in the last seconds of an alert, unless paused, muted or closed at the close', () => {
  const live = { alert: true, remaining: 3, paused: false, muted: false, closeMs: 5000 };
  const open = () => false;
  const cases = [
    ['three seconds before the close', live, open, true],
    ['a second before', { ...live, remaining: 1 }, open, true],
    ['before the wake', { ...live, remaining: 3.5 }, open, false],
    ['not yet in the alert', { ...live, alert: false }, open, false],
    ['paused', { ...live, paused: true }, open, false],
    ['muted', { ...live, muted: true }, open, false],
    ['the market closes at that close', live, (ms) => ms === 5000, false],
  ];
  for (const [what, render, closedAt, armed] of cases) assert.equal(C.toneArmed(render, closedAt), armed, what);
  // The market's hours are read only when all else arms the tone.
  let asked = 0;
  C.toneArmed({ ...live, muted: true }, () => ++asked);
  assert.equal(asked, 0);
});

test('the render at the close: an early long wait, then a short precise one', () => {
  const cases = [
    // [ms to the close, the wait]
    [60000, 59980],
    [41, 21],
    [40, 40],
    [0.4, 1],
    [-5, 1],
  ];
  for (const [left, wait] of cases) assert.equal(C.closeWait(left), wait, `closeWait(${left})`);
  const again = [
    [20, 20],
    [1, 1],
    [40, 40],
    [0.5, null],
    [0, null],
    [41, null],
  ];
  for (const [left, rest] of again) assert.equal(C.closeWaitAgain(left), rest, `closeWaitAgain(${left})`);
});
