// SPDX-License-Identifier: MIT
// Chart docking: a widget sits flush in a corner of another application's
// window (a chart) and follows it. The geometry, the target search and the
// record changes are pure functions for the Node tests; createDocking() wraps
// them around the host for one widget page: the start position, the moves
// of the user's hand (settle and snap preview), the toggle, the restore at
// start and the follow loop.
//
//   frameRect(winX, winY, scale, look)      the look's frame of a window at (winX, winY)
//   cornerPoint(rect, corner)               that corner of {x, y, w, h}
//   isChartCandidate(win, scale, look)      big enough to carry the frame
//   windowPosForDock(target, corner, scale, look)  window position that puts the frame on the corner
//   findDockTarget(frame, windows, limit, scale, look)  nearest like corner within limit, or null
//   findChart(windows, title, scale, look)  the front-most candidate with exactly that title
//   lookRect(doc)                           where the look on screen lies in its window
//   roundPosition(v)                        nearest integer, halves upward
//   isOffDock(cur, pos)                     more than the tolerance away in x or y
//   isOwnMoveNotice(moves, x, y, t, scale)  a move notification is the echo of one of the widget's own moves
//   dockTransition(record, event)           the record after a docking event (see there)
//
// Positions are physical pixels. A look ({x, y, w, h}: where the tile, pill,
// bar or chip lies in its window, in logical pixels; the tile's when none is
// given) is multiplied by the window's scale factor so that the frame lands
// flush on a chart at any display scale.
'use strict';

