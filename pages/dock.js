// SPDX-License-Identifier: MIT
// Chart docking: a widget sits flush in a corner of another application's
// window (a chart) and follows it. The geometry, the target search and the
// record changes are pure functions for the Node tests; createDocking() wraps
// them around the host for one widget page.
//
//   frameRect(winX, winY, scale)            the tile frame of a window at (winX, winY)
//   cornerPoint(rect, corner)               that corner of {x, y, w, h}
//   isChartCandidate(win, scale)            big enough to carry a frame
//   windowPosForDock(target, corner, scale) window position that puts the frame on the corner
//   findDockTarget(frame, windows, limit, scale)  nearest like corner within limit, or null
//   findChart(windows, title, scale)        the front-most candidate with exactly that title
//   roundPosition(v)                        nearest integer, halves upward
//   isOffDock(cur, pos)                     more than the tolerance away in x or y
//   isOwnMoveNotice(own, x, y, t, scale)    a move notification is that of the widget's own move
//
// Positions are physical pixels. The frame sizes are the tile's layout sizes
// in logical pixels; they are multiplied by the window's scale factor so that
// the frame lands flush on a chart at any display scale.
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

  function frameRect(winX, winY, scale) {
    const s = scaleOf(scale);
    return { x: winX + GUTTER * s, y: winY + GUTTER * s, w: FRAME_W * s, h: FRAME_H * s };
  }

  function cornerPoint(rect, corner) {
    return {
      x: isRight(corner) ? rect.x + rect.w : rect.x,
      y: isBottom(corner) ? rect.y + rect.h : rect.y,
    };
  }

  function isChartCandidate(win, scale) {
    const s = scaleOf(scale);
    return Boolean(win) && Number.isFinite(win.x) && Number.isFinite(win.y) &&
      win.w >= FRAME_W * s && win.h >= FRAME_H * s;
  }

  function windowPosForDock(target, corner, scale) {
    const s = scaleOf(scale);
    const p = cornerPoint(target, corner);
    const fx = isRight(corner) ? p.x - FRAME_W * s : p.x;
    const fy = isBottom(corner) ? p.y - FRAME_H * s : p.y;
    return { x: fx - GUTTER * s, y: fy - GUTTER * s };
  }

  // Like corners only; the limit is inclusive; ties keep the earlier window
  // (front-most) and, within one window, the earlier corner.
  function findDockTarget(frame, windows, limit, scale) {
    let best = null;
    for (const win of Array.isArray(windows) ? windows : []) {
      if (!isChartCandidate(win, scale)) continue;
      for (const corner of CORNERS) {
        const a = cornerPoint(win, corner);
        const b = cornerPoint(frame, corner);
        const d = Math.hypot(a.x - b.x, a.y - b.y);
        if (d <= limit && (best === null || d < best.d)) best = { d, target: win, corner };
      }
    }
    return best;
  }

  function findChart(windows, title, scale) {
    for (const win of Array.isArray(windows) ? windows : []) {
      if (win && win.title === title && isChartCandidate(win, scale)) return win;
    }
    return null;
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

    async function showOutline(frameX, frameY) {
      try {
        const w = await ensureOutline();
        if (!w) return;
        const m = OUTLINE_MARGIN * scale;
        await w.setPosition(roundPosition(frameX - m), roundPosition(frameY - m));
        await w.setIgnoreCursorEvents(true);
        await w.show();
      } catch (e) {
        // The outline simply does not appear.
      }
    }

    async function hideOutline() {
      try {
        const w = await host.getWindow(OUTLINE_LABEL);
        if (w) await w.hide();
      } catch (e) {
        // Nothing to hide.
      }
    }

    async function onDragSettled(winX, winY) {
      dragging = false;
      await scaleRead;
      env.frame.classList.remove('snap-ready');
      hideOutline();
      const wasDocked = S.loadInstance(env.id).dockCorner != null;
      const hit = findDockTarget(frameRect(winX, winY, scale), await listExternalWindows(), SNAP * scale, scale);
      if (hit) {
        const pos = windowPosForDock(hit.target, hit.corner, scale);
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
      const hit = findDockTarget(frameRect(p.x, p.y, scale), await listExternalWindows(), Infinity, scale);
      if (!hit) return;
      const pos = windowPosForDock(hit.target, hit.corner, scale);
      await moveWindowTo(pos.x, pos.y);
      setDockVisual(hit.corner);
      store({ floatX: p.x, floatY: p.y, dockCorner: hit.corner, dockTitle: hit.target.title, x: pos.x, y: pos.y });
    }

    async function restoreDock() {
      await scaleRead;
      const record = S.loadInstance(env.id);
      if (!hasDock(record)) return;
      const t = findChart(await listExternalWindows(), record.dockTitle, scale);
      if (t) {
        const pos = windowPosForDock(t, record.dockCorner, scale);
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
      const t = findChart(await listExternalWindows(), record.dockTitle, scale);
      if (!t || dragging) return;
      const pos = windowPosForDock(t, record.dockCorner, scale);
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
      const hit = findDockTarget(frameRect(winX, winY, scale), await listExternalWindows(), SNAP * scale, scale);
      env.frame.classList.toggle('snap-ready', Boolean(hit));
      if (hit) {
        const p = windowPosForDock(hit.target, hit.corner, scale);
        await showOutline(p.x + GUTTER * scale, p.y + GUTTER * scale);
      } else {
        await hideOutline();
      }
    }

    return Object.freeze({
      isOwnMove: (x, y) => isOwnMoveNotice(ownMove, x, y, now(), scale),
      onDragSettled,
      toggleDock,
      restoreDock,
      followDock,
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
    frameRect,
    cornerPoint,
    isChartCandidate,
    windowPosForDock,
    findDockTarget,
    findChart,
    roundPosition,
    isOffDock,
    isOwnMoveNotice,
    createDocking,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVDock;
