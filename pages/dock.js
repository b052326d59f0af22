// SPDX-License-Identifier: MIT
// Chart docking of one widget page: a widget sits flush in a corner of
// another application's window (a chart) and follows it. This controller
// wires the geometry (dock_geometry.js), the widget's own moves
// (own_moves.js), the snap outline (dock_outline.js) and the placement on
// screen (screen_fit.js) to the host: the start position, the moves of the
// user's hand (settle and snap preview), the toggle, the restore at start
// and the follow loop.
//
//   const dock = TKVDock.createDocking({ id, store: TKVStore, host: tkvHost, frame });
//   dock.restorePosition(x, y); dock.start(); dock.toggleDock();
'use strict';

var TKVDock = (() => {
  const G = typeof TKVDockGeometry !== 'undefined' ? TKVDockGeometry : require('./dock_geometry.js');
  const M = typeof TKVOwnMoves !== 'undefined' ? TKVOwnMoves : require('./own_moves.js');
  const O = typeof TKVDockOutline !== 'undefined' ? TKVDockOutline : require('./dock_outline.js');
  const P = typeof TKVScreenFit !== 'undefined' ? TKVScreenFit : require('./screen_fit.js');
  const L = typeof TKVLooks !== 'undefined' ? TKVLooks : require('./looks.js');

  // A move notification followed by none for this long is where a drag ended.
  const SETTLE_MS = 250;
  const FOLLOW_MS = 1200;
  const PREVIEW_MS = 200;
  const DOCK_CLASSES = Object.freeze(['docked', 'dock-tl', 'dock-tr', 'dock-bl', 'dock-br']);

  const text = (e) => (e && e.message ? e.message : String(e));

  // Runs `task` without waiting, its failure left to `fail` (or dropped).
  function later(task, fail = () => {}) {
    Promise.resolve().then(task).catch(fail);
  }

  // `env`: { id, store (TKVStore), host (tkvHost), frame (the tile element),
  // now() in ms }.
  function createDocking(env) {
    const S = env.store;
    const host = env.host;
    const me = host.currentWindow;
    const now = env.now || (() => Date.now());
    // The frame of the look that shows, where it lies in the window.
    const look = () => L.frameIn(env.frame.ownerDocument);
    const moves = M.create({ win: me, now });
    const outline = O.create({ host, scale: () => scale });
    const placement = P.createPlacement({ host, win: me });
    let settleTimer = 0;
    let previewAt = 0;
    // A drag of this window is under way: a move notification was accepted
    // and its settle has not run yet. The follow loop waits for the settle,
    // so that it does not pull a docked widget back under the user's hand.
    let dragging = false;
    let scale = 1;
    const scaleRead = Promise.resolve()
      .then(() => me.scaleFactor())
      .then((s) => {
        scale = G.scaleOf(s);
      })
      .catch(() => {});

    // Each change is decided on the record as stored at that moment.
    function commit(event) {
      S.saveInstance(env.id, G.dockTransition(S.loadInstance(env.id), event));
    }

    async function listExternalWindows() {
      try {
        const list = await host.invoke('list_windows', {});
        return Array.isArray(list) ? list : [];
      } catch (e) {
        return [];
      }
    }

    // The nearest chart corner to the window at (winX, winY) within `limit`.
    async function nearestCorner(winX, winY, limit, l) {
      return G.findDockTarget(G.frameRect(winX, winY, scale, l), await listExternalWindows(), limit, scale, l);
    }

    function setDockVisual(corner) {
      env.frame.classList.remove(...DOCK_CLASSES);
      env.frame.classList.add('docked', 'dock-' + corner);
    }

    function clearDockVisual() {
      env.frame.classList.remove(...DOCK_CLASSES);
    }

    // Flush on the corner of `hit` (a findDockTarget answer), from (fromX, fromY).
    async function dockOn(hit, l, fromX, fromY) {
      const pos = G.windowPosForDock(hit.target, hit.corner, scale, l);
      await moves.moveTo(pos.x, pos.y);
      setDockVisual(hit.corner);
      commit({ kind: 'docked', corner: hit.corner, title: hit.target.title, at: pos, from: { x: fromX, y: fromY } });
    }

    async function onDragSettled(winX, winY) {
      dragging = false;
      env.frame.classList.remove('snap-ready');
      outline.hide();
      // The window manager's own move after a change of the monitors is
      // not stored, and keepOnScreen() puts it right.
      if (await placement.monitorsChanged()) {
        await keepOnScreen();
        return;
      }
      await scaleRead;
      const l = look();
      const hit = await nearestCorner(winX, winY, G.SNAP * scale, l);
      if (hit) {
        await dockOn(hit, l, winX, winY);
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
      if (G.isDocked(record)) {
        clearDockVisual();
        if (record.floatX != null && record.floatY != null) await moves.moveTo(record.floatX, record.floatY);
        commit({ kind: 'undocked' });
        return;
      }
      const p = await me.outerPosition();
      const l = look();
      const hit = await nearestCorner(p.x, p.y, Infinity, l);
      if (hit) await dockOn(hit, l, p.x, p.y);
    }

    async function restoreDock() {
      await scaleRead;
      const record = S.loadInstance(env.id);
      if (!G.hasDock(record)) return;
      const l = look();
      const t = G.findChart(await listExternalWindows(), record.dockTitle, scale, l);
      if (t) {
        const pos = G.windowPosForDock(t, record.dockCorner, scale, l);
        await moves.moveTo(pos.x, pos.y);
        setDockVisual(record.dockCorner);
        return;
      }
      clearDockVisual();
      if (record.floatX != null && record.floatY != null) await moves.moveTo(record.floatX, record.floatY);
      commit({ kind: 'lost' });
    }

    async function followDock() {
      if (!S.HOSTED) return;
      const record = S.loadInstance(env.id);
      if (dragging || !G.hasDock(record)) return;
      const l = look();
      const t = G.findChart(await listExternalWindows(), record.dockTitle, scale, l);
      if (!t || dragging) return;
      const pos = G.windowPosForDock(t, record.dockCorner, scale, l);
      try {
        const cur = await me.outerPosition();
        if (!G.isOffDock(cur, pos)) return;
        await moves.moveTo(pos.x, pos.y);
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
      if (G.isDocked(S.loadInstance(env.id))) return;
      const gen = outline.generation();
      const l = look();
      const hit = await nearestCorner(winX, winY, G.SNAP * scale, l);
      // The drag settled while the list was asked for: no glow, no outline.
      if (gen !== outline.generation()) return;
      env.frame.classList.toggle('snap-ready', Boolean(hit));
      if (hit) {
        const p = G.windowPosForDock(hit.target, hit.corner, scale, l);
        await outline.show(p.x + l.x * scale, p.y + l.y * scale, l, gen);
      } else {
        await outline.hide();
      }
    }

    // A window that the monitors left with (next to) nothing on screen (one
    // taken away, a screen made smaller) goes fully onto the nearest one; a
    // docked one whose chart is gone floats there.
    async function keepOnScreen() {
      if (!S.HOSTED || dragging) return;
      const to = await placement.fitNow();
      if (!to) return;
      const record = S.loadInstance(env.id);
      if (G.isDocked(record)) {
        const l = look();
        if (G.hasDock(record) && G.findChart(await listExternalWindows(), record.dockTitle, scale, l)) return;
        clearDockVisual();
        commit({ kind: 'lost' });
      }
      await moves.moveTo(to.x, to.y);
    }

    // Whether the widget is still on a monitor is looked at when it can
    // have changed: at start, after a drag or a look change, and when the
    // host says the monitors or their work areas changed; not on a timer,
    // where three host calls a second and more would cost every widget.
    const checkOnScreen = () => later(keepOnScreen);

    // A look change resizes the window: a docked widget goes flush again
    // at once, with the new look's frame, and a larger look may reach off
    // the monitor.
    const view = env.frame.ownerDocument && env.frame.ownerDocument.defaultView;
    if (view)
      view.addEventListener('resize', () => {
        later(followDock);
        checkOnScreen();
      });

    // Puts the window where it was stored, (x, y), at start.
    async function restorePosition(x, y) {
      const at = await placement.startPosition(x, y);
      try {
        await moves.moveTo(at.x, at.y, M.START_GUARD_MS);
      } catch (e) {
        console.warn('restore position:', text(e));
      }
    }

    // A notification of a move: its echo is left alone; a drag is settled
    // once it has rested SETTLE_MS, and previewed meanwhile.
    function onMoved({ x, y }) {
      if (moves.isEcho(x, y, scale)) return;
      clearTimeout(settleTimer);
      settleTimer = setTimeout(() => {
        settleTimer = 0;
        later(
          () => onDragSettled(x, y),
          (e) => console.warn('drag settle:', text(e)),
        );
      }, SETTLE_MS);
      later(() => maybeSnapPreview(x, y));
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
      setInterval(() => later(followDock), FOLLOW_MS);
    }

    return Object.freeze({
      restorePosition,
      start,
      toggleDock,
      onDragSettled,
      maybeSnapPreview,
    });
  }

  return Object.freeze({ SETTLE_MS, FOLLOW_MS, PREVIEW_MS, createDocking });
})();

if (typeof module !== 'undefined') module.exports = TKVDock;
