// SPDX-License-Identifier: MIT
// The close tone scheduled ahead on the audio clock, so that it leaves the
// speaker at the close rather than one render (and one audio buffer) after it.
//
// The pure part decides; `create(audio)` keeps the one pending tone of a
// widget and applies the decisions through the audio module (audio.js):
//
//   reportedLatency(outputLatency, baseLatency)  seconds the context says its
//                                   output lags its clock
//   hostLatency(answer)             seconds our sound waits in the sound
//                                   server, from the host's
//                                   audio_output_latency answer, or null
//   latencyToUse(host, outputLatency, baseLatency)  seconds from the audio
//                                   clock to the output
//   bestReading(readings, localMs)  the typical pairing of audio and local
//                                   clock among the recent readings, or null
//   startAt(closeMs, reading, offsetMs, latency)  audio-clock start of the tone
//                                   for a close on the corrected clock
//   decide(pending, input)          {drop, schedule}: what to do with the
//                                   planned tone and whether to plan one
//   closePassed(last, now)          did a close pass between two live renders?
//   closeReached(closeMs, nowMs)    has the close a live render counted down
//                                   to come (for the render that finds the
//                                   market closed by it)?
//   covered(pending, nowMs)         is the close that just passed already
//                                   sounding from a planned tone?
//   toneArmed(render, closedAt)     is the coming close's tone planned (and
//                                   the audio context running) now?
//   closeWait(leftMs)               ms the render at the close waits for it
//   closeWaitAgain(leftMs)          on that wait's end: the short rest still
//                                   to wait, or null to render now
'use strict';

