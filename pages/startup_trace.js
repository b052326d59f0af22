// SPDX-License-Identifier: MIT
// The widget page's start-up marks, for the start-up benchmark: one console
// line "tkv-startup {...}" with, in ms since the page's navigation began,
// the page received, the scripts run up to the first render, the fonts
// ready and the first frame drawn after it.
//
//   TKVStartupTrace.trace(instanceId);   right after the first render
'use strict';

var TKVStartupTrace = (() => {
  const tenths = (v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v);

  function trace(inst) {
    const marks = { inst, origin: performance.timeOrigin, scripts: performance.now() };
    const nav =
      typeof performance.getEntriesByType === 'function' ? performance.getEntriesByType('navigation')[0] : null;
    if (nav) {
      marks.responseEnd = nav.responseEnd;
      marks.domInteractive = nav.domInteractive;
    }
    const fonts = (document.fonts ? document.fonts.ready : Promise.resolve()).then(() => {
      marks.fonts = performance.now();
    });
    const frame = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))).then(() => {
      marks.frame = performance.now();
      marks.frameWall = Date.now();
    });
    Promise.all([fonts, frame]).then(() => {
      const out = {};
      for (const [k, v] of Object.entries(marks)) out[k] = tenths(v);
      console.log('tkv-startup ' + JSON.stringify(out));
    });
  }

  return Object.freeze({ trace });
})();

if (typeof module !== 'undefined') module.exports = TKVStartupTrace;
