// SPDX-License-Identifier: MIT
// The alert as shapes painted at a stepped opacity, the one drawing the
// host does for a widget (setAlert): the look's border, and the ground laid
// over the count while its blink holds the count faint (text at opacity a
// over a ground G shows a * (text over G) + (1 - a) * G, so the ground at
// 1 - a over the full count is the page's own blink). Each shape goes with
// an opacity track, the opacity each part of a repeating period holds.
// Pure: the figures come in as the style sheet gives them.
//
//   figuresOf(read)        {periodMs, steps, low} of the pulse, from the
//                          named custom properties
//   pulseTrack(figures)    the border's track: `steps(n, jump-none)` from
//                          the low point up to full and back
//   border(s), ground(s)   the host's shapes, in device pixels
'use strict';

var TKVAlertShapes = (() => {
  // The custom properties of the root that give the pulse its figures
  // (styles.css), and the colour it pulses in.
  const PROPS = { period: '--pulse-period', steps: '--pulse-steps', low: '--pulse-low', colour: '--amber' };

  // "1.4s" or "1400ms" in milliseconds; null for anything else.
  function durationMs(text) {
    const m = /^\s*(\d+(?:\.\d+)?)(m?s)\s*$/.exec(String(text));
    if (!m) return null;
    const n = Number(m[1]) * (m[2] === 's' ? 1000 : 1);
    return n > 0 ? Math.round(n) : null;
  }

  // The pulse's figures from `read(name)` (the text of a custom property):
  // throws for any the host cannot draw.
  function figuresOf(read) {
    const periodMs = durationMs(read(PROPS.period));
    const stepsText = String(read(PROPS.steps)).trim();
    const steps = /^\d+$/.test(stepsText) ? Number(stepsText) : null;
    const lowMatch = /^\s*(\d+(?:\.\d+)?)%\s*$/.exec(String(read(PROPS.low)));
    const low = lowMatch ? Number(lowMatch[1]) / 100 : null;
    if (periodMs === null || steps === null || steps < 2 || low === null || low > 1) {
      const text = Object.values(PROPS)
        .slice(0, 3)
        .map((p) => `${p}: ${read(p)}`)
        .join(', ');
      throw new Error(`the host cannot draw a pulse of ${text}`);
    }
    return { periodMs, steps, low };
  }

  // The border's opacity through the pulse: its copy rises from 0 to 1 and
  // falls back in `steps` even steps each way (steps(n, jump-none) over a
  // 0 -> 1 -> 0 keyframe cycle), over the steady border at `low`; full
  // colour at a over it at low is the colour at low + (1 - low) a.
  function pulseTrack({ periodMs, steps, low }) {
    const spans = [];
    const each = 2 * steps;
    for (let i = 0; i < each; i++) {
      const k = i < steps ? i : each - 1 - i;
      spans.push([i / each, low + ((1 - low) * k) / (steps - 1)]);
    }
    return { periodMs, spans };
  }

  // [r, g, b, alpha] (0..255, alpha 0..1) of a colour: "#rgb", "#rrggbb",
  // "rgb(...)", "rgba(...)" or "color(srgb r g b / a)"; null for anything
  // else.
  function colourOf(text) {
    const t = String(text).trim();
    let m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(t);
    if (m) {
      const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
      return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)).concat(1);
    }
    m = /^rgba?\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\s*\)$/.exec(t);
    if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
    m = /^color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\s*\)$/.exec(t);
    if (m)
      return [m[1], m[2], m[3]].map((v) => Math.round(Number(v) * 255)).concat(m[4] === undefined ? 1 : Number(m[4]));
    return null;
  }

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
    const colour = colourOf(m[1]);
    if (!colour) return null;
    return { colour, at: m[2] === undefined ? null : Number(m[2]) / 100 };
  }

  // {angle, stops} of a computed `linear-gradient()` of opaque colours; null
  // for anything else.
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
  const deviceBox = (r, dpr) => ({
    x: device(r.x, dpr),
    y: device(r.y, dpr),
    width: device(r.width, dpr),
    height: device(r.height, dpr),
  });

  // The look's border: { dpr, rect {x, y, width, height}, radii [tl, tr,
  // br, bl] and border, CSS pixels, colour (CSS text, opaque) }.
  function border(s) {
    const colour = colourOf(s.colour);
    if (!colour || colour[3] !== 1) throw new Error(`the host cannot draw a border of ${s.colour}`);
    const dpr = s.dpr > 0 ? s.dpr : 1;
    return {
      ...deviceBox(s.rect, dpr),
      radii: s.radii.map((r) => device(r, dpr)),
      border: device(s.border, dpr),
      colour: colour.slice(0, 3),
    };
  }

  // The count's box is grown by this much of its font size to each side,
  // for the glyphs' ink past their advance (the counts' letter-spacing is
  // negative), and by a pixel above and below.
  const GROW_EM = 0.12;
  const GROW_PX = 1;

  // The ground over the count: { dpr, box (the count's, CSS pixels),
  // fontSize, ground: {box (its padding box), image, colour} (computed
  // background) }. Throws for a ground the host cannot draw (not an opaque
  // colour or linear gradient).
  function ground(s) {
    let g = null;
    if (s.ground.image && s.ground.image !== 'none') {
      g = gradientOf(s.ground.image);
    } else {
      const c = colourOf(s.ground.colour);
      if (c && c[3] === 1) g = { angle: 180, stops: [{ offset: 0, colour: c.slice(0, 3) }] };
    }
    if (!g) throw new Error(`the host cannot draw a ground of ${s.ground.image} on ${s.ground.colour}`);
    const dpr = s.dpr > 0 ? s.dpr : 1;
    const growX = s.fontSize * GROW_EM;
    const line = gradientLine(g.angle, s.ground.box);
    return {
      ...deviceBox(
        {
          x: s.box.x - growX,
          y: s.box.y - GROW_PX,
          width: s.box.width + 2 * growX,
          height: s.box.height + 2 * GROW_PX,
        },
        dpr,
      ),
      x0: device(line.x0, dpr),
      y0: device(line.y0, dpr),
      x1: device(line.x1, dpr),
      y1: device(line.y1, dpr),
      stops: g.stops.map((st) => [Math.round(st.offset * 1e6) / 1e6, ...st.colour.map(Math.round)]),
    };
  }

  // The ground's track for a count that holds `spans` ([{offset, opacity}])
  // of `periodMs`: the ground shows as much as the count loses.
  function groundTrack(periodMs, spans) {
    return { periodMs: Math.round(periodMs), spans: spans.map((sp) => [sp.offset, 1 - sp.opacity]) };
  }

  return Object.freeze({
    PROPS,
    durationMs,
    figuresOf,
    pulseTrack,
    colourOf,
    gradientOf,
    gradientLine,
    border,
    ground,
    groundTrack,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVAlertShapes;