var TKVDock = (() => {
  const FRAME_W = 160;
  const FRAME_H = 207;
  const GUTTER = 8;
  const SNAP = 28;
  const MOVE_GUARD_MS = 400;
  // The move to the stored position at start comes while the page is still
  // loading: its echo may take longer.
  const START_GUARD_MS = 1000;
  // A move notification followed by none for this long is where a drag ended.
  const SETTLE_MS = 250;
  const FOLLOW_MS = 1200;
  const FOLLOW_TOLERANCE = 1;
  const PREVIEW_MS = 200;
  const OUTLINE_MARGIN = 4;
  const OUTLINE_WAIT_MS = 500;
  const CORNERS = Object.freeze(['tl', 'tr', 'bl', 'br']);
  const TILE_LOOK = Object.freeze({ x: GUTTER, y: GUTTER, w: FRAME_W, h: FRAME_H });
  // The elements of the other three looks; when none of them shows, the
  // tile does, docked by its frame constants.
  const LOOK_SELECTORS = Object.freeze(['.chip', '.pill', '.bar']);
  const DOCK_CLASSES = Object.freeze(['docked', 'dock-tl', 'dock-tr', 'dock-bl', 'dock-br']);

  const OUTLINE_LABEL = 'dock-outline';
  const OUTLINE_PAGE = 'outline.html';
  const OUTLINE_WINDOW = Object.freeze({
    title: 'Tickvane dock outline',
    width: FRAME_W + 2 * OUTLINE_MARGIN,
    height: FRAME_H + 2 * OUTLINE_MARGIN,
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    maximizable: false,
    focus: false,
    visible: false,
  });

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

  // The look that shows in `doc`: the chip, pill or bar as laid out (its
  // border box in the page, whose top-left is the frameless window's, in
  // whole pixels), else the tile by its constants.
  function lookRect(doc) {
    for (const selector of LOOK_SELECTORS) {
      const el = doc && doc.querySelector(selector);
      if (!el || el.getClientRects().length === 0) continue;
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
    }
    return TILE_LOOK;
  }

  function roundPosition(v) {
    return Math.floor(v + 0.5);
  }

  function isOffDock(cur, pos) {
    return Math.abs(cur.x - pos.x) > FOLLOW_TOLERANCE || Math.abs(cur.y - pos.y) > FOLLOW_TOLERANCE;
  }

  // The widget's own moves (to its start position, dock, undock, follow) are
  // reported like a drag. `moves` are the recent ones, each { x, y, until }:
  // a notification at one's target, before its `until`, is its echo. Any
  // other position is a hand on the window, even one that grabs it at once
  // (GTK places windows at a scale of 2 on even pixels, so the target is
  // matched within `scale`).
  function isOwnMoveNotice(moves, x, y, t, scale) {
    return (moves || []).some((own) => t <= own.until && Math.abs(x - own.x) <= scale && Math.abs(y - own.y) <= scale);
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

  const text = (e) => (e && e.message ? e.message : String(e));

  // One widget page's docking. `env`: { id, store (TKVStore), host (tkvHost),
  // frame (the tile element), now() in ms }.
  function createDocking(env) {
    const S = env.store;
    const host = env.host;
    const me = host.currentWindow;
    const now = env.now || (() => Date.now());
    // The widget's own recent moves, whose notifications are no drag.
    let ownMoves = [];
    let settleTimer = 0;
    let previewAt = 0;
    // A drag of this window is under way: a move notification was accepted
    // and its settle has not run yet. The follow loop waits for the settle,
    // so that it does not pull a docked widget back under the user's hand.
    let dragging = false;
    // Raised by every hide of the outline and by every settle: a show that
    // began before (one waiting for the outline's first creation, or for
    // the window list) never shows it afterwards.
    let outlineGen = 0;
    // The work areas as the last settle (or the start) saw them, as text.
    let settledAreas = null;
    let outlineSize = '';
    const look = () => lookRect(env.frame.ownerDocument);
    let scale = 1;
    const scaleRead = Promise.resolve()
      .then(() => me.scaleFactor())
      .then((s) => {
        scale = scaleOf(s);
      })
      .catch(() => {});

    // Each change is decided on the record as stored at that moment.
    function commit(event) {
      S.saveInstance(env.id, dockTransition(S.loadInstance(env.id), event));
    }

    async function listExternalWindows() {
      try {
        const list = await host.invoke('list_windows', {});
        return Array.isArray(list) ? list : [];
      } catch (e) {
        return [];
      }
    }

    async function moveWindowTo(winX, winY, guardMs = MOVE_GUARD_MS) {
      const t = now();
      const own = { x: roundPosition(winX), y: roundPosition(winY), until: Infinity };
      ownMoves = ownMoves.filter((m) => t <= m.until).concat(own);
      try {
        await me.setPosition(own.x, own.y);
      } finally {
        own.until = now() + guardMs;
      }
    }

    function setDockVisual(corner) {
      env.frame.classList.remove(...DOCK_CLASSES);
      env.frame.classList.add('docked', 'dock-' + corner);
    }

    function clearDockVisual() {
      env.frame.classList.remove(...DOCK_CLASSES);
    }

    async function ensureOutline() {
      let w = null;
      try {
        w = await host.getWindow(OUTLINE_LABEL);
      } catch (e) {
        return null;
      }
      if (w) return w;
      try {
        w = host.createWindow(OUTLINE_LABEL, OUTLINE_PAGE, Object.assign({}, OUTLINE_WINDOW));
      } catch (e) {
        return null;
      }
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, OUTLINE_WAIT_MS);
        w.once('created', () => {
          clearTimeout(timer);
          resolve();
        });
      });
      try {
        await w.setIgnoreCursorEvents(true);
      } catch (e) {
        // Shown without click-through is better than not shown.
      }
      return w;
    }

    // Shows the outline around a frame of `l` at (frameX, frameY), unless
    // a hide or a settle has come since generation `gen`.
    async function showOutline(frameX, frameY, l = TILE_LOOK, gen = outlineGen) {
      const stale = () => gen !== outlineGen;
      try {
        const w = await ensureOutline();
        if (!w || stale()) return;
        const size = [l.w + 2 * OUTLINE_MARGIN, l.h + 2 * OUTLINE_MARGIN];
        if (size.join() !== outlineSize) {
          await w.setSize(size[0], size[1]);
          outlineSize = size.join();
        }
        const m = OUTLINE_MARGIN * scale;
        await w.setPosition(roundPosition(frameX - m), roundPosition(frameY - m));
        await w.setIgnoreCursorEvents(true);
        if (stale()) return;
        await w.show();
        // A hide that came while the show was on its way wins.
        if (stale()) await w.hide();
      } catch (e) {
        // The outline simply does not appear.
      }
    }

    async function hideOutline() {
      outlineGen++;
      try {
        const w = await host.getWindow(OUTLINE_LABEL);
        if (w) await w.hide();
      } catch (e) {
        // Nothing to hide.
      }
    }

    // True when the monitors changed since the last settle: a move that
    // settles then is the window manager's, which puts windows back after a
    // change (openbox leaves a sliver of them on a smaller screen); it is
    // not stored, and keepOnScreen() puts it right.
    async function monitorsChanged() {
      if (typeof host.monitorWorkAreas !== 'function') return false;
      let areas;
      try {
        areas = JSON.stringify(await host.monitorWorkAreas());
      } catch (e) {
        return false;
      }
      const changed = settledAreas !== null && areas !== settledAreas;
      settledAreas = areas;
      return changed;
    }

    async function onDragSettled(winX, winY) {
      dragging = false;
      env.frame.classList.remove('snap-ready');
      hideOutline();
      if (await monitorsChanged()) {
        await keepOnScreen();
        return;
      }
      await scaleRead;
      const l = look();
      const hit = findDockTarget(frameRect(winX, winY, scale, l), await listExternalWindows(), SNAP * scale, scale, l);
      if (hit) {
        const pos = windowPosForDock(hit.target, hit.corner, scale, l);
        await moveWindowTo(pos.x, pos.y);
        setDockVisual(hit.corner);
        commit({ kind: 'docked', corner: hit.corner, title: hit.target.title, at: pos, from: { x: winX, y: winY } });
        return;
      }
      clearDockVisual();
      commit({ kind: 'settled', at: { x: winX, y: winY } });
      // Dropped with too little of it on any monitor: it comes back on, and
      // the place it was dropped at stays stored.
      await keepOnScreen();
    }

    async function toggleDock() {
      if (!S.HOSTED) return;
      await scaleRead;
      const record = S.loadInstance(env.id);
      if (isDocked(record)) {
        clearDockVisual();
        if (record.floatX != null && record.floatY != null) await moveWindowTo(record.floatX, record.floatY);
        commit({ kind: 'undocked' });
        return;
      }
      const p = await me.outerPosition();
      const l = look();
      const hit = findDockTarget(frameRect(p.x, p.y, scale, l), await listExternalWindows(), Infinity, scale, l);
      if (!hit) return;
      const pos = windowPosForDock(hit.target, hit.corner, scale, l);
      await moveWindowTo(pos.x, pos.y);
      setDockVisual(hit.corner);
      commit({ kind: 'docked', corner: hit.corner, title: hit.target.title, at: pos, from: { x: p.x, y: p.y } });
    }

    async function restoreDock() {
      await scaleRead;
      const record = S.loadInstance(env.id);
      if (!hasDock(record)) return;
      const l = look();
      const t = findChart(await listExternalWindows(), record.dockTitle, scale, l);
      if (t) {
        const pos = windowPosForDock(t, record.dockCorner, scale, l);
        await moveWindowTo(pos.x, pos.y);
        setDockVisual(record.dockCorner);
        return;
      }
      clearDockVisual();
      if (record.floatX != null && record.floatY != null) await moveWindowTo(record.floatX, record.floatY);
      commit({ kind: 'lost' });
    }

    async function followDock() {
      if (!S.HOSTED) return;
      const record = S.loadInstance(env.id);
      if (dragging || !hasDock(record)) return;
      const l = look();
      const t = findChart(await listExternalWindows(), record.dockTitle, scale, l);
      if (!t || dragging) return;
      const pos = windowPosForDock(t, record.dockCorner, scale, l);
      try {
        const cur = await me.outerPosition();
        if (!isOffDock(cur, pos)) return;
        await moveWindowTo(pos.x, pos.y);
        commit({ kind: 'followed', at: pos });
      } catch (e) {
        // The next tick tries again.
      }
    }

    async function maybeSnapPreview(winX, winY) {
      dragging = true;
      const t = now();
      if (t - previewAt < PREVIEW_MS) return;
      previewAt = t;
      if (isDocked(S.loadInstance(env.id))) return;
      const gen = outlineGen;
      const l = look();
      const hit = findDockTarget(frameRect(winX, winY, scale, l), await listExternalWindows(), SNAP * scale, scale, l);
      // The drag settled while the list was asked for: no glow, no outline.
      if (gen !== outlineGen) return;
      env.frame.classList.toggle('snap-ready', Boolean(hit));
      if (hit) {
        const p = windowPosForDock(hit.target, hit.corner, scale, l);
        await showOutline(p.x + l.x * scale, p.y + l.y * scale, l, gen);
      } else {
        await hideOutline();
      }
    }

    // The monitors' work areas and this window's rectangle now; nothing
    // when the host cannot say.
    async function screenNow() {
      if (typeof TKVScreenFit === 'undefined' || typeof host.monitorWorkAreas !== 'function') return null;
      try {
        const [areas, p, size] = await Promise.all([host.monitorWorkAreas(), me.outerPosition(), me.innerSize()]);
        return { areas, rect: { x: p.x, y: p.y, w: size.width, h: size.height } };
      } catch (e) {
        return null;
      }
    }

    // Where a window stored at (x, y) shows at start: there, unless too
    // little of it would be on any monitor to take hold of; then fully on
    // the nearest one. The stored position stays: it follows only the
    // user's moves.
    async function startPosition(x, y) {
      const now = await screenNow();
      if (!now) return { x, y };
      settledAreas = JSON.stringify(now.areas);
      const rect = Object.assign({}, now.rect, { x, y });
      return TKVScreenFit.isOffScreen(rect, now.areas) ? TKVScreenFit.fitOnScreen(rect, now.areas) : { x, y };
    }

    // Run with every follow tick: a window that the monitors left with
    // (next to) nothing on screen (one taken away, a screen made smaller)
    // goes fully onto the nearest one; a docked one whose chart is gone
    // floats there.
    async function keepOnScreen() {
      if (!S.HOSTED || dragging) return;
      const now = await screenNow();
      if (!now || !TKVScreenFit.isOffScreen(now.rect, now.areas)) return;
      const record = S.loadInstance(env.id);
      if (isDocked(record)) {
        const l = look();
        if (hasDock(record) && findChart(await listExternalWindows(), record.dockTitle, scale, l)) return;
        clearDockVisual();
        commit({ kind: 'lost' });
      }
      const to = TKVScreenFit.fitOnScreen(now.rect, now.areas);
      await moveWindowTo(to.x, to.y);
    }

    // A look change resizes the window: a docked widget goes flush again
    // at once, with the new look's frame, and a larger look may reach off
    // the monitor.
    const view = env.frame.ownerDocument && env.frame.ownerDocument.defaultView;
    if (view)
      view.addEventListener('resize', () => {
        Promise.resolve()
          .then(followDock)
          .catch(() => {});
        checkOnScreen();
      });

    // Puts the window where it was stored, (x, y), at start.
    async function restorePosition(x, y) {
      const at = await startPosition(x, y);
      try {
        await moveWindowTo(at.x, at.y, START_GUARD_MS);
      } catch (e) {
        console.warn('restore position:', text(e));
      }
    }

    // A notification of a move: its echo is left alone; a drag is settled
    // once it has rested SETTLE_MS, and previewed meanwhile.
    function onMoved({ x, y }) {
      if (isOwnMoveNotice(ownMoves, x, y, now(), scale)) return;
      clearTimeout(settleTimer);
      settleTimer = setTimeout(() => {
        settleTimer = 0;
        Promise.resolve()
          .then(() => onDragSettled(x, y))
          .catch((e) => console.warn('drag settle:', text(e)));
      }, SETTLE_MS);
      Promise.resolve()
        .then(() => maybeSnapPreview(x, y))
        .catch(() => {});
    }

    function followTick() {
      Promise.resolve()
        .then(followDock)
        .catch(() => {});
    }

    // Whether the widget is still on a monitor is looked at when it can
    // have changed: at start, after a drag or a look change, and when the
    // host says the monitors or their work areas changed; not on a timer,
    // where three host calls a second and more would cost every widget.
    function checkOnScreen() {
      Promise.resolve()
        .then(keepOnScreen)
        .catch(() => {});
    }

    // After the start position: watches the moves, puts a docked widget
    // back on its chart, and from then on follows the chart and the
    // monitors.
    async function start() {
      try {
        await me.onMoved(onMoved);
      } catch (e) {
        console.warn('move notifications:', text(e));
      }
      try {
        await restoreDock();
      } catch (e) {
        console.warn('restore dock:', text(e));
      }
      try {
        await host.listen('tkv-screen', checkOnScreen);
      } catch (e) {
        console.warn('screen changes:', text(e));
      }
      checkOnScreen();
      setInterval(followTick, FOLLOW_MS);
    }

    return Object.freeze({
      restorePosition,
      start,
      toggleDock,
      onDragSettled,
      maybeSnapPreview,
    });
  }

  return Object.freeze({
    FRAME_W,
    FRAME_H,
    GUTTER,
    SNAP,
    MOVE_GUARD_MS,
    START_GUARD_MS,
    SETTLE_MS,
    FOLLOW_MS,
    FOLLOW_TOLERANCE,
    PREVIEW_MS,
    OUTLINE_MARGIN,
    OUTLINE_WAIT_MS,
    OUTLINE_LABEL,
    OUTLINE_PAGE,
    OUTLINE_WINDOW,
    CORNERS,
    TILE_LOOK,
    frameRect,
    cornerPoint,
    isChartCandidate,
    windowPosForDock,
    findDockTarget,
    findChart,
    lookRect,
    roundPosition,
    isOffDock,
    isOwnMoveNotice,
    dockTransition,
    createDocking,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVDock;
