// SPDX-License-Identifier: MIT
// The snap preview's outline: a frameless, click-through window of its own
// (outline.html) drawn around the frame a widget would take in a chart's
// corner, while a drag is near one. Created the first time it is needed and
// kept hidden between drags.
//
//   const outline = TKVDockOutline.create({ host: tkvHost, scale: () => 1 });
//   const gen = outline.generation();
//   await outline.show(frameX, frameY, look, gen);  unless hidden since `gen`
//   await outline.hide();
'use strict';

var TKVDockOutline = (() => {
  const G = typeof TKVDockGeometry !== 'undefined' ? TKVDockGeometry : require('./dock_geometry.js');

  const MARGIN = 4;
  const WAIT_MS = 500;
  const LABEL = 'dock-outline';
  const PAGE = 'outline.html';
  const WINDOW = Object.freeze({
    title: 'Tickvane dock outline',
    width: G.TILE_LOOK.w + 2 * MARGIN,
    height: G.TILE_LOOK.h + 2 * MARGIN,
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    maximizable: false,
    focus: false,
    visible: false,
  });

  // `host`: the page interface (tkvHost); `scale()`: the widget window's
  // scale factor now.
  function create({ host, scale }) {
    // Raised by every hide: a show that began before (one waiting for the
    // outline's first creation, or for the window list) never shows it
    // afterwards.
    let gen = 0;
    let size = '';

    async function ensure() {
      let w = null;
      try {
        w = await host.getWindow(LABEL);
      } catch (e) {
        return null;
      }
      if (w) return w;
      try {
        w = host.createWindow(LABEL, PAGE, Object.assign({}, WINDOW));
      } catch (e) {
        return null;
      }
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, WAIT_MS);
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
    // a hide has come since generation `from`.
    async function show(frameX, frameY, l = G.TILE_LOOK, from = gen) {
      const stale = () => from !== gen;
      try {
        const w = await ensure();
        if (!w || stale()) return;
        const wanted = [l.w + 2 * MARGIN, l.h + 2 * MARGIN];
        if (wanted.join() !== size) {
          await w.setSize(wanted[0], wanted[1]);
          size = wanted.join();
        }
        const m = MARGIN * scale();
        await w.setPosition(G.roundPosition(frameX - m), G.roundPosition(frameY - m));
        await w.setIgnoreCursorEvents(true);
        if (stale()) return;
        await w.show();
        // A hide that came while the show was on its way wins.
        if (stale()) await w.hide();
      } catch (e) {
        // The outline simply does not appear.
      }
    }

    async function hide() {
      gen++;
      try {
        const w = await host.getWindow(LABEL);
        if (w) await w.hide();
      } catch (e) {
        // Nothing to hide.
      }
    }

    return Object.freeze({ show, hide, generation: () => gen });
  }

  return Object.freeze({ MARGIN, WAIT_MS, LABEL, PAGE, WINDOW, create });
})();

if (typeof module !== 'undefined') module.exports = TKVDockOutline;
