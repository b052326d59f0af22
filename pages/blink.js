// SPDX-License-Identifier: MIT
// Blinks stepped by a timer. A CSS animation, even a paused one, keeps
// this web engine ticking (its display link and the web process wake some
// 40 times a second) although a step-end blink, such as the alert count's,
// changes only twice in 1.2 s; that ticking costs a widget about 1 % of a
// core. The page takes each such animation over: it cancels it and sets
// its keyframes' values on the element itself at each change, from a
// timer, so that the engine paints only when the value changes. The
// keyframes, the duration and the start stay the style sheet's; when the
// style sheet stops the animation (its name leaves the element), the
// element's own values are cleared. A blink can also be handed to someone
// else to draw (`hand`, the host's drawing of the count: alert.js);
// the page then leaves the element at its own look and steps nothing.
//
// The pure part:
//   stepsOf(keyframes)   {spans, changes} of a step-end animation: the
//                        values each keyframe holds from its offset (0..1),
//                        and the offsets at which the value changes; null
//                        for an animation that is not one
//   valuesAt(steps, elapsed, duration)  the values held `elapsed` ms in
//   nextChange(elapsed, duration, changes)  ms from `elapsed` to the next
//                        change
//
//   const blinks = TKVBlink.attach({ doc: document, win: window, watch: [document.body, frame], hand });
//   hand(el, {steps, duration, origin, resume})  true when it draws the
//                        blink from now on (until resume() is called);
//   hand(el, null)       the blink stopped
//   blinks.update();   // after anything that may start or stop one
'use strict';

