// SPDX-License-Identifier: MIT
// A count with hours in every look of the real host, as the compositor shows
// it: a 4-hour candle (3:59:xx) and a daily one (23:59:xx), UTC-aligned,
// in the tile, the docked tile, the chip, the pill and the bar, light and
// dark (and dark at display scale 2). No part of the count may be cut: its text lies inside the look,
// inside every box that clips it, clear of the look's other parts, inside
// the tile's ring, and the capture shows its first and last figures.
// The captures are saved under test-artifacts/pages/ for people to look at.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const screen = require('./lib/screen');
const { showLook, settled } = require('./lib/alert_looks');

const LOOKS = ['tile', 'docked', 'chip', 'pill', 'bar'];
const COUNT_IDS = { tile: 'count', docked: 'count', chip: 'chip-count', pill: 'pill-count', bar: 'bar-count' };
// The count's colour (--text) in each palette.
const TEXT = { dark: [0xe9, 0xe9, 0xed], light: [0x1a, 0x1c, 0x28] };

// The corrected clock a minute past the next UTC midnight: a 4-hour candle
// has 3:59 left, a daily one 23:59.
function offsetPastMidnight() {
  const now = Date.now();
  return String(Math.ceil(now / 86400000) * 86400000 + 60000 - now);
}

// The count's text box and what could cut it, in CSS pixels of the page.
const GEOMETRY = (id) => `
  const el = document.getElementById('${id}');
  const range = document.createRange();
  range.selectNodeContents(el);
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  // Across, the text's own extent; down, the count's line (the font's
  // content area reaches past it, into the caption's, whatever the count).
  const line = el.getBoundingClientRect();
  const glyphs = range.getBoundingClientRect();
  const text = { left: glyphs.left, top: line.top, right: glyphs.right, bottom: line.bottom };
  const clips = [];
  for (let a = el.parentElement; a; a = a.parentElement) {
    const cs = getComputedStyle(a);
    if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') clips.push({ what: a.className || a.tagName, ...box(a.getBoundingClientRect()) });
  }
  clips.push({ what: 'window', left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  // The look's other parts that show: buttons, tags, texts, the ring's readout aside.
  const look = el.closest('.frame, .chip, .pill, .bar');
  const others = Array.from(look.querySelectorAll('button, .t-tag, .chip-tf, .chip-meta, .pill-id, .pill-ring, .bar-tag, .bar-id, .caption'))
    .filter((o) => !o.contains(el) && o.getClientRects().length > 0 && getComputedStyle(o).visibility !== 'hidden')
    .map((o) => ({ what: o.id || o.className, ...box(o.getBoundingClientRect()) }))
    .filter((o) => o.right > o.left && o.bottom > o.top);
  const ring = document.querySelector('.t-ring').getBoundingClientRect();
  return { count: el.textContent, text, clips, others, ring: box(ring), dpr: devicePixelRatio,
    hours: document.body.classList.contains('count-hours') };`;

// Columns of the capture, inside the text box, that hold the count's ink.
function inkColumns(shot, g, text, dpr, colour) {
  const cols = [];
  const x0 = Math.floor(g.x + text.left * dpr);
  const x1 = Math.ceil(g.x + text.right * dpr);
  const y0 = Math.floor(g.y + text.top * dpr);
  const y1 = Math.ceil(g.y + text.bottom * dpr);
  for (let x = x0; x < x1; x++) {
    for (let y = y0; y < y1; y++) {
      const p = screen.pixel(shot, x, y);
      if (p.every((v, i) => Math.abs(v - colour[i]) < 60)) {
        cols.push(x - x0);
        break;
      }
    }
  }
  return { cols, width: x1 - x0 };
}

const inside = (a, b, slack = 0.5) =>
  a.left >= b.left - slack && a.top >= b.top - slack && a.right <= b.right + slack && a.bottom <= b.bottom + slack;
const overlaps = (a, b) =>
  a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

