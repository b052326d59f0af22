// SPDX-License-Identifier: MIT
// The alert count's blink, drawn by the host above the page. Each change of
// a blink the page steps itself is a frame of the whole web view; the host
// lays the ground beneath the count over the count's box at the opacity
// the count loses, for about what a border step costs. Text at opacity a
// over a ground G shows a * (text over G) + (1 - a) * G, so the sum is the
// page's own blink. The page keeps the count at full opacity and tells the
// host where the count lies, what its ground is (the look's own gradient,
// from the style sheet) and how the blink goes (blink.js hands it over).
// Outside the host, or for a count whose ground the host cannot draw, the
// page steps the blink itself.
//
// The pure part:
//   gradientOf(text)        {angle, stops} of a computed `linear-gradient()`
//                           of opaque colours; null for anything else
//   gradientLine(angle, box) the gradient line's ends in a box, as CSS lays it
//   request(s)              the host's call for a count, or null
//
//   const blinkHost = TKVBlinkHost.attach({ doc: document, win: window, host: tkvHost.currentWindow });
//   TKVBlink.attach({ ..., hand: blinkHost.hand });
'use strict';

var TKVBlinkHost = (() => {
  const P = typeof TKVPulse !== 'undefined' ? TKVPulse : require('./pulse.js');

  // The count's box is grown by this much of its font size to each side,
  // for the glyphs' ink past their advance (the counts' letter-spacing is
  // negative), and by a pixel above and below.
  const GROW_EM = 0.12;
  const GROW_PX = 1;

  // The parts of a function's arguments split at its top-level commas.
  function argumentsOf(text, name) {
    const t = String(text).trim();
    if (!t.startsWith(`${name}(`) || !t.endsWith(')')) return null;
    const inner = t.slice(name.length + 1, -1);
    const parts = [];
    let depth = 0;
    let from = 0;
    for (let i = 0; i < inner.length; i++) {
      const c = inner[i];
      if (c === '(') depth++;
      else if (c === ')') depth--;
      else if (c === ',' && depth === 0) {
        parts.push(inner.slice(from, i).trim());
        from = i + 1;
      }
      if (depth < 0) return null;
    }
    parts.push(inner.slice(from).trim());
    return depth === 0 ? parts : null;
  }

  const SIDES = { 'to top': 0, 'to right': 90, 'to bottom': 180, 'to left': 270 };

  // A colour stop: "<colour>" or "<colour> <n>%": {colour, at (0..1 or null)}.
  function stopOf(text) {
    const m = /^(.*?\))(?:\s+(-?[\d.]+)%)?$/.exec(text);
    if (!m) return null;
    const colour = P.colourOf(m[1]);
    if (!colour) return null;
    return { colour, at: m[2] === undefined ? null : Number(m[2]) / 100 };
  }

  function gradientOf(text) {
    const parts = argumentsOf(text, 'linear-gradient');
    if (!parts || parts.length < 2) return null;
    let angle = 180;
    const head = parts[0];
    const deg = /^(-?[\d.]+)deg$/.exec(head);
    if (deg) angle = Number(deg[1]);
    else if (head in SIDES) angle = SIDES[head];
    const stops = (deg || head in SIDES ? parts.slice(1) : parts).map(stopOf);
    if (stops.length < 1 || stops.some((s) => s === null || s.colour[3] !== 1)) return null;
    // Positions as CSS resolves them: the first at 0 and the last at 1 unless
    // given, none before an earlier one, the rest spread evenly between.
    const at = stops.map((s) => s.at);
    if (at[0] === null) at[0] = 0;
    if (at[at.length - 1] === null) at[at.length - 1] = 1;
    for (let i = 1; i < at.length; i++) if (at[i] !== null) at[i] = Math.max(at[i], at[i - 1] ?? 0);
    for (let i = 1; i < at.length; i++) {
      if (at[i] !== null) continue;
      let j = i;
      while (at[j] === null) j++;
      for (let k = i; k < j; k++) at[k] = at[i - 1] + ((at[j] - at[i - 1]) * (k - i + 1)) / (j - i + 1);
    }
    for (let i = 1; i < at.length; i++) at[i] = Math.max(at[i], at[i - 1]);
    if (at[0] < 0 || at[at.length - 1] > 1) return null;
    return { angle, stops: stops.map((s, i) => ({ offset: at[i], colour: s.colour.slice(0, 3) })) };
  }

  // The gradient line of `angle` degrees (0 points up, clockwise) in a box:
  // through its centre, as long as the box's corners need.
  function gradientLine(angle, box) {
    const a = (angle * Math.PI) / 180;
    const dx = Math.sin(a);
    const dy = -Math.cos(a);
    const half = (Math.abs(box.width * dx) + Math.abs(box.height * dy)) / 2;
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    return { x0: cx - dx * half, y0: cy - dy * half, x1: cx + dx * half, y1: cy + dy * half };
  }

  const device = (v, dpr) => Math.round(v * dpr * 1000) / 1000;

  // The host's call, given { hidden, dpr, box (the count's, CSS pixels),
  // fontSize, ground: {box (its padding box), image, colour} (computed
  // background), spans: [{offset, opacity}], durationMs, elapsedMs, frozen }:
  // null while the window is hidden or the count has no box. Throws for a ground the host cannot
  // draw (not an opaque colour or linear gradient).
  function request(s) {
    // Hidden, or a count not laid out (its look not shown).
    if (s.hidden || !(s.box.width > 0 && s.box.height > 0)) return null;
    let ground = null;
    if (s.ground.image && s.ground.image !== 'none') {
      ground = gradientOf(s.ground.image);
    } else {
      const c = P.colourOf(s.ground.colour);
      if (c && c[3] === 1) ground = { angle: 180, stops: [{ offset: 0, colour: c.slice(0, 3) }] };
    }
    if (!ground) throw new Error(`the host cannot draw a ground of ${s.ground.image} on ${s.ground.colour}`);
    const dpr = s.dpr > 0 ? s.dpr : 1;
    const growX = s.fontSize * GROW_EM;
    const line = gradientLine(ground.angle, s.ground.box);
    return {
      x: device(s.box.x - growX, dpr),
      y: device(s.box.y - GROW_PX, dpr),
      width: device(s.box.width + 2 * growX, dpr),
      height: device(s.box.height + 2 * GROW_PX, dpr),
      ground: {
        x0: device(line.x0, dpr),
        y0: device(line.y0, dpr),
        x1: device(line.x1, dpr),
        y1: device(line.y1, dpr),
        stops: ground.stops.map((g) => [Math.round(g.offset * 1e6) / 1e6, ...g.colour.map(Math.round)]),
      },
      periodMs: Math.round(s.durationMs),
      spans: s.spans.map((sp) => [sp.offset, sp.opacity]),
      elapsedMs: Math.max(0, s.elapsedMs),
      frozen: s.frozen === true,
    };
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
  const px = (text) => parseFloat(text) || 0;

  // `host` is the window's page-interface handle (tkvHost.currentWindow).
  function attach({ doc, win, host }) {
    const capable = typeof host.setBlink === 'function';
    let enabled = capable;
    let handed = null; // {el, blink} drawn by the host
    let sent = null; // JSON of the last call
    let heldAt = null;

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

    // The nearest ancestor that paints a background: the count's ground.
    function groundOf(el) {
      for (let a = el.parentElement; a && a !== doc.documentElement; a = a.parentElement) {
        const cs = win.getComputedStyle(a);
        if (cs.opacity !== '1') return null;
        const colour = P.colourOf(cs.backgroundColor);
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

    function call() {
      if (!handed) return null;
      const { el, blink } = handed;
      const ground = groundOf(el);
      if (!ground) throw new Error('the count has no ground the host can draw');
      const r = el.getBoundingClientRect();
      const now = win.performance.now();
      return request({
        hidden: doc.visibilityState === 'hidden',
        dpr: win.devicePixelRatio,
        box: { x: r.x, y: r.y, width: r.width, height: r.height },
        fontSize: px(win.getComputedStyle(el).fontSize),
        ground,
        spans: blink.spans,
        durationMs: blink.duration,
        elapsedMs: heldAt !== null ? heldAt : now - blink.origin,
        frozen: heldAt !== null,
      });
    }

    function send(c) {
      const text = JSON.stringify(c && { ...c, elapsedMs: 0 });
      if (text === sent && heldAt === null) return Promise.resolve();
      sent = text;
      return Promise.resolve()
        .then(() => host.setBlink(c))
        .catch(giveBack);
    }

    // The page steps the blink again: for good after a failure, or until
    // the host is asked to draw again (useHost).
    function giveBack(e) {
      if (e) console.warn('blink:', e && e.message ? e.message : e);
      if (e) enabled = false;
      const was = handed;
      handed = null;
      sent = null;
      watchSizes(null);
      if (was) was.blink.resume();
    }

    function update() {
      if (!handed) return undefined;
      let c;
      try {
        c = call();
      } catch (e) {
        Promise.resolve()
          .then(() => host.setBlink(null))
          .catch(() => {});
        giveBack(e);
        return undefined;
      }
      return send(c);
    }

    // blink.js's hand-over: true when the host draws `el`'s blink
    // ({steps, duration, origin, resume}); null stops it.
    function hand(el, blink) {
      if (blink === null) {
        if (handed && handed.el === el) {
          handed = null;
          watchSizes(null);
          send(null);
        }
        return false;
      }
      if (!enabled || (handed && handed.el !== el)) return false;
      const spans = opacitySpans(blink.steps.spans);
      if (!spans) return false;
      handed = { el, blink: { spans, duration: blink.duration, origin: blink.origin, resume: blink.resume } };
      sent = null;
      watchSizes(el);
      update();
      return handed !== null;
    }

    if (capable) {
      const again = () => update();
      win.addEventListener('resize', again);
      doc.addEventListener('visibilitychange', again);
      win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', again);
      new win.MutationObserver(again).observe(doc.documentElement, {
        attributes: true,
        attributeFilter: ['data-theme'],
      });
    }

    return Object.freeze({
      hand,
      // Whether the host draws a blink now.
      hostDrawn: () => handed !== null,
      // Hands blinks to the host (true) or back to the page.
      useHost(on) {
        if (!capable) return;
        enabled = Boolean(on);
        if (!enabled && handed) {
          Promise.resolve()
            .then(() => host.setBlink(null))
            .catch(() => {});
          giveBack(null);
        }
      },
      // Holds the host's blink at `ms` into its cycle (null: runs again).
      hold(ms) {
        heldAt = ms === null || ms === undefined ? null : Number(ms);
        sent = null;
        return update();
      },
    });
  }

  return Object.freeze({ gradientOf, gradientLine, request, opacitySpans, attach });
})();

if (typeof module !== 'undefined') module.exports = TKVBlinkHost;
