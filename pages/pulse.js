// SPDX-License-Identifier: MIT
// The alert pulse of the widget's border, drawn by the host inside it. Every
// step of a pulse the page draws itself is a frame of the whole web view
// (several milliseconds across the web engine, the host, the X server and
// the compositor); the host strokes the same full-amber copy of the border
// above the page for about one. The page keeps the steady border at the
// pulse's low point and tells the host where the border lies and how the
// pulse goes; the figures come from the style sheet (the `.edge` pieces'
// animation and colour, the look's border), so the look keeps one
// definition. Outside the host the style sheet's own pulse runs.
//
//   const pulse = TKVPulse.attach({ doc: document, win: window, host: tkvHost.currentWindow });
//   pulse.update();   // after anything that may start, stop or move it
'use strict';

var TKVPulse = (() => {
  // The class on <html> that hands the pulse to the host (styles.css).
  const HOST_CLASS = 'host-pulse';

  // The look that shows and whether it is in alert, from the body's and the
  // tile's classes, as the style sheet decides them.
  function lookOf(bodyClasses, frameClasses) {
    const has = (list, name) => list.includes(name);
    if (has(bodyClasses, 'chip-mode')) return { look: 'chip', alert: has(bodyClasses, 'chip-alert') };
    if (has(bodyClasses, 'form-pill')) return { look: 'pill', alert: has(bodyClasses, 'is-alert') };
    if (has(bodyClasses, 'form-bar')) return { look: 'bar', alert: has(bodyClasses, 'is-alert') };
    return { look: 'tile', alert: has(frameClasses, 'state-alert') };
  }

  // "1.4s" or "1400ms" in milliseconds; null for anything else.
  function durationMs(text) {
    const m = /^\s*([\d.]+)(m?s)\s*$/.exec(String(text));
    if (!m) return null;
    const n = Number(m[1]) * (m[2] === 's' ? 1000 : 1);
    return Number.isFinite(n) && n > 0 ? Math.round(n) : null;
  }

  // The step count of `steps(n, jump-none)`, the one timing the host draws;
  // null for any other.
  function stepsOf(timing) {
    const m = /^\s*steps\(\s*(\d+)\s*,\s*jump-none\s*\)\s*$/.exec(String(timing));
    return m && Number(m[1]) >= 2 ? Number(m[1]) : null;
  }

  // [r, g, b, alpha] (0..255, alpha 0..1) of a computed colour: "rgb(...)",
  // "rgba(...)" or "color(srgb r g b / a)"; null for anything else.
  function colourOf(text) {
    const t = String(text).trim();
    let m = /^rgba?\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\s*\)$/.exec(t);
    if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
    m = /^color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\s*\)$/.exec(t);
    if (m)
      return [m[1], m[2], m[3]].map((v) => Math.round(Number(v) * 255)).concat(m[4] === undefined ? 1 : Number(m[4]));
    return null;
  }

  const device = (v, dpr) => Math.round(v * dpr * 1000) / 1000;

  // What the host should draw, given what the page shows: null (nothing)
  // unless the showing look is in alert and the window shows. `s`: { look, alert,
  // hidden, reducedMotion, dpr, rect: {x, y, width, height} and radii [tl,
  // tr, br, bl] and border of the look in CSS pixels, colour (the pulse's
  // full colour) and low (the steady border's colour) as CSS text, duration
  // and timing (the pulse's CSS animation) }. Positions and sizes go to the
  // host in device pixels. With reduced motion the border stays at the
  // pulse's peak (`steady`). Throws when the style sheet describes a border
  // the host cannot draw.
  function request(s) {
    if (!s.alert || s.hidden) return null;
    const periodMs = durationMs(s.duration);
    const steps = stepsOf(s.timing);
    const colour = colourOf(s.colour);
    const low = colourOf(s.low);
    const sameHue = colour && low && [0, 1, 2].every((i) => Math.abs(colour[i] - low[i]) <= 1);
    if (periodMs === null || steps === null || !sameHue || colour[3] !== 1) {
      throw new Error(`the host cannot draw a pulse of ${s.duration} ${s.timing} from ${s.low} to ${s.colour}`);
    }
    const dpr = s.dpr > 0 ? s.dpr : 1;
    return {
      x: device(s.rect.x, dpr),
      y: device(s.rect.y, dpr),
      width: device(s.rect.width, dpr),
      height: device(s.rect.height, dpr),
      radii: s.radii.map((r) => device(r, dpr)),
      border: device(s.border, dpr),
      colour: colour.slice(0, 3),
      low: low[3],
      periodMs,
      steps,
      // The chip animates its own border's colour: one stroke, not two.
      oneStroke: s.look === 'chip',
      steady: s.reducedMotion === true,
    };
  }

  // ---- DOM and host ----
  const LOOK_SELECTORS = { tile: '.frame', pill: '.pill', bar: '.bar', chip: '.chip' };
  const px = (text) => parseFloat(text) || 0;

  // Keeps the host's pulse in step with the page: `host` is the window's
  // page-interface handle (tkvHost.currentWindow).
  function attach({ doc, win, host }) {
    const root = doc.documentElement;
    const frame = doc.getElementById('frame');
    // The pulse's animation and colour, as the style sheet gives them.
    const probe = doc.querySelector('.edge > i');
    const reduced = win.matchMedia('(prefers-reduced-motion: reduce)');
    const capable = typeof host.setPulse === 'function' && probe !== null;
    let enabled = capable;
    let sent = null; // JSON of the pulse the host draws (without its phase)
    let startedAt = 0;
    let heldAt = null;

    function state() {
      const { look, alert } = lookOf([...doc.body.classList], [...frame.classList]);
      const s = { look, alert, hidden: doc.visibilityState === 'hidden', reducedMotion: reduced.matches };
      if (!alert) return s;
      const el = doc.querySelector(LOOK_SELECTORS[look]);
      const cs = win.getComputedStyle(el);
      const ps = win.getComputedStyle(probe);
      const r = el.getBoundingClientRect();
      return {
        ...s,
        dpr: win.devicePixelRatio,
        rect: { x: r.x, y: r.y, width: r.width, height: r.height },
        radii: [
          cs.borderTopLeftRadius,
          cs.borderTopRightRadius,
          cs.borderBottomRightRadius,
          cs.borderBottomLeftRadius,
        ].map(px),
        border: px(cs.borderTopWidth),
        colour: ps.borderTopColor,
        low: win.getComputedStyle(probe.parentElement).color,
        duration: ps.animationDuration,
        timing: ps.animationTimingFunction,
      };
    }

    // The style sheet's pulse takes over for good.
    function fallBack(e) {
      enabled = false;
      sent = null;
      root.classList.remove(HOST_CLASS);
      console.warn('pulse:', e && e.message ? e.message : e);
    }

    function update() {
      if (!enabled) return;
      let pulse;
      try {
        pulse = request(state());
      } catch (e) {
        fallBack(e);
        return;
      }
      const text = JSON.stringify(pulse);
      if (text === sent && heldAt === null) return;
      const now = win.performance.now();
      // A pulse that moves (another look, size or scale) keeps its phase.
      if (sent === null || sent === 'null') startedAt = now;
      sent = text;
      let call = null;
      if (pulse !== null) {
        const { steady, ...figures } = pulse;
        // Held at a point, or steady at the peak (reduced motion), or running.
        const at = heldAt !== null ? heldAt : steady ? pulse.periodMs / 2 : now - startedAt;
        call = { ...figures, elapsedMs: at, frozen: heldAt !== null || steady };
      }
      return Promise.resolve()
        .then(() => host.setPulse(call))
        .catch(fallBack);
    }

    if (capable) {
      root.classList.add(HOST_CLASS);
      const observer = new win.MutationObserver(update);
      observer.observe(doc.body, { attributes: true, attributeFilter: ['class'] });
      observer.observe(frame, { attributes: true, attributeFilter: ['class'] });
      observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
      win.addEventListener('resize', update);
      doc.addEventListener('visibilitychange', update);
      reduced.addEventListener('change', update);
      win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', update);
    }

    return Object.freeze({
      update,
      hostDrawn: () => enabled,
      // Hands the pulse to the host (true) or back to the style sheet.
      useHost(on) {
        if (!capable) return;
        if (!on && enabled) {
          Promise.resolve()
            .then(() => host.setPulse(null))
            .catch(() => {});
        }
        enabled = Boolean(on);
        sent = null;
        root.classList.toggle(HOST_CLASS, enabled);
        update();
      },
      // Holds the pulse at `ms` into its cycle (null: runs again), for
      // comparing the host's drawing with the style sheet's.
      hold(ms) {
        heldAt = ms === null || ms === undefined ? null : Number(ms);
        sent = null;
        return update();
      },
    });
  }

  return Object.freeze({ HOST_CLASS, lookOf, durationMs, stepsOf, colourOf, request, attach });
})();

if (typeof module !== 'undefined') module.exports = TKVPulse;