// Light and dark at display scale 1, dark at scale 2, each scale on a
// desktop of its own.
async function checkLooks(t, scale) {
  const s = await xs.startSession({ width: 1280, height: 800, scale });
  const widgets = [];
  t.after(async () => {
    for (const w of widgets) await w.stop();
    await s.stop();
  });
  const themes = scale === 1 ? ['light', 'dark'] : ['dark'];
  for (const [i, theme] of themes.entries()) {
    widgets.push(
      await screen.startWidget(s, {
        global: { theme, sessionMode: 'midnight', marketZone: 'UTC' },
        inst: { timeframe: 240 },
        x: (40 + i * 600) * scale,
        y: 40 * scale,
        storage: { 'tkv.clockOffset': offsetPastMidnight() },
      }),
    );
  }
  const rows = [];
  for (const [timeframe, pattern] of [
    [240, /^3:5\d:\d\d$/],
    [1440, /^23:5\d:\d\d$/],
  ]) {
    for (const look of LOOKS) {
      for (const [i, theme] of themes.entries()) {
        const w = widgets[i];
        const what = `${theme} ${look}, ${timeframe} minutes, scale ${scale}`;
        await w.run(`
          const r = TKVStore.loadInstance('main');
          r.timeframe = ${timeframe};
          TKVStore.saveInstance('main', r);
          TKV.refresh();`);
        await showLook(w, look);
        const geo = await w.run(GEOMETRY(COUNT_IDS[look]));
        assert.match(geo.count, pattern, `${what}: the count`);
        assert.ok(geo.hours, `${what}: the page marks a count with hours`);
        const g = w.geometry();
        const shot = (await settled(s, await w.lookRect())).shot;
        screen.saveWindow(s, screen.captureScreen(s), g, `count-hours-${theme}-${look}-${timeframe}-scale${scale}`);
        for (const c of geo.clips) assert.ok(inside(geo.text, c), `${what}: cut by ${c.what} ${JSON.stringify(geo)}`);
        for (const o of geo.others)
          assert.ok(!overlaps(geo.text, o), `${what}: under ${o.what} ${JSON.stringify(geo)}`);
        let ringRoom = null;
        if (look === 'tile' || look === 'docked') {
          // The ring's inner edge: radius 66 less half the stroke (7) of 75.
          const cx = (geo.ring.left + geo.ring.right) / 2;
          const cy = (geo.ring.top + geo.ring.bottom) / 2;
          const inner = ((geo.ring.right - geo.ring.left) / 150) * (66 - 3.5);
          const midY = (geo.text.top + geo.text.bottom) / 2;
          const far = Math.max(...[geo.text.left, geo.text.right].map((x) => Math.hypot(x - cx, midY - cy)));
          ringRoom = inner - far;
          assert.ok(ringRoom >= 2, `${what}: the count reaches the ring (${ringRoom.toFixed(1)} px to spare)`);
        }
        const ink = inkColumns(shot, g, geo.text, geo.dpr, TEXT[theme]);
        const first = Math.min(...ink.cols);
        const last = Math.max(...ink.cols);
        assert.ok(ink.cols.length > 0, `${what}: no ink of the count on the screen`);
        assert.ok(
          first <= ink.width * 0.12 && last >= ink.width * 0.88,
          `${what}: ink from ${first} to ${last} of ${ink.width}`,
        );
        rows.push(
          `${what.padEnd(40)} ${geo.count.padEnd(9)} ${(geo.text.right - geo.text.left).toFixed(1).padStart(6)} px` +
            (ringRoom === null ? '' : `, ${ringRoom.toFixed(1)} px inside the ring`),
        );
      }
    }
  }
  console.log(`count with hours, text width (CSS pixels):\n${rows.join('\n')}`);
}

test('a count with hours fits every look, light and dark', async (t) => {
  for (const scale of [1, 2]) await t.test(`at display scale ${scale}`, (tt) => checkLooks(tt, scale));
});
