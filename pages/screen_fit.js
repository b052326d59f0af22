// SPDX-License-Identifier: MIT
// Keeping a widget where it can be seen: a window with no part on any
// monitor's work area (stored on a monitor that is gone), or with too little
// of it to take hold of (the window manager keeps a sliver of a window on
// screen when the screen shrinks under it), goes fully onto the nearest
// one. Pure functions over rectangles {x, y, w, h} and work areas
// {x, y, width, height} (as the host answers them), physical pixels.
//
//   GRIP                         the least on screen that counts, each way
//   isOffScreen(rect, areas)     no area shows GRIP x GRIP of rect (all of a
//                                smaller one); false without areas
//   fitOnScreen(rect, areas)     {x, y}: rect moved fully onto the nearest area
//
// createPlacement({ host, win }) asks the host for the monitors and the
// window's rectangle around them, for one widget window:
//   startPosition(x, y)          where a window stored at (x, y) shows at start
//   fitNow()                     {x, y} to move to when the window is off screen now, else null
//   monitorsChanged()            the work areas differ from the last look at them
'use strict';

var TKVScreenFit = (() => {
  const GRIP = 40;

  const usable = (areas) =>
    (Array.isArray(areas) ? areas : []).filter(
      (a) => a && [a.x, a.y, a.width, a.height].every(Number.isFinite) && a.width > 0 && a.height > 0,
    );

  // The gap between rect and area along one axis; 0 when they overlap.
  function gap(from, size, areaFrom, areaSize) {
    return Math.max(areaFrom - (from + size), from - (areaFrom + areaSize), 0);
  }

  // How much of [from, from + size) lies within [areaFrom, areaFrom + areaSize).
  function shared(from, size, areaFrom, areaSize) {
    return Math.max(0, Math.min(from + size, areaFrom + areaSize) - Math.max(from, areaFrom));
  }

  function shows(rect, a) {
    return (
      shared(rect.x, rect.w, a.x, a.width) >= Math.min(GRIP, rect.w) &&
      shared(rect.y, rect.h, a.y, a.height) >= Math.min(GRIP, rect.h)
    );
  }

  function isOffScreen(rect, areas) {
    const list = usable(areas);
    return list.length > 0 && !list.some((a) => shows(rect, a));
  }

  // Within [from, from + size) as far as it fits; the start when it does not.
  function clamp(pos, length, from, size) {
    return Math.max(from, Math.min(pos, from + size - length));
  }

  function fitOnScreen(rect, areas) {
    const list = usable(areas);
    if (list.length === 0) return { x: rect.x, y: rect.y };
    let best = list[0];
    let bestDistance = Infinity;
    for (const a of list) {
      const d = Math.hypot(gap(rect.x, rect.w, a.x, a.width), gap(rect.y, rect.h, a.y, a.height));
      if (d < bestDistance) {
        best = a;
        bestDistance = d;
      }
    }
    return { x: clamp(rect.x, rect.w, best.x, best.width), y: clamp(rect.y, rect.h, best.y, best.height) };
  }

  // `host`: the page interface (tkvHost); `win`: the window's handle.
  function createPlacement({ host, win }) {
    // The work areas as the last settle (or the start) saw them, as text.
    let seenAreas = null;
    const canTell = () => typeof host.monitorWorkAreas === 'function';

    // The monitors' work areas and this window's rectangle now; nothing
    // when the host cannot say.
    async function screenNow() {
      if (!canTell()) return null;
      try {
        const [areas, p, size] = await Promise.all([host.monitorWorkAreas(), win.outerPosition(), win.innerSize()]);
        return { areas, rect: { x: p.x, y: p.y, w: size.width, h: size.height } };
      } catch (e) {
        return null;
      }
    }

    // There, unless too little of it would be on any monitor to take hold
    // of; then fully on the nearest one. The stored position stays: it
    // follows only the user's moves.
    async function startPosition(x, y) {
      const now = await screenNow();
      if (!now) return { x, y };
      seenAreas = JSON.stringify(now.areas);
      const rect = Object.assign({}, now.rect, { x, y });
      return isOffScreen(rect, now.areas) ? fitOnScreen(rect, now.areas) : { x, y };
    }

    async function fitNow() {
      const now = await screenNow();
      if (!now || !isOffScreen(now.rect, now.areas)) return null;
      return fitOnScreen(now.rect, now.areas);
    }

    // True when the monitors changed since the last call (or the start): a
    // move that settles then is the window manager's, which puts windows
    // back after a change (openbox leaves a sliver of them on a smaller
    // screen).
    async function monitorsChanged() {
      if (!canTell()) return false;
      let areas;
      try {
        areas = JSON.stringify(await host.monitorWorkAreas());
      } catch (e) {
        return false;
      }
      const changed = seenAreas !== null && areas !== seenAreas;
      seenAreas = areas;
      return changed;
    }

    return Object.freeze({ startPosition, fitNow, monitorsChanged });
  }

  return Object.freeze({ GRIP, isOffScreen, fitOnScreen, createPlacement });
})();

if (typeof module !== 'undefined') module.exports = TKVScreenFit;
