// SPDX-License-Identifier: MIT
// Chart docking: a widget sits flush in a corner of another application's
// window (a chart) and follows it. The geometry, the target search and the
// record changes are pure functions for the Node tests; createDocking() wraps
// them around the host for one widget page.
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
//   isOwnMoveNotice(own, x, y, t, scale)    a move notification is that of the widget's own move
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
    return Boolean(win) && Number.isFinite(win.x) && Number.isFinite(win.y) &&
      win.w >= l.w * s && win.h >= l.h * s;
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

  // The widget's own moves (dock, undock, follow) are reported like a drag.
  // `own` is the last one, { x, y, until }: a notification at its target,
  // before `until`, is its echo. Any other position is a hand on the window,
  // even one that grabs it at once (GTK places windows at a scale of 2 on
  // even pixels, so the target is matched within `scale`).
  function isOwnMoveNotice(own, x, y, t, scale) {
    if (!own || t > own.until) return false;
    return Math.abs(x - own.x) <= scale && Math.abs(y - own.y) <= scale;
  }

  const isCorner = (v) => CORNERS.includes(v);
  const hasDock = (record) => isCorner(record.dockCorner) && typeof record.dockTitle === 'string' && record.dockTitle !== '';

  // One widget page's docking. `env`: { id, store (TKVStore), host (tkvHost),
  // frame (the tile element), now() in ms }.
  function createDocking(env) {
    const S = env.store;
    const host = env.host;
    const me = host.currentWindow;
    const now = env.now || (() => Date.now());
    let ownMove = null;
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
    const look = env.look || (() => lookRect(env.frame.ownerDocument));
    let scale = 1;
    const scaleRead = Promise.resolve()
      .then(() => me.scaleFactor())
      .then((s) => {
        scale = scaleOf(s);
      })
      .catch(() => {});

    // Each store changes only the named fields of a freshly loaded record.
    function store(fields) {
      S.saveInstance(env.id, Object.assign(S.loadInstance(env.id), fields));
    }

    async function listExternalWindows() {
      try {
        const list = await host.invoke('list_windows', {});
        return Array.isArray(list) ? list : [];
      } catch (e) {
        return [];
      }
    }

    async function moveWindowTo(winX, winY) {
      const own = { x: roundPosition(winX), y: roundPosition(winY), until: Infinity };
      ownMove = own;
      try {
        await me.setPosition(own.x, own.y);
      } finally {
        own.until = now() + MOVE_GUARD_MS;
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
    // not stored, and keepOnScreen() takes over.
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
      if (await monitorsChanged()) return;
      await scaleRead;
      const l = look();
      const wasDocked = S.loadInstance(env.id).dockCorner != null;
      const hit = findDockTarget(frameRect(winX, winY, scale, l), await listExternalWindows(), SNAP * scale, scale, l);
      if (hit) {
        const pos = windowPosForDock(hit.target, hit.corner, scale, l);
        await moveWindowTo(pos.x, pos.y);
        setDockVisual(hit.corner);
        const fields = { dockCorner: hit.corner, dockTitle: hit.target.title, x: pos.x, y: pos.y };
        if (!wasDocked) Object.assign(fields, { floatX: winX, floatY: winY });
        store(fields);
        return;
      }
      const fields = { x: winX, y: winY, floatX: winX, floatY: winY };
      if (wasDocked) {
        clearDockVisual();
        Object.assign(fields, { dockCorner: null, dockTitle: null });
      }
      store(fields);
    }

    async function toggleDock() {
      if (!S.HOSTED) return;
      await scaleRead;
      const record = S.loadInstance(env.id);
      if (record.dockCorner != null) {
        clearDockVisual();
        const fields = { dockCorner: null, dockTitle: null };
        if (record.floatX != null && record.floatY != null) {
          await moveWindowTo(record.floatX, record.floatY);
          Object.assign(fields, { x: record.floatX, y: record.floatY });
        }
        store(fields);
        return;
      }
      const p = await me.outerPosition();
      const l = look();
      const hit = findDockTarget(frameRect(p.x, p.y, scale, l), await listExternalWindows(), Infinity, scale, l);
      if (!hit) return;
      const pos = windowPosForDock(hit.target, hit.corner, scale, l);
      await moveWindowTo(pos.x, pos.y);
      setDockVisual(hit.corner);
      store({ floatX: p.x, floatY: p.y, dockCorner: hit.corner, dockTitle: hit.target.title, x: pos.x, y: pos.y });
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
      store({ dockCorner: null, dockTitle: null });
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
        store({ x: pos.x, y: pos.y });
      } catch (e) {
        // The next tick tries again.
      }
    }

    async function maybeSnapPreview(winX, winY) {
      dragging = true;
      const t = now();
      if (t - previewAt < PREVIEW_MS) return;
      previewAt = t;
      if (S.loadInstance(env.id).dockCorner != null) return;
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
      if (record.dockCorner != null) {
        const l = look();
        if (hasDock(record) && findChart(await listExternalWindows(), record.dockTitle, scale, l)) return;
        clearDockVisual();
        store({ dockCorner: null, dockTitle: null });
      }
      const to = TKVScreenFit.fitOnScreen(now.rect, now.areas);
      await moveWindowTo(to.x, to.y);
    }

    // A look change resizes the window: a docked widget goes flush again
    // at once, with the new look's frame.
    const view = env.frame.ownerDocument && env.frame.ownerDocument.defaultView;
    if (view) view.addEventListener('resize', () => Promise.resolve().then(followDock).catch(() => {}));

    return Object.freeze({
      isOwnMove: (x, y) => isOwnMoveNotice(ownMove, x, y, now(), scale),
      onDragSettled,
      toggleDock,
      restoreDock,
      followDock,
      keepOnScreen,
      startPosition,
      maybeSnapPreview,
      showOutline,
      hideOutline,
    });
  }

  return Object.freeze({
    FRAME_W,
    FRAME_H,
    GUTTER,
    SNAP,
    MOVE_GUARD_MS,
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
    createDocking,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVDock;
