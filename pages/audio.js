// SPDX-License-Identifier: MIT
// The close tone: a short 880 Hz sine blip. One audio context per window,
// created on first need and kept; a fresh oscillator and gain per tone.
'use strict';

var TKVAudio = (() => {
  const FREQUENCY_HZ = 880;
  const PEAK_GAIN = 0.25;
  const FLOOR_GAIN = 0.0001;
  const ATTACK_S = 0.01;
  const DECAY_END_S = 0.17;
  const STOP_S = 0.18;

  let ctx = null;

  // Creates the context if the web view offers one and asks a suspended one
  // to resume (not awaited: a refused resume is retried by the next call).
  // Returns whether a context exists.
  function ensure() {
    if (!ctx) {
      const Ctor = globalThis.AudioContext || globalThis.webkitAudioContext;
      if (Ctor) {
        try {
          ctx = new Ctor();
          // The first oscillator of a context costs milliseconds to make (its
          // wave tables are built lazily); make one now, never started, so
          // that the first tone starts on time.
          ctx.createOscillator();
        } catch (e) {
          ctx = null;
        }
      }
    }
    if (ctx && ctx.state === 'suspended') {
      try {
        const p = ctx.resume();
        if (p && typeof p.catch === 'function') p.catch(() => {});
      } catch (e) {
        // Stays suspended until the next attempt.
      }
    }
    return ctx !== null;
  }

  function hasContext() {
    return ctx !== null;
  }

  // Plays one tone now on the existing context; nothing without one.
  function tone() {
    if (!ctx) return;
    try {
      const t = ctx.currentTime;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = FREQUENCY_HZ;
      gain.gain.setValueAtTime(FLOOR_GAIN, t);
      gain.gain.linearRampToValueAtTime(PEAK_GAIN, t + ATTACK_S);
      gain.gain.exponentialRampToValueAtTime(FLOOR_GAIN, t + DECAY_END_S);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(t);
      osc.stop(t + STOP_S);
    } catch (e) {
      // A closed or broken context plays nothing; the widget goes on.
    }
  }

  return Object.freeze({ ensure, hasContext, tone });
})();

if (typeof module !== 'undefined') module.exports = TKVAudio;
