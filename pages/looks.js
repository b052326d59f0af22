// SPDX-License-Identifier: MIT
// The widget's four looks in one table: the tile, the pill and the bar (the
// forms the settings pick) and the chip the widget folds into. Each look
// gives the window's size, where its frame lies in the window, its element
// and the class that puts it in alert. The window sizes (forms.js, the
// widget's window in timer_windows.js), the frame docked flush on a chart
// (dock_geometry.js, dock_outline.js) and the look that shows (dock.js) are
// all read from here.
//
//   LOOKS.<name>                   { window: {w, h}, frame: {x, y, w, h} or null
//                                  (as laid out), selector, alertOn: 'body' | 'frame', alertClass }
//   FORMS                          the looks a setting can name, the tile first
//   showing(bodyClasses, frameClasses)  { look, alert }: the look the style sheet shows
//   frameIn(doc)                   {x, y, w, h}: where the showing look lies in its window
//
// Sizes are logical pixels.
'use strict';

var TKVLooks = (() => {
  const TILE_FRAME = Object.freeze({ x: 8, y: 8, w: 160, h: 207 });
  const LOOKS = Object.freeze({
    tile: Object.freeze({
      window: Object.freeze({ w: 176, h: 224 }),
      frame: TILE_FRAME,
      selector: '.frame',
      alertOn: 'frame',
      alertClass: 'state-alert',
    }),
    pill: Object.freeze({
      window: Object.freeze({ w: 234, h: 82 }),
      frame: null,
      selector: '.pill',
      alertOn: 'body',
      alertClass: 'is-alert',
    }),
    bar: Object.freeze({
      window: Object.freeze({ w: 358, h: 70 }),
      frame: null,
      selector: '.bar',
      alertOn: 'body',
      alertClass: 'is-alert',
    }),
    chip: Object.freeze({
      window: Object.freeze({ w: 248, h: 64 }),
      frame: null,
      selector: '.chip',
      alertOn: 'body',
      alertClass: 'chip-alert',
    }),
  });
  const FORMS = Object.freeze(['tile', 'pill', 'bar']);

  // As the style sheet decides: the chip in chip mode, else the form named
  // on the body (form-pill, form-bar), else the tile.
  function showing(bodyClasses, frameClasses) {
    const body = Array.from(bodyClasses || []);
    const name = body.includes('chip-mode')
      ? 'chip'
      : FORMS.find((f) => f !== 'tile' && body.includes('form-' + f)) || 'tile';
    const l = LOOKS[name];
    const classes = l.alertOn === 'body' ? body : Array.from(frameClasses || []);
    return { look: name, alert: classes.includes(l.alertClass) };
  }

  // The showing look's border box in the page (whose top-left is the
  // frameless window's), in whole pixels; the tile's frame by the table.
  function frameIn(doc) {
    const frame = doc.getElementById('frame');
    const l = LOOKS[showing(doc.body.classList, frame ? frame.classList : []).look];
    if (l.frame) return l.frame;
    const el = doc.querySelector(l.selector);
    if (!el || el.getClientRects().length === 0) return TILE_FRAME;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return TILE_FRAME;
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  }

  return Object.freeze({ LOOKS, FORMS, showing, frameIn });
})();

if (typeof module !== 'undefined') module.exports = TKVLooks;
