// SPDX-License-Identifier: MIT
// The close tone: a short 880 Hz sine blip, a fresh oscillator and gain per
// tone. A running audio context costs a steady share of a core even in
// silence, so a window has one only while a tone is near: made (ensure)
// before the tone and closed (rest) once it has played. Closed rather than
// suspended: a context suspended and resumed at every close grows the web
// process close after close (on malloc, without end), where a closed
// context's memory goes at the next collection of the script heap (the host
// makes every collection a full one, or the context, old by then, would wait
// for one).
'use strict';

var TKVAudio = (() => {
  const FREQUENCY_HZ = 880;
  const PEAK_GAIN = 0.25;
  const FLOOR_GAIN = 0.0001;
  const ATTACK_S = 0.01;
  const DECAY_END_S = 0.17;
  const STOP_S = 0.18;
  // A tone asked for "now" starts this much after the context's current
  // time: the audio thread runs ahead of the time the page reads, and a
  // start it has already passed loses the attack and begins with a click.
  const NOW_LEAD_S = 0.05;
  // A context rests only this long after the end of its last voice, so that
  // the tail of a tone still in the output buffers is not cut.
  const REST_AFTER_S = 0.3;
  // The context renders in quanta of 128 frames, and the web engine queues
  // a few quanta ahead of the sound server: that queue is all the time its
  // audio thread may lose before the start of a tone reaches the server
  // after the moment it is due, and the server drops what comes late (a
  // tone late by 11 ms lost its first 11 ms). At 22.05 kHz a quantum lasts
  // 5.8 ms, twice as long as at the usual 44.1 or 48 kHz, so a busy machine
  // has twice the time; an 880 Hz blip loses nothing at that rate.
  const SAMPLE_RATE_HZ = 22050;

  let ctx = null;
  // Audio-clock time at which the last voice made stops (cancelled or not).
  let lastStop = 0;

  // An engine that refuses the rate plays at its own.
  function make(Ctor) {
    try {
      return new Ctor({ sampleRate: SAMPLE_RATE_HZ });
    } catch (e) {
      return new Ctor();
    }
  }

  // Creates the context if the web view offers one and asks a suspended one
  // (an engine that holds audio back until the user acts) to resume, not
  // awaited: a refused resume is retried by the next call. Returns whether a
  // context exists.
  function ensure() {
    if (!ctx) {
      const Ctor = globalThis.AudioContext || globalThis.webkitAudioContext;
      if (Ctor) {
        try {
          ctx = make(Ctor);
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

  // Closes a running context once its last voice has ended; a voice still
  // to come keeps it, since it plays on that context's clock. The next
  // ensure() makes a fresh one.
  function rest() {
    if (!ctx || ctx.state !== 'running') return;
    if (ctx.currentTime < lastStop + REST_AFTER_S) return;
    const old = ctx;
    ctx = null;
    lastStop = 0;
    try {
      const p = old.close();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch (e) {
      // Already closing: nothing more to do.
    }
  }

  // Rests the context once its voices have ended: a window that plays a
  // tone now and then (the live controls' test) asks after each. Looked at
  // once a second, a few times: a resume still on its way, or a voice still
  // sounding, puts the rest off.
  let restTimer = 0;
  function restWhenDone(tries = 10) {
    clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      restTimer = 0;
      rest();
      if (ctx && tries > 1) restWhenDone(tries - 1);
    }, 1000);
  }

  // The audio clock and the latencies the context reports, or null without
  // a context: {ctx, running, outputLatency, baseLatency}, in seconds.
  function reading() {
    if (!ctx) return null;
    try {
      return {
        ctx: ctx.currentTime,
        running: ctx.state === 'running',
        outputLatency: ctx.outputLatency,
        baseLatency: ctx.baseLatency,
      };
    } catch (e) {
      return null;
    }
  }

  // Plays one tone on the existing context, starting at `at` on its clock,
  // or shortly after its current time without `at` (or with a time already
  // too near). Returns the voice, whose cancel() silences it, or null when
  // nothing plays.
  function tone(at) {
    if (!ctx) return null;
    try {
      const soonest = ctx.currentTime + NOW_LEAD_S;
      const t = Number.isFinite(at) && at > soonest ? at : soonest;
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
      lastStop = Math.max(lastStop, t + STOP_S);
      return { cancel: () => silence(osc, gain) };
    } catch (e) {
      // A closed or broken context plays nothing; the widget goes on.
      return null;
    }
  }

  // Taken out of the graph, a voice is silent at once, whether it has
  // started or not.
  function silence(osc, gain) {
    try {
      gain.disconnect();
      osc.stop();
    } catch (e) {
      // Already stopped: nothing more to silence.
    }
  }

  return Object.freeze({ ensure, rest, restWhenDone, reading, tone });
})();

if (typeof module !== 'undefined') module.exports = TKVAudio;
