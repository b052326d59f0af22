// SPDX-License-Identifier: MIT
// The close tone of one widget page, run from its renders: a close seen
// between two renders sounds (when the tone planned ahead on the audio clock
// by TKVCloseTone did not already), the tone of the coming close is armed
// in the alert phase and dropped by mute, pause and the end of the session,
// and one render is timed for the close itself so that the tone starts at
// the close rather than at the next second's render.
//
//   const tone = TKVWidgetTone.create({ audio: TKVAudio, plan, closedAt, msToClose, render });
//   tone.live({ nowMs, remaining, alert, paused, muted, offsetMs });   each live render
//   tone.offHours({ sessionClosed, nowMs, muted, offsetMs });          each off-hours render
//   tone.armClose(paused);   after every render
'use strict';

var TKVWidgetTone = (() => {
  const C = typeof TKVCloseTone !== 'undefined' ? TKVCloseTone : require('./closetone.js');

  // `audio`: TKVAudio; `plan`: its TKVCloseTone.create(); `closedAt(ms)`:
  // whether the market is closed at that corrected time; `msToClose()`: ms
  // to the coming close now; `render()`: the page's render.
  function create({ audio: A, plan, closedAt, msToClose, render }) {
    // The previous live render's remaining seconds and the close it counted
    // down to (corrected clock, ms); null after an off-hours render, a
    // pause or a wake.
    let lastRemaining = null;
    let lastClose = null;
    // Whether the coming close's tone is armed (renders come faster then).
    let armed = false;
    let unlocked = false;
    let closeTimer = 0;
    let closeRenders = true;

    function ensure() {
      unlocked = A.ensure();
      return unlocked;
    }

    function chirp(muted) {
      if (muted === true) return;
      if (!ensure()) return;
      A.tone();
    }

    // A close: the remaining time jumped back up since the previous render
    // and the close it counted down to has come. Its tone was planned ahead
    // on the audio clock; only when that could not be done does it play now.
    function live({ nowMs, remaining, alert, paused, muted, offsetMs }) {
      const closeMs = Math.round(nowMs + remaining * 1000);
      const last = { remaining: lastRemaining, closeMs: lastClose };
      if (!paused && C.closePassed(last, { remaining, nowMs })) {
        if (!plan.atClose(nowMs)) chirp(muted);
      }
      lastRemaining = remaining;
      lastClose = paused ? null : closeMs;
      // In the alert phase the tone of the coming close is planned, moved
      // when the clock or the candle changes, and cancelled by mute or
      // pause. The context is made ready first: it must be running to plan
      // on its clock; it rests while no tone is armed.
      // A close sounds when the market is open up to it: the session's own
      // close included.
      armed = C.toneArmed({ alert, remaining, paused, muted, closeMs }, (ms) => closedAt(ms - 1));
      if (armed) ensure();
      else A.rest();
      plan.update({ armed, closeMs, offsetMs });
    }

    // The session's close is its last candle's: the tone sounds as the
    // market closes, when it was not already planned to.
    function offHours({ sessionClosed, nowMs, muted, offsetMs }) {
      if (sessionClosed && C.closeReached(lastClose, nowMs)) {
        if (!plan.atClose(nowMs)) chirp(muted);
      }
      lastRemaining = null;
      lastClose = null;
      armed = false;
      plan.update({ armed: false, closeMs: null, offsetMs });
      A.rest();
    }

    // After a sleep or a stop: a close that passed meanwhile does not
    // sound, and the planned tone is dropped.
    function wake() {
      plan.reset();
      A.rest();
      lastRemaining = null;
      lastClose = null;
    }

    // Re-armed after every render, so changes of settings, pause or clock
    // offset (all of which render) move it. Not armed while paused or
    // off-hours: no tone can sound then.
    function armClose(paused) {
      if (closeTimer) {
        clearTimeout(closeTimer);
        closeTimer = 0;
      }
      if (!closeRenders || paused || lastRemaining === null) return;
      closeTimer = setTimeout(onCloseTimer, C.closeWait(msToClose()));
    }

    function onCloseTimer() {
      closeTimer = 0;
      const rest = C.closeWaitAgain(msToClose());
      if (rest !== null) {
        closeTimer = setTimeout(onCloseTimer, rest);
        return;
      }
      render();
    }

    return Object.freeze({
      live,
      offHours,
      wake,
      armClose,
      armed: () => armed,
      // The test tone, and the audio unlocked by the first touch of the page.
      test: () => {
        if (ensure()) A.tone();
      },
      unlock: () => {
        if (!unlocked) ensure();
      },
      // Turns the render at each close on or off.
      setCloseRenders: (on) => {
        closeRenders = Boolean(on);
      },
    });
  }

  return Object.freeze({ create });
})();

if (typeof module !== 'undefined') module.exports = TKVWidgetTone;
