// SPDX-License-Identifier: MIT
// Where a docked widget goes: the geometry of a look's frame flush in a
// corner of another application's window (a chart), the search for that
// corner, and the record changes of docking. Pure functions over window
// lists and records, for the Node tests; dock.js runs them for the page.
//
//   frameRect(winX, winY, scale, look)      the look's frame of a window at (winX, winY)
//   cornerPoint(rect, corner)               that corner of {x, y, w, h}
//   isChartCandidate(win, scale, look)      big enough to carry the frame
//   windowPosForDock(target, corner, scale, look)  window position that puts the frame on the corner
//   findDockTarget(frame, windows, limit, scale, look)  nearest like corner within limit, or null
//   findChart(windows, title, scale, look)  the front-most candidate with exactly that title
//   roundPosition(v)                        nearest integer, halves upward
//   isOffDock(cur, pos)                     more than the tolerance away in x or y
//   hasDock(record), isDocked(record)       a corner and a title stored; a corner stored
//   dockTransition(record, event)           the record after a docking event (see there)
//
// Positions are physical pixels. A look ({x, y, w, h}: where the tile, pill,
// bar or chip lies in its window, in logical pixels; the tile's frame of the
// table of looks, looks.js, when none is given) is multiplied by the window's scale factor so that the frame lands
// flush on a chart at any display scale.
'use strict';

var TKVDockGeometry = (() => {
  const L = typeof TKVLooks !== 'undefined' ? TKVLooks : require('./looks.js');

  const SNAP = 28;
  const FOLLOW_TOLERANCE = 1;
  const CORNERS = Object.freeze(['tl', 'tr', 'bl', 'br']);
  const TILE_LOOK = L.LOOKS.tile.frame;

  const isRight = (corner) => corner.includes('r');
  const isBottom = (corner) => corner.includes('b');
  const scaleOf = (scale) => (Number.isFinite(scale) && scale > 0 ? scale : 1);

  const lookOf = (look) => look || TILE_LOOK;

  function frameRect(winX, winY, scale, look) {
    const s = scaleOf(scale);
    const l = lookOf(look);
    return { x: winX + l.x * s, y: winY + l.y * s, w: l.w * s, h: l.h * s };
  }

  function cornerPoint(rect, corner) {
    return {
      x: isRight(corner) ? rect.x + rect.w : rect.x,
      y: isBottom(corner) ? rect.y + rect.h : rect.y,
    };
  }

  function isChartCandidate(win, scale, look) {
    const s = scaleOf(scale);
    const l = lookOf(look);
    return Boolean(win) && Number.isFinite(win.x) && Number.isFinite(win.y) && win.w >= l.w * s && win.h >= l.h * s;
  }

  function windowPosForDock(target, corner, scale, look) {
    const s = scaleOf(scale);
    const l = lookOf(look);
    const p = cornerPoint(target, corner);
    const fx = isRight(corner) ? p.x - l.w * s : p.x;
    const fy = isBottom(corner) ? p.y - l.h * s : p.y;
    return { x: fx - l.x * s, y: fy - l.y * s };
  }

  // Like corners only; the limit is inclusive; ties keep the earlier window
  // (front-most) and, within one window, the earlier corner.
  function findDockTarget(frame, windows, limit, scale, look) {
    let best = null;
    for (const win of Array.isArray(windows) ? windows : []) {
      if (!isChartCandidate(win, scale, look)) continue;
      for (const corner of CORNERS) {
        const a = cornerPoint(win, corner);
        const b = cornerPoint(frame, corner);
        const d = Math.hypot(a.x - b.x, a.y - b.y);
        if (d <= limit && (best === null || d < best.d)) best = { d, target: win, corner };
      }
    }
    return best;
  }

  function findChart(windows, title, scale, look) {
    for (const win of Array.isArray(windows) ? windows : []) {
      if (win && win.title === title && isChartCandidate(win, scale, look)) return win;
    }
    return null;
  }

  function roundPosition(v) {
    return Math.floor(v + 0.5);
  }

  function isOffDock(cur, pos) {
    return Math.abs(cur.x - pos.x) > FOLLOW_TOLERANCE || Math.abs(cur.y - pos.y) > FOLLOW_TOLERANCE;
  }

  const isCorner = (v) => CORNERS.includes(v);
  const hasDock = (record) =>
    isCorner(record.dockCorner) && typeof record.dockTitle === 'string' && record.dockTitle !== '';
  const isDocked = (record) => record.dockCorner != null;
  const UNDOCKED = Object.freeze({ dockCorner: null, dockTitle: null });

  // The record after a docking event, from the record as stored when the
  // change is written (loaded, changed and saved in one step, so that
  // nothing another window stored meanwhile is lost). Events:
  //   { kind: 'docked', corner, title, at, from }  flush on the corner of the
  //       chart titled `title`, the window at `at`; `from`, where it floated,
  //       is kept as the floating position unless it was docked already
  //   { kind: 'settled', at }   a drag ended away from any chart: floats at `at`
  //   { kind: 'undocked' }      undocked by the user: back to its floating
  //       position when it has one
  //   { kind: 'lost' }          its chart is gone (at start, or the window went
  //       off screen): floats, its position to be stored by the next move
  //   { kind: 'followed', at }  moved with its chart to `at`
  function dockTransition(record, event) {
    const next = Object.assign({}, record);
    switch (event.kind) {
      case 'docked':
        if (!isDocked(record)) Object.assign(next, { floatX: event.from.x, floatY: event.from.y });
        return Object.assign(next, { dockCorner: event.corner, dockTitle: event.title, x: event.at.x, y: event.at.y });
      case 'settled':
        if (isDocked(record)) Object.assign(next, UNDOCKED);
        return Object.assign(next, { x: event.at.x, y: event.at.y, floatX: event.at.x, floatY: event.at.y });
      case 'undocked':
        if (record.floatX != null && record.floatY != null) Object.assign(next, { x: record.floatX, y: record.floatY });
        return Object.assign(next, UNDOCKED);
      case 'lost':
        return Object.assign(next, UNDOCKED);
      case 'followed':
        return Object.assign(next, { x: event.at.x, y: event.at.y });
      default:
        return next;
    }
  }

  return Object.freeze({
    SNAP,
    FOLLOW_TOLERANCE,
    CORNERS,
    TILE_LOOK,
    scaleOf,
    frameRect,
    cornerPoint,
    isChartCandidate,
    windowPosForDock,
    findDockTarget,
    findChart,
    roundPosition,
    isOffDock,
    hasDock,
    isDocked,
    dockTransition,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVDockGeometry;
