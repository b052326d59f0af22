// SPDX-License-Identifier: MIT
// Comparing what the host draws of the alert above the page with what the
// page draws of it itself, as the compositor shows both: a widget held in
// its alert, the screen once it stops changing, and the pixels of the look
// that differ.
//
//   const w = await startAlerting(s, 'dark', 20);
//   const a = await settled(s, await w.lookRect());   // ...change the drawing...
//   const b = await settled(s, await w.lookRect());
//   differing(a, b) <= TOLERATED
'use strict';

const xs = require('../../lib/xsession');
const screen = require('./screen');

// A pixel differs when a channel differs by more than this; the drawings
// may differ so in a few antialiased pixels of the curves (the page's
// rounded borders and cairo's arcs are not the same curves to the pixel).
const LEVELS = 48;
const TOLERATED = 24;

// The corrected clock 15 minutes before the next full hour: with 60-minute
// candles and a 30-minute alert threshold the widget stays in alert.
function clockOffsetIntoAlert() {
  const now = new Date();
  const target = new Date(now);
  target.setMinutes(45, 0, 0);
  return String(target.getTime() - now.getTime());
}

// A widget in alert, counting its frames (frameCounts).
async function startAlerting(s, theme, x) {
  const w = await screen.startWidget(s, {
    env: { G_MESSAGES_DEBUG: 'tickvane-frames' },
    global: { theme, alertThreshold: 1800 },
    inst: { timeframe: 60 },
    x,
    y: 20,
    storage: { 'tkv.clockOffset': clockOffsetIntoAlert() },
  });
  await xs.waitFor(() => w.run("return document.getElementById('frame').classList.contains('state-alert')"), {
    what: 'the alert',
  });
  return w;
}

// The host's frame counts as the widget last wrote them (once a second):
// {web, host, direct}.
function frameCounts(w) {
  const counts = w.app.lines.map((l) => /frames \S+ \d+ web (\d+) host (\d+) direct (\d+)/.exec(l)).filter(Boolean);
  const last = counts[counts.length - 1];
  return last
    ? { web: Number(last[1]), host: Number(last[2]), direct: Number(last[3]) }
    : { web: 0, host: 0, direct: 0 };
}

// Sets the look through the stored style, or the chip, or the docked tile,
// and waits for the window to take its size.
async function showLook(w, look) {
  const form = look === 'pill' || look === 'bar' ? look : 'tile';
  await w.run(`
    const g = TKVStore.loadGlobal();
    g.formFactor = '${form}';
    TKVStore.saveGlobal(g);
    TKV.refresh();
    const chip = document.body.classList.contains('chip-mode');
    if (chip !== ${look === 'chip'}) document.dispatchEvent(new KeyboardEvent('keydown', { key: 'i' }));
    document.getElementById('frame').classList.toggle('docked', ${look === 'docked'});
    document.getElementById('frame').classList.toggle('dock-tr', ${look === 'docked'});`);
  await xs.sleep(900);
}

// The look's border box grown by 3 pixels, captured as the screen shows
// it. Only the look's own shape (and a pixel around it) is compared: the
// shadow outside it darkens whenever the web engine repaints the look over
// itself (it blends each repaint of a transparent window over the last),
// which the switches between host and page do.
function region(s, rect) {
  const x0 = Math.floor(rect.x) - 3;
  const y0 = Math.floor(rect.y) - 3;
  const x1 = Math.ceil(rect.x + rect.width) + 3;
  const y1 = Math.ceil(rect.y + rect.height) + 3;
  const shot = screen.captureScreen(s, { x: x0, y: y0, width: x1 - x0, height: y1 - y0 });
  return { x0, y0, x1, y1, shot, rect };
}

function differing(a, b, levels = LEVELS) {
  let n = 0;
  for (let y = a.y0; y < a.y1; y++) {
    for (let x = a.x0; x < a.x1; x++) {
      if (!screen.withinShape(a.rect, x, y, 1)) continue;
      const p = screen.pixel(a.shot, x, y);
      const q = screen.pixel(b.shot, x, y);
      if (p.some((v, i) => Math.abs(v - q[i]) > levels)) n++;
    }
  }
  return n;
}

// The screen once it has stopped changing around `rect`: two captures in a
// row alike (a loaded machine may take a while to draw the change).
async function settled(s, rect) {
  let last = region(s, rect);
  for (let i = 0; i < 8; i++) {
    await xs.sleep(150);
    const next = region(s, rect);
    if (differing(last, next) === 0) return next;
    last = next;
  }
  return last;
}

// Runs `body(tt, s, widgets, themes, scale)` as a subtest at display scale
// 1 (a light and a dark widget in alert) and at scale 2 (a dark one), each
// on a desktop of its own that is taken down after it.
async function atBothScales(t, body) {
  for (const scale of [1, 2]) {
    await t.test(`at display scale ${scale}`, async (tt) => {
      const s = await xs.startSession({ width: 1280, height: 800, scale });
      const widgets = [];
      tt.after(async () => {
        for (const w of widgets) await w.stop();
        await s.stop();
      });
      const themes = scale === 1 ? ['light', 'dark'] : ['dark'];
      for (const [i, theme] of themes.entries()) widgets.push(await startAlerting(s, theme, 20 + i * 600));
      await body(tt, s, widgets, themes, scale);
    });
  }
}

// Saves both captures of a comparison that failed, for looking at.
function saveBoth(s, a, b, what) {
  const g = { x: a.x0, y: a.y0, width: a.x1 - a.x0, height: a.y1 - a.y0 };
  const name = what.replace(/ /g, '-');
  screen.saveWindow(s, a.shot, g, `${name}-host`);
  screen.saveWindow(s, b.shot, g, `${name}-page`);
}

module.exports = {
  LEVELS,
  TOLERATED,
  startAlerting,
  atBothScales,
  frameCounts,
  showLook,
  region,
  differing,
  settled,
  saveBoth,
};