var TKVCloseTone = (() => {
  // A start nearer than this to the audio clock's reading may already have
  // been passed by the audio thread when the nodes reach it: the start of the
  // envelope would be cut off.
  const MIN_LEAD_S = 0.05;
  // Readings older than this are no longer used to pair the clocks.
  const READING_SPAN_MS = 3000;
  const MAX_READINGS = 16;
  // In the last stretch before the close the planned start is checked at
  // every render against the latest pairing of the clocks and the latest
  // latency, and the tone planned again when they moved it by more than
  // REPLAN_S: the audio clock drifts against the wall clock, and a plan made
  // half a minute ahead would carry all of that drift.
  const FINAL_MS = 1200;
  const REPLAN_S = 0.002;
  // Seconds before a close from which the audio context runs and its tone
  // is planned. A running context costs each widget 1 to 1.5 % of a core in
  // the web engine's audio threads, so it is made late: its clock moves
  // some 13 ms after it is made (350 ms for the first of a page's process),
  // and the rest of the wake gives the renders of the armed tone a dozen
  // readings to pair the clocks by.
  const AUDIO_WAKE_S = 3;
  // Long timers fire a few milliseconds late: the wait for a close ends this
  // much before it, and a short, precise one covers the rest.
  const CLOSE_EARLY_MS = 20;
  // A server's figure outside this range is not believed.
  const MAX_HOST_LATENCY_S = 1;
  // How often the host is asked for the server's figure while a tone is
  // wanted.
  const ASK_EVERY_MS = 500;
  // Render quanta between the audio clock and the sound leaving a web engine
  // that renders ahead (see latencyToUse): two queued, one waiting, half of
  // one on its way.
  const RENDERED_AHEAD = 3.5;

  function positive(x) {
    return typeof x === 'number' && Number.isFinite(x) && x > 0;
  }

  // The context's processing (baseLatency: from the destination node to the
  // audio system) and the audio system's own (outputLatency: from there to
  // the output) add up. An engine that does not measure its output reports
  // 0 for it, and a missing or broken figure counts as 0.
  function reportedLatency(outputLatency, baseLatency) {
    return (positive(outputLatency) ? outputLatency : 0) + (positive(baseLatency) ? baseLatency : 0);
  }

  // The host's answer: {latency: seconds, ...} when the sound server gave a
  // figure for our streams, {latency: null, reason} when it could not.
  function hostLatency(answer) {
    if (!answer || typeof answer !== 'object') return null;
    const l = answer.latency;
    return typeof l === 'number' && Number.isFinite(l) && l >= 0 && l <= MAX_HOST_LATENCY_S ? l : null;
  }

  // An engine that measures its output (outputLatency > 0) is believed.
  // One that does not (WebKitGTK: outputLatency 0, baseLatency one render
  // quantum, getOutputTimestamp() the time of its last render) renders ahead
  // of its output, and its clock counts what it has rendered: its source
  // holds two rendered quanta in a queue and a third waits to enter it, and
  // the quantum on its way to the sound server has left on average half of
  // itself, so the sound of the clock's current time leaves the engine
  // RENDERED_AHEAD quanta of baseLatency after the context's own processing
  // (another baseLatency). The server's figure, what waits there before it
  // is mixed, comes on top. Without the server's figure, the context's
  // figures alone, as it states them.
  function latencyToUse(host, outputLatency, baseLatency) {
    if (host === null || host === undefined || positive(outputLatency))
      return reportedLatency(outputLatency, baseLatency);
    const quantum = positive(baseLatency) ? baseLatency : 0;
    return host + quantum * (1 + RENDERED_AHEAD);
  }

  // Each reading pairs the audio clock `ctx` (seconds) with the local clock
  // `local` (ms) read right after it. The audio clock moves in steps of a
  // render quantum, stalls behind the audio thread on a busy machine and
  // races ahead when the thread catches up, so any single reading may be
  // off by tens of milliseconds; the reading of median ctx - local among the
  // recent ones is the typical pairing. Readings from the future of
  // `localMs` (a clock set back) or older than READING_SPAN_MS are ignored.
  function bestReading(readings, localMs) {
    const usable = readings.filter(
      (r) =>
        r &&
        Number.isFinite(r.ctx) &&
        Number.isFinite(r.local) &&
        r.local <= localMs &&
        r.local >= localMs - READING_SPAN_MS,
    );
    if (usable.length === 0) return null;
    const lead = (r) => r.ctx * 1000 - r.local;
    usable.sort((a, b) => lead(a) - lead(b));
    return usable[Math.floor(usable.length / 2)];
  }

  // The audio-clock time at which the tone must start for its sound to leave
  // the output at `closeMs` on the corrected clock (local clock + offsetMs).
  function startAt(closeMs, reading, offsetMs, latency) {
    return reading.ctx + (closeMs - (reading.local + offsetMs)) / 1000 - latency;
  }

  // What to do on one render. `pending` is the planned tone, {closeMs,
  // offsetMs, at}, or null. `input`:
  //   armed     a tone is wanted for the coming close (alert phase, live,
  //             not muted, not paused, the close inside the session)
  //   running   the audio context runs
  //   closeMs   the coming close on the corrected clock
  //   offsetMs  the clock offset in force
  //   nowMs     the corrected clock now
  //   ctxTime   the audio clock now
  //   at        startAt() for the coming close (undefined when not running)
  // Returns {drop, schedule}: drop is null, "forget" (the planned tone is for
  // a close that has passed: it has played or is playing and must not be
  // cut) or "cancel" (silence it); schedule is null or {closeMs, offsetMs,
  // at}. A plan is made once and moved when the clock offset changes; in the
  // last FINAL_MS before the close it is also moved when the start worked
  // out now differs from it by more than REPLAN_S. Earlier, later readings
  // differ from the first by their noise, and following them would only move
  // the tone back and forth.
  function decide(pending, input) {
    let drop = null;
    let current = pending;
    if (current && current.closeMs <= input.nowMs) {
      drop = 'forget';
      current = null;
    }
    const wanted = input.armed === true && input.running === true && Number.isFinite(input.at);
    if (!wanted) {
      return { drop: current ? 'cancel' : drop, schedule: null };
    }
    const inTime = input.at >= input.ctxTime + MIN_LEAD_S;
    const plan = { closeMs: input.closeMs, offsetMs: input.offsetMs, at: input.at };
    if (current && current.closeMs === input.closeMs) {
      const final = input.closeMs - input.nowMs <= FINAL_MS;
      const moved = current.offsetMs !== input.offsetMs || (final && Math.abs(input.at - current.at) > REPLAN_S);
      if (!moved) return { drop, schedule: null };
      // A tone about to start stays as it is: cancelling it now could cut
      // it, and a new one could no longer start in time.
      if (current.at < input.ctxTime + MIN_LEAD_S || !inTime) return { drop, schedule: null };
      return { drop: 'cancel', schedule: plan };
    }
    if (current) drop = 'cancel';
    // Too late to plan ahead: the render at the close plays the tone then.
    if (!inTime) return { drop, schedule: null };
    return { drop, schedule: plan };
  }

  // A close passed between the previous live render `last` ({remaining,
  // closeMs}, or null after an off-hours state or a pause) and this one
  // (`now`: {remaining, nowMs}): the remaining time jumped up by more than
  // a second and the close the previous render counted down to has come. A
  // jump for any other reason (a longer timeframe, another session
  // alignment) is no close and sounds nothing.
  function closePassed(last, now) {
    if (!last || !Number.isFinite(last.remaining) || !Number.isFinite(last.closeMs)) return false;
    return now.remaining > last.remaining + 1 && last.closeMs <= now.nowMs;
  }

  function closeReached(closeMs, nowMs) {
    return typeof closeMs === 'number' && Number.isFinite(closeMs) && closeMs <= nowMs;
  }

  function covered(pending, nowMs) {
    return pending !== null && pending !== undefined && pending.closeMs <= nowMs;
  }

  // render: {alert, remaining (s), paused, muted, closeMs} of a live render;
  // closedAt(closeMs) says whether the market is closed at the close, asked
  // only when everything else arms the tone. The context runs only from
  // AUDIO_WAKE_S before the close until its tone has played.
  function toneArmed(render, closedAt) {
    return (
      render.alert === true &&
      render.remaining <= AUDIO_WAKE_S &&
      !render.paused &&
      render.muted !== true &&
      !closedAt(render.closeMs)
    );
  }

  function closeWait(leftMs) {
    const wait = leftMs > 2 * CLOSE_EARLY_MS ? leftMs - CLOSE_EARLY_MS : leftMs;
    return Math.max(1, Math.round(wait));
  }

  function closeWaitAgain(leftMs) {
    return leftMs >= 1 && leftMs <= 2 * CLOSE_EARLY_MS ? Math.round(leftMs) : null;
  }

  // The planned tone of one widget over the audio module `audio`, which
  // offers reading() -> {ctx, running, outputLatency, baseLatency} or null,
  // and tone(at) -> a voice with cancel(), or null. `localNow()` reads the
  // local clock in ms. `askLatency()`, where given, asks the host for the
  // sound server's figure (a promise of the host's answer); it is asked
  // every ASK_EVERY_MS while a tone is wanted.
  function create(audio, localNow, askLatency) {
    let pending = null; // {closeMs, offsetMs, at, voice}
    let readings = [];
    let host = null;
    let askedAt = -Infinity;

    function ask(local) {
      if (typeof askLatency !== 'function' || local - askedAt < ASK_EVERY_MS) return;
      askedAt = local;
      let answer;
      try {
        answer = askLatency();
      } catch (e) {
        host = null;
        return;
      }
      Promise.resolve(answer).then(
        (a) => {
          host = hostLatency(a);
        },
        () => {
          host = null;
        },
      );
    }

    function read() {
      const r = audio.reading();
      if (!r) return null;
      const local = localNow();
      if (r.running) {
        readings.push({ ctx: r.ctx, local });
        // A clock that went back belongs to a new context.
        readings = readings.filter((x) => x.ctx <= r.ctx).slice(-MAX_READINGS);
      } else {
        // A stopped audio clock falls behind the local one: readings from
        // before would seem ahead of every later one.
        readings = [];
      }
      return { ctx: r.ctx, running: r.running, latency: latencyToUse(host, r.outputLatency, r.baseLatency), local };
    }

    function drop(how) {
      if (how === 'cancel' && pending && pending.voice) pending.voice.cancel();
      pending = null;
    }

    // One render's worth: plans, moves or cancels the tone of the coming
    // close. `closeMs` and `offsetMs` on the corrected clock.
    function update({ armed, closeMs, offsetMs }) {
      if (armed) ask(localNow());
      const r = armed || pending ? read() : null;
      const running = Boolean(r && r.running);
      let at;
      if (running && armed) {
        const best = bestReading(readings, r.local) || r;
        at = startAt(closeMs, best, offsetMs, r.latency);
      }
      const nowMs = (r ? r.local : localNow()) + offsetMs;
      const d = decide(pending, { armed, running, closeMs, offsetMs, nowMs, ctxTime: r ? r.ctx : 0, at });
      if (d.drop) drop(d.drop);
      if (d.schedule) {
        const voice = audio.tone(d.schedule.at);
        pending = voice ? { ...d.schedule, voice } : null;
      }
    }

    // After a sleep or a stop: the planned tone belongs to a close that may
    // have passed, at an audio-clock time that no longer pairs with the wall
    // clock, so it must not sound; the next render plans afresh.
    function reset() {
      drop('cancel');
      readings = [];
    }

    // At a close: whether its tone is already sounding from the plan, which
    // is then done with.
    function atClose(nowMs) {
      const yes = covered(pending, nowMs);
      if (yes) pending = null;
      return yes;
    }

    return Object.freeze({ update, atClose, reset });
  }

  return Object.freeze({
    MIN_LEAD_S,
    RENDERED_AHEAD,
    READING_SPAN_MS,
    FINAL_MS,
    REPLAN_S,
    AUDIO_WAKE_S,
    CLOSE_EARLY_MS,
    reportedLatency,
    hostLatency,
    latencyToUse,
    bestReading,
    startAt,
    decide,
    closePassed,
    closeReached,
    covered,
    toneArmed,
    closeWait,
    closeWaitAgain,
    create,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVCloseTone;
