// SPDX-License-Identifier: MIT
// The alert count's blink the host draws above the page looks as the one
// the page draws itself: both held at the faint and at the full part of the
// cycle and captured as the compositor shows them, per look and theme and at
// display scale 2, each change drawn by the host straight onto the window.
// A blink whose box misses part of the count must fail. Running, the host's
// blink keeps the style sheet's rhythm and the page paints nothing for it;
// handed back, the page steps it on the same rhythm.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const screen = require('./lib/screen');
const {
  TOLERATED,
  startAlerting,
  atBothScales,
  frameCounts,
  showLook,
  differing,
  settled,
  saveBoth,
} = require('./lib/alert_looks');

// Into the 1.2 s cycle: the count at full opacity (to 672 ms), and faint.
const FULL = 300;
const FAINT = 900;
const COUNT_IDS = { tile: 'count', pill: 'pill-count', bar: 'bar-count' };
// The counts that blink in each look; the sheets below override each other
// in the order they are adopted.
const BLINKING = '.frame.state-alert .count, body.form-pill.is-alert .pill-count, body.form-bar.is-alert .bar-count';

// The countdown paused, so that the count holds still, and the border's
// pulse held; the count blinks on, at its own full opacity (pausing would
// stop its blink and fade it).
async function holdStillBlinking(w) {
  await w.run(`
    if (!document.getElementById('frame').classList.contains('paused')) {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p' }));
    }
    await TKV.holdPulse(39);
    // A constructed sheet: the pages' policy refuses <style> elements.
    const still = new CSSStyleSheet();
    still.replaceSync('${BLINKING} { animation: count-blink 1.2s step-end infinite !important; opacity: 1 !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, still];
    // The page looks for blinks to take over when a class changes.
    document.body.classList.add('blink-test');
    document.body.classList.remove('blink-test');`);
}

// The blink drawn by the host (byHost) or the page, held at `ms`.
async function drawAt(w, ms, byHost) {
  await w.run(`
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.__heldBlink);
    await TKV.holdBlink(${ms});
    TKV.blinkHostDrawn(${byHost});
    if (!${byHost}) {
      window.__heldBlink = new CSSStyleSheet();
      window.__heldBlink.replaceSync('${BLINKING} { opacity: ${ms < 672 ? 1 : 0.55} !important; }');
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, window.__heldBlink];
    }
    // A blink the page steps goes to the host at its next change.
    const until = performance.now() + 3000;
    while (TKV.blinkHostDrawn() !== ${byHost} && performance.now() < until) await new Promise((r) => setTimeout(r, 20));
    if (TKV.blinkHostDrawn() !== ${byHost}) throw new Error('the blink was not handed over');
    // Two frames of the page's own: the change is painted.
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));`);
  await xs.sleep(350);
}

// From FULL to FAINT and back, each change drawn by the host without a
// frame (the held blink before it was drawn in one), against the page's.
async function compareBlinks(t, s, w, name, looks) {
  const rows = [];
  for (const look of looks) {
    await showLook(w, look);
    await holdStillBlinking(w);
    const shots = {};
    // The counts are written once a second.
    await xs.sleep(1100);
    const before = frameCounts(w).direct;
    for (const [from, to] of [
      [FULL, FAINT],
      [FAINT, FULL],
    ]) {
      let row = null;
      for (let attempt = 0; attempt < 2 && (row === null || row.n > TOLERATED); attempt++) {
        // The page shows `to` first: the engine blends a repaint of the
        // page's translucent edges over its last one.
        await drawAt(w, to, false);
        await drawAt(w, from, true);
        await drawAt(w, to, true);
        const rect = await w.lookRect();
        const host = await settled(s, rect);
        await drawAt(w, to, false);
        const page = await settled(s, rect);
        row = { what: `${name} ${look} ${from} to ${to} ms`, n: differing(host, page), host, page };
        shots[to] = host;
      }
      rows.push(row);
    }
    await xs.sleep(1100);
    // Each change from one held blink to the other went straight onto the
    // window (the first hold after the page's own drawing goes through GTK).
    const direct = frameCounts(w).direct - before;
    // Not the same drawing twice: the faint count shows.
    const shown = differing(shots[FULL], shots[FAINT]);
    rows.push({ what: `${name} ${look} faint against full`, n: -1, shown, direct });
  }
  t.diagnostic(
    rows.map((r) => (r.n >= 0 ? `${r.what}: ${r.n} differ` : `${r.what}: ${r.shown}, ${r.direct} direct`)).join('; '),
  );
  const bad = rows.filter((r) => r.n > TOLERATED || (r.n < 0 && (r.shown <= TOLERATED || r.direct < 2)));
  for (const r of bad) if (r.host) saveBoth(s, r.host, r.page, `blink ${r.what}`);
  assert.deepEqual(
    bad.map((r) => r.what),
    [],
  );
}

