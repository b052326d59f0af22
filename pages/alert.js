// SPDX-License-Identifier: MIT
// The alert drawn by the host above the page: the look's border pulse and
// the count's blink. Every step of a pulse or blink the page draws itself is
// a frame of the whole web view (several milliseconds across the web
// engine, the host, the X server and the compositor); the host paints the
// same shapes above the page for about one. The page keeps its looks at
// their calm border and full count, and tells the host where the shapes lie
// and how their opacity goes (alert_shapes.js), in one call for both.
// Outside the host, or when the host refuses, the style sheet's pulse runs
// and the page steps the blink itself (blink.js): that fallback is held to
// the host's track by the table of tests/fixtures/alert_tracks.json.
//
//   const alert = TKVAlert.attach({ doc: document, win: window, host: tkvHost.currentWindow });
//   TKVBlink.attach({ ..., hand: alert.hand });
//   alert.update();   // after anything that may start, stop or move it
//
// Two parts, each handed to the host or left to the page on its own
// (useHost) and held still for comparisons (hold): 'border' and 'count'.
'use strict';

var TKVAlert = (() => {
  const S = typeof TKVAlertShapes !== 'undefined' ? TKVAlertShapes : require('./alert_shapes.js');

  // The class on <html> that hands the border to the host (styles.css).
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

  // Spans of a blink that changes only the opacity: [{offset, opacity}];
  // null for one that changes anything else.
  function opacitySpans(spans) {
    const out = [];
    for (const sp of spans) {
      const keys = Object.keys(sp.values);
      const o = Number(sp.values.opacity);
      if (keys.length !== 1 || keys[0] !== 'opacity' || !(o >= 0 && o <= 1)) return null;
      out.push({ offset: sp.offset, opacity: o });
    }
    return out;
  }

  // ---- DOM and host ----
  const LOOK_SELECTORS = { tile: '.frame', pill: '.pill', bar: '.bar', chip: '.chip' };
  const px = (text) => parseFloat(text) || 0;

  // `host` is the window's page-interface handle (tkvHost.currentWindow).
  function attach({ doc, win, host }) {
    const root = doc.documentElement;
    const frame = doc.getElementById('frame');
    const reduced = win.matchMedia('(prefers-reduced-motion: reduce)');
    const capable = typeof host.setAlert === 'function';
    // Per part: handed to the host, and held at a point of its track.
    const parts = {
      border: { enabled: capable, heldAt: null, startedAt: null },
      count: { enabled: capable, heldAt: null, handed: null },
    };
    let sent = null; // JSON of the shapes the host draws (without their phases)

    // The border's shape and track, or null while it shows no alert.
    function borderShape(now) {
      const part = parts.border;
      const { look, alert } = lookOf([...doc.body.classList], [...frame.classList]);
      if (!part.enabled || !alert || doc.visibilityState === 'hidden') {
        part.startedAt = null;
        return null;
      }
      const props = win.getComputedStyle(root);
      const track = S.pulseTrack(S.figuresOf((name) => props.getPropertyValue(name)));
      const el = doc.querySelector(LOOK_SELECTORS[look]);
      const cs = win.getComputedStyle(el);
      const r = el.getBoundingClientRect();
      const border = S.border({
        dpr: win.devicePixelRatio,
        rect: { x: r.x, y: r.y, width: r.width, height: r.height },
        radii: [
          cs.borderTopLeftRadius,
          cs.borderTopRightRadius,
          cs.borderBottomRightRadius,
          cs.borderBottomLeftRadius,
        ].map(px),
        border: px(cs.borderTopWidth),
        colour: props.getPropertyValue(S.PROPS.colour),
      });
      // A pulse that moves (another look, size or scale) keeps its phase.
      if (part.startedAt === null) part.startedAt = now;
      // Held at a point, or steady at the peak (reduced motion), or running.
      const steady = reduced.matches;
      const at = part.heldAt !== null ? part.heldAt : steady ? track.periodMs / 2 : now - part.startedAt;
      return { border, ...track, elapsedMs: Math.max(0, at), frozen: part.heldAt !== null || steady };
    }

    // The nearest ancestor that paints a background: the count's ground.
    function groundOf(el) {
      for (let a = el.parentElement; a && a !== root; a = a.parentElement) {
        const cs = win.getComputedStyle(a);
        if (cs.opacity !== '1') return null;
        const colour = S.colourOf(cs.backgroundColor);
        if (cs.backgroundImage !== 'none' || (colour && colour[3] > 0)) {
          const r = a.getBoundingClientRect();
          const [top, right, bottom, left] = [
            cs.borderTopWidth,
            cs.borderRightWidth,
            cs.borderBottomWidth,
            cs.borderLeftWidth,
          ].map(px);
          return {
            box: { x: r.x + left, y: r.y + top, width: r.width - left - right, height: r.height - top - bottom },
            image: cs.backgroundImage,
            colour: cs.backgroundColor,
          };
        }
      }
      return null;
    }

    // The ground over the count and its track, or null.
    function countShape(now) {
      const part = parts.count;
      if (!part.handed || doc.visibilityState === 'hidden') return null;
      const { el, blink } = part.handed;
      const r = el.getBoundingClientRect();
      // A count not laid out (its look not shown).
      if (!(r.width > 0 && r.height > 0)) return null;
      const g = groundOf(el);
      if (!g) throw new Error('the count has no ground the host can draw');
      const ground = S.ground({
        dpr: win.devicePixelRatio,
        box: { x: r.x, y: r.y, width: r.width, height: r.height },
        fontSize: px(win.getComputedStyle(el).fontSize),
        ground: g,
      });
      const at = part.heldAt !== null ? part.heldAt : now - blink.origin;
      return {
        ground,
        ...S.groundTrack(blink.duration, blink.spans),
        elapsedMs: Math.max(0, at),
        frozen: part.heldAt !== null,
      };
    }

    // The border goes back to the style sheet for good.
    function borderFallsBack(e) {
      parts.border.enabled = false;
      parts.border.startedAt = null;
      root.classList.remove(HOST_CLASS);
      if (e) console.warn('alert:', e && e.message ? e.message : e);
    }

    // The page steps the blink again: for good after a failure, or until
    // the host is asked to draw again (useHost).
    function countGoesBack(e) {
      const part = parts.count;
      if (e) {
        part.enabled = false;
        console.warn('alert:', e && e.message ? e.message : e);
      }
      const was = part.handed;
      part.handed = null;
      watchSizes(null);
      if (was) was.blink.resume();
    }

    // A shape of one part, or null with that part given back on a failure.
    function shapeOf(read, giveBack, now) {
      try {
        return read(now);
      } catch (e) {
        giveBack(e);
        return null;
      }
    }

    function update() {
      if (!capable) return Promise.resolve();
      const now = win.performance.now();
      const shapes = [shapeOf(borderShape, borderFallsBack, now), shapeOf(countShape, countGoesBack, now)].filter(
        Boolean,
      );
      const held = parts.border.heldAt !== null || parts.count.heldAt !== null;
      const text = JSON.stringify(shapes.map(({ elapsedMs, ...figures }) => figures));
      if (text === sent && !held) return Promise.resolve();
      sent = text;
      return Promise.resolve()
        .then(() => host.setAlert(shapes.length > 0 ? shapes : null))
        .catch((e) => {
          sent = null;
          borderFallsBack(e);
          countGoesBack(e);
        });
    }

    // The count's box and its ground's, watched while the host draws: the
    // count moves with the look's layout (another look, docking, a longer
    // symbol).
    const sizes = typeof win.ResizeObserver === 'function' ? new win.ResizeObserver(() => update()) : null;
    function watchSizes(el) {
      if (!sizes) return;
      sizes.disconnect();
      if (!el) return;
      sizes.observe(el);
      for (let a = el.parentElement; a && a !== doc.body; a = a.parentElement) sizes.observe(a);
    }

    // blink.js's hand-over: true when the host draws `el`'s blink
    // ({steps, duration, origin, resume}); null stops it.
    function hand(el, blink) {
      const part = parts.count;
      if (blink === null) {
        if (part.handed && part.handed.el === el) {
          part.handed = null;
          watchSizes(null);
          update();
        }
        return false;
      }
      if (!part.enabled || (part.handed && part.handed.el !== el)) return false;
      const spans = opacitySpans(blink.steps.spans);
      if (!spans) return false;
      part.handed = { el, blink: { spans, duration: blink.duration, origin: blink.origin, resume: blink.resume } };
      watchSizes(el);
      update();
      return part.handed !== null;
    }

    if (capable) {
      root.classList.add(HOST_CLASS);
      const again = () => update();
      const observer = new win.MutationObserver(again);
      observer.observe(doc.body, { attributes: true, attributeFilter: ['class'] });
      observer.observe(frame, { attributes: true, attributeFilter: ['class'] });
      observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
      win.addEventListener('resize', again);
      doc.addEventListener('visibilitychange', again);
      reduced.addEventListener('change', again);
      win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', again);
    }

    return Object.freeze({
      update,
      hand,
      // Whether the host draws the border (it is handed to the host), or a
      // blink now.
      hostDrawn: (part) => (part === 'count' ? parts.count.handed !== null : parts.border.enabled),
      // Hands a part to the host (true) or back to the page.
      useHost(part, on) {
        if (!capable) return undefined;
        parts[part].enabled = Boolean(on);
        if (part === 'border') root.classList.toggle(HOST_CLASS, parts.border.enabled);
        else if (!on) countGoesBack(null);
        return update();
      },
      // Holds a part at `ms` into its track (null: runs again), for
      // comparing the host's drawing with the page's.
      hold(part, ms) {
        parts[part].heldAt = ms === null || ms === undefined ? null : Number(ms);
        sent = null;
        return update();
      },
    });
  }

  return Object.freeze({ HOST_CLASS, lookOf, opacitySpans, attach });
})();

if (typeof module !== 'undefined') module.exports = TKVAlert;
