// SPDX-License-Identifier: MIT
// Window sizes of the widget's looks (from the table of looks, looks.js) and
// the verified resize. A web view that has not settled yet may ignore a
// resize, so every request is read back and retried a few times before it
// counts as failed.
'use strict';

var TKVForms = (() => {
  const L = typeof TKVLooks !== 'undefined' ? TKVLooks : require('./looks.js');

  // Logical pixels, width x height.
  const FORM_SIZES = Object.freeze(Object.fromEntries(L.FORMS.map((f) => [f, L.LOOKS[f].window])));
  const CHIP_SIZE = L.LOOKS.chip.window;

  const RESIZE_TRIES = 6;
  const RESIZE_WAIT_MS = 120;
  const RESIZE_TOLERANCE = 2;

  // The style named by the settings; a missing or empty one is the tile.
  function formOf(settings) {
    const f = settings.formFactor;
    return f === undefined || f === null || f === '' ? 'tile' : String(f);
  }

  function sizeOf(form) {
    return Object.prototype.hasOwnProperty.call(FORM_SIZES, form) ? FORM_SIZES[form] : FORM_SIZES.tile;
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // Asks `win` (a page-interface window handle) for an inner size of w x h
  // logical pixels and reads it back; true once it is within tolerance.
  // `opts.sleep` and `opts.warn` default to setTimeout and console.warn.
  async function setWindowSize(win, w, h, opts) {
    const o = opts || {};
    const wait = o.sleep || sleep;
    const warn = o.warn || ((...a) => console.warn(...a));
    if (!win) return false;
    for (let i = 0; i < RESIZE_TRIES; i++) {
      try {
        await win.setSize(w, h);
        const scale = Number(await win.scaleFactor());
        const size = await win.innerSize();
        if (scale > 0) {
          const lw = Math.round(size.width / scale);
          const lh = Math.round(size.height / scale);
          if (Math.abs(lw - w) <= RESIZE_TOLERANCE && Math.abs(lh - h) <= RESIZE_TOLERANCE) return true;
        }
      } catch (e) {
        warn('resize:', e && e.message ? e.message : e);
      }
      await wait(RESIZE_WAIT_MS);
    }
    return false;
  }

  // The looks' 1.5px borders are drawn in whole device pixels, which engines
  // round differently (1px at scale 1; 1px or 1.5px at scale 2). The copy of
  // the border that draws the alert pulse (.edge in the styles) must lie on
  // the border as drawn: `--drawn-border` on `root` carries the width `look`
  // is drawn with, read now and again whenever the device scale changes.
  function trackDrawnBorder(root, look, win) {
    const apply = () => root.style.setProperty('--drawn-border', win.getComputedStyle(look).borderTopWidth);
    const watch = () => {
      const scale = win.matchMedia(`(resolution: ${win.devicePixelRatio}dppx)`);
      scale.addEventListener(
        'change',
        () => {
          apply();
          watch();
        },
        { once: true },
      );
    };
    apply();
    try {
      watch();
    } catch (e) {
      // No media queries: the scale never changes under us.
    }
  }

  return Object.freeze({
    FORM_SIZES,
    CHIP_SIZE,
    RESIZE_TRIES,
    RESIZE_WAIT_MS,
    formOf,
    sizeOf,
    setWindowSize,
    trackDrawnBorder,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVForms;
