// SPDX-License-Identifier: MIT
// Sleep and wake, as the page can see them: between two renders either no
// render ran for a long time (the machine slept with the monotonic clock
// running on, or the program was stopped) or the wall clock moved against
// the monotonic clock (the machine slept with the monotonic clock stopped,
// or the system clock was stepped). Either way the audio clock's pairing
// with the wall clock is gone, a close may have passed unheard, and the
// clock offset may be stale.
//
//   woke(prev, now)     did the machine sleep or the clock step between two
//                       samples {wall, mono} (ms: Date.now(), performance.now())?
//   createWatch()       check(wall, mono) -> woke since the previous call
'use strict';

var TKVWake = (() => {
  // Renders come once a second, in a hidden page too; far longer means the
  // page did not run.
  const STALL_MS = 5000;
  // The two clocks drift apart by far less than this between renders.
  const STEP_MS = 1000;

  function woke(prev, now) {
    if (!prev) return false;
    const mono = now.mono - prev.mono;
    const wall = now.wall - prev.wall;
    return mono > STALL_MS || Math.abs(wall - mono) > STEP_MS;
  }

  function createWatch() {
    let last = null;
    return function check(wall, mono) {
      const now = { wall, mono };
      const yes = woke(last, now);
      last = now;
      return yes;
    };
  }

  return Object.freeze({ STALL_MS, STEP_MS, woke, createWatch });
})();

if (typeof module !== 'undefined') module.exports = TKVWake;