var TKVBlink = (() => {
  // The timings under which a value holds until the next keyframe.
  const STEP_END = new Set(['step-end', 'steps(1)', 'steps(1, end)', 'steps(1, jump-end)']);
  // A timer fires after its time, but the time it is given is rounded: the
  // step is taken this much past the change.
  const PAST_MS = 1;

  // The animated values of one keyframe: {property: text}.
  function valuesOf(keyframe) {
    const out = {};
    for (const [k, v] of Object.entries(keyframe)) {
      if (k !== 'offset' && k !== 'computedOffset' && k !== 'easing' && k !== 'composite') out[k] = String(v);
    }
    return out;
  }
  const same = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());

  // Keyframes as getKeyframes() lists them ({offset, computedOffset,
  // easing, ...values}). In a step-end animation each keyframe's values
  // hold from its offset to the next keyframe's, and the last keyframe (at
  // 1) gives way to the first at the start of the next iteration.
  function stepsOf(keyframes) {
    if (!Array.isArray(keyframes) || keyframes.length < 2) return null;
    const frames = keyframes.map((k) => ({
      offset: Number.isFinite(k.computedOffset) ? k.computedOffset : k.offset,
      easing: String(k.easing || 'linear').trim(),
      values: valuesOf(k),
    }));
    if (
      frames.some(
        (f, i) =>
          !Number.isFinite(f.offset) || f.offset < 0 || f.offset > 1 || (i > 0 && f.offset < frames[i - 1].offset),
      )
    )
      return null;
    if (frames[0].offset !== 0) return null;
    // The last keyframe's easing never applies; every other one must hold.
    if (frames.slice(0, -1).some((f) => !STEP_END.has(f.easing))) return null;
    // A keyframe at 1 holds for no time.
    const spans = frames.filter((f) => f.offset < 1).map((f) => ({ offset: f.offset, values: f.values }));
    const changes = [];
    spans.forEach((f, i) => {
      const before = spans[(i + spans.length - 1) % spans.length];
      if (!same(f.values, before.values) && !changes.includes(f.offset)) changes.push(f.offset);
    });
    return changes.length > 0 ? { spans, changes } : null;
  }

  function into(elapsed, duration) {
    return ((elapsed % duration) + duration) % duration;
  }

  // Offsets times durations are not exact (0.56 * 1200 is a little over
  // 672): times this close count as equal.
  const EPSILON_MS = 1e-6;

  function valuesAt(steps, elapsed, duration) {
    const t = into(elapsed, duration);
    let held = steps.spans[0];
    for (const s of steps.spans) if (s.offset * duration <= t + EPSILON_MS) held = s;
    return held.values;
  }

  function nextChange(elapsed, duration, changes) {
    const t = into(elapsed, duration);
    for (const o of changes) {
      if (o * duration > t + EPSILON_MS) return o * duration - t;
    }
    return duration - t + changes[0] * duration;
  }

  function attach({ doc, win, watch = [], hand = null }) {
    const taken = new Map(); // element -> {name, steps, duration, origin, timer}

    // An element no longer shown (the look changed) blinks no more,
    // whatever its style says.
    const stillNamed = (el, name) =>
      el.isConnected &&
      el.getClientRects().length > 0 &&
      win
        .getComputedStyle(el)
        .animationName.split(',')
        .map((n) => n.trim())
        .includes(name);

    function release(el) {
      const t = taken.get(el);
      if (!t) return;
      win.clearTimeout(t.timer);
      for (const k of Object.keys(t.steps.spans[0].values)) el.style[k] = '';
      taken.delete(el);
      if (t.handed) hand(el, null);
    }

    // Offers the blink to `hand`; true when it is drawn elsewhere now.
    function handOver(el, t) {
      if (!hand || t.handed) return t.handed;
      const resume = () => {
        if (taken.get(el) !== t || !t.handed) return;
        t.handed = false;
        step(el);
      };
      if (!hand(el, { steps: t.steps, duration: t.duration, origin: t.origin, resume })) return false;
      t.handed = true;
      win.clearTimeout(t.timer);
      for (const k of Object.keys(t.steps.spans[0].values)) el.style[k] = '';
      return true;
    }

    // Sets the values held now and waits for the next change.
    function step(el) {
      const t = taken.get(el);
      if (!t) return;
      if (!stillNamed(el, t.name)) {
        release(el);
        return;
      }
      // Offered at each change: one given back may be taken again.
      if (handOver(el, t)) return;
      const elapsed = win.performance.now() - t.origin;
      for (const [k, v] of Object.entries(valuesAt(t.steps, elapsed, t.duration))) {
        if (el.style[k] !== v) el.style[k] = v;
      }
      const wait = nextChange(elapsed, t.duration, t.steps.changes) + PAST_MS;
      t.timer = win.setTimeout(() => step(el), Math.round(wait));
    }

    function takeOver(anim) {
      const el = anim.effect && anim.effect.target;
      if (typeof anim.animationName !== 'string' || !el || taken.has(el)) return;
      const timing = anim.effect.getTiming();
      const duration = Number(timing.duration);
      if (!(duration > 0) || timing.iterations !== Infinity || timing.delay !== 0 || timing.direction !== 'normal')
        return;
      if (timing.easing !== 'linear') return;
      const steps = stepsOf(anim.effect.getKeyframes());
      if (!steps) return;
      // An animation whose start is still pending has no time yet: looked
      // at again shortly.
      if (anim.currentTime === null || !Number.isFinite(Number(anim.currentTime))) {
        win.setTimeout(update, PAST_MS * 50);
        return;
      }
      const current = Number(anim.currentTime);
      // Time 0 of the animation on the performance clock, kept from here on.
      taken.set(el, {
        name: anim.animationName,
        steps,
        duration,
        origin: win.performance.now() - current,
        timer: 0,
        handed: false,
      });
      anim.cancel();
      step(el);
    }

    function update() {
      for (const el of [...taken.keys()]) if (!stillNamed(el, taken.get(el).name)) release(el);
      if (typeof doc.getAnimations !== 'function') return;
      for (const anim of doc.getAnimations()) if (anim.playState === 'running') takeOver(anim);
    }

    if (typeof win.MutationObserver === 'function') {
      const observer = new win.MutationObserver(update);
      for (const node of watch) if (node) observer.observe(node, { attributes: true, attributeFilter: ['class'] });
    }
    if (typeof win.matchMedia === 'function') {
      win.matchMedia('(prefers-reduced-motion: reduce)').addEventListener('change', update);
    }
    return Object.freeze({ update });
  }

  return Object.freeze({ stepsOf, valuesAt, nextChange, attach });
})();

if (typeof module !== 'undefined') module.exports = TKVBlink;
