// SPDX-License-Identifier: MIT
// Sleep and wake as the widget sees them between two renders, and what a
// wake does to the planned close tone.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const W = require('../../pages/wake.js');
const C = require('../../pages/closetone.js');

test('a stop, a sleep or a stepped clock between two renders is a wake; a late render is not', () => {
  const prev = { wall: 1_800_000_000_000, mono: 50_000 };
  const cases = [
    // what, wall ms later, monotonic ms later, woke
    ['the next tick', 250, 250, false],
    ['a hidden page ticking once a second', 1000, 1000, false],
    ['a busy machine: a render 3 s late', 3000, 3000, false],
    ['the process tree stopped for 40 s', 40_000, 40_000, true],
    ['a suspend with the monotonic clock stopped', 3_600_000, 300, true],
    ['the clock stepped forward 2 s', 2250, 250, true],
    ['the clock stepped back 10 s', -9750, 250, true],
    ['a slew of 30 ms', 280, 250, false],
  ];
  for (const [what, dWall, dMono, woke] of cases) {
    assert.equal(W.woke(prev, { wall: prev.wall + dWall, mono: prev.mono + dMono }), woke, what);
  }
  assert.equal(W.woke(null, prev), false, 'the first render');

  const check = W.createWatch();
  assert.deepEqual(
    [check(0, 0), check(250, 250), check(60_250, 60_250), check(60_500, 60_500)],
    [false, false, true, false],
  );
});

test('a wake cancels the planned tone of a close that passed meanwhile', () => {
  // An audio clock that stands still while the program is stopped.
  function fakeAudio() {
    return {
      voices: [],
      reading: () => ({ ctx: 100, running: true, outputLatency: 0.02, baseLatency: 0.003 }),
      tone(at) {
        const v = { at, cancelled: false, cancel: () => (v.cancelled = true) };
        this.voices.push(v);
        return v;
      },
    };
  }
  for (const wakes of [false, true]) {
    const audio = fakeAudio();
    let local = 1_000_000;
    const tone = C.create(audio, () => local);
    const close = local + 5000;
    tone.update({ armed: true, closeMs: close, offsetMs: 0 });
    assert.equal(audio.voices.length, 1, 'planned 5 s ahead on the audio clock');
    // Stopped for 40 s: the wall clock is past the close, the audio clock
    // is not, so the planned voice would still sound 5 s from now.
    local += 40_000;
    if (wakes) tone.reset();
    tone.update({ armed: true, closeMs: close + 60_000, offsetMs: 0 });
    // Without the wake's reset the passed close is only forgotten, and its
    // voice sounds late: the reset is what silences it.
    assert.equal(audio.voices[0].cancelled, wakes, wakes ? 'after a wake' : 'a plain render');
    assert.equal(audio.voices.length, 2, 'the next close is planned');
  }
});