test('the host draws the count blink as the page does', async (t) => {
  await atBothScales(t, async (tt, s, widgets, themes, scale) => {
    const looks = scale === 1 ? ['tile', 'pill', 'bar'] : ['tile', 'pill'];
    for (const [i, theme] of themes.entries()) await compareBlinks(tt, s, widgets[i], `${theme} scale ${scale}`, looks);

    // The same comparison catches a box short of the count's last glyph.
    const [w] = widgets;
    await showLook(w, 'tile');
    // The border drawn by the page, held at the point the host held it: the
    // call below draws the count's ground alone.
    await w.run(`
      TKV.pulseHostDrawn(false);
      const held = new CSSStyleSheet();
      held.replaceSync('.edge > i { animation-play-state: paused !important; animation-delay: -39ms !important; }');
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, held];`);
    await drawAt(w, FAINT, false);
    const rect = await w.lookRect();
    const page = await settled(s, rect);
    await w.run(`
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.__heldBlink);
      TKV.blinkHostDrawn(false);
      await new Promise((r) => setTimeout(r, 100));
      const count = document.getElementById('count').getBoundingClientRect();
      const frame = document.getElementById('frame').getBoundingClientRect();
      const d = devicePixelRatio;
      const stops = getComputedStyle(document.getElementById('frame')).backgroundImage.match(/rgb\\([^)]*\\)/g)
        .map((c, i) => [i, ...c.match(/\\d+/g).map(Number)]);
      await tkvHost.currentWindow.setAlert([{ ground: { x: count.x * d, y: count.y * d, width: count.width * 0.8 * d,
        height: count.height * d, x0: 0, y0: frame.y * d, x1: 0, y1: frame.bottom * d, stops },
        periodMs: 1200, spans: [[0, 0], [0.56, 0.45]], elapsedMs: ${FAINT}, frozen: true }]);`);
    await xs.sleep(350);
    const short = await settled(s, rect);
    const n = differing(short, page);
    tt.diagnostic(`a box short of the last glyph: ${n} pixels differ`);
    assert.ok(n > TOLERATED, `a box short of the last glyph differs in ${n} pixels only`);
  });
});

// The count's box on the screen, physical pixels.
async function countBox(w, id) {
  const r = await w.run(`
    const r = document.getElementById('${id}').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, dpr: devicePixelRatio };`);
  const g = w.geometry();
  return {
    x0: Math.round(g.x + r.x * r.dpr),
    y0: Math.round(g.y + r.y * r.dpr),
    x1: Math.round(g.x + (r.x + r.width) * r.dpr),
    y1: Math.round(g.y + (r.y + r.height) * r.dpr),
  };
}

test("the count blinks on the style sheet's rhythm, drawn by the host, or stepped by the page's timer", async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const w = await startAlerting(s, 'dark', 20);
  t.after(async () => {
    await w.stop();
    await s.stop();
  });
  // The count's opacity as the engine computes it, every 20 ms for `ms`:
  // the times at which it changed and what it changed to.
  const opacities = (ms) =>
    w.run(`
      const count = document.getElementById('count');
      const out = [];
      let last = null;
      const end = performance.now() + ${ms};
      while (performance.now() < end) {
        const o = getComputedStyle(count).opacity;
        if (o !== last) out.push([Math.round(performance.now()), o]);
        last = o;
        await new Promise((r) => setTimeout(r, 20));
      }
      return out;`);
  const running = () =>
    w.run("return document.getAnimations().filter((a) => a.animationName === 'count-blink').length");

  await t.test('drawn by the host: faint for 44 % of the time, the page at full opacity', async () => {
    await xs.waitFor(() => w.run('return TKV.blinkHostDrawn()'), { what: 'the blink handed to the host' });
    const box = await countBox(w, COUNT_IDS.tile);
    const page = opacities(4000);
    // The count's brightness in as many captures as 3.6 s allow.
    const samples = [];
    const end = Date.now() + 3600;
    while (Date.now() < end) {
      const shot = screen.captureScreen(s, { x: box.x0, y: box.y0, width: box.x1 - box.x0, height: box.y1 - box.y0 });
      let sum = 0;
      for (let y = box.y0; y < box.y1; y++)
        for (let x = box.x0; x < box.x1; x++) sum += screen.pixel(shot, x, y).reduce((a, b) => a + b, 0);
      samples.push(sum);
    }
    const changes = await page;
    t.diagnostic(`${samples.length} captures; the page's opacity: ${JSON.stringify(changes)}`);
    assert.deepEqual(
      changes.map(([, o]) => o),
      ['1'],
      'the page keeps the count at full opacity',
    );
    assert.equal(await running(), 0, 'no animation of the blink runs');
    const lo = Math.min(...samples);
    const hi = Math.max(...samples);
    const faint = samples.map((v) => v < (lo + hi) / 2);
    const share = faint.filter(Boolean).length / samples.length;
    const flips = faint.filter((f, i) => i > 0 && f !== faint[i - 1]).length;
    t.diagnostic(`faint in ${Math.round(share * 100)} % of captures, ${flips} changes, brightness ${lo}..${hi}`);
    assert.ok(hi > lo * 1.1, 'the count is fainter at times');
    assert.ok(Math.abs(share - 0.44) < 0.17, `faint in ${Math.round(share * 100)} % of captures, not about 44 %`);
    assert.ok(flips >= 4, `${flips} changes in 3.6 s`);
  });

  await t.test('stepped by the page when the host does not draw it', async () => {
    await w.run('TKV.blinkHostDrawn(false)');
    const changes = await opacities(3000);
    t.diagnostic(JSON.stringify(changes));
    assert.equal(await running(), 0, 'no animation of the blink runs');
    const steps = changes.slice(1);
    assert.ok(steps.length >= 4, `${steps.length} changes in 3 s`);
    for (let i = 1; i < steps.length; i++) {
      const [at, value] = steps[i];
      const [before, was] = steps[i - 1];
      assert.notEqual(value, was);
      // 1 holds for 56 % of 1.2 s, 0.55 for the rest.
      const held = was === '1' ? 672 : 528;
      assert.ok(Math.abs(at - before - held) <= 60, `${was} held ${at - before} ms, not ${held}`);
    }
    assert.deepEqual([...new Set(steps.map(([, v]) => v))].sort(), ['0.55', '1']);
  });
});
