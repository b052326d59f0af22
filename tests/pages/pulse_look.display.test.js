// SPDX-License-Identifier: MIT
// The alert border the host draws above the page looks as the one the page
// draws itself (outside the host, in its style sheet): both held at the same
// points of the pulse and captured as the compositor shows them, per look,
// theme, docked and at display scale 2. A copy half a pixel off must fail,
// and the pointer must reach the page through the host's drawing.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const { TOLERATED, atBothScales, frameCounts, showLook, differing, settled, saveBoth } = require('./lib/alert_looks');

// Points of the pulse (ms into its 1.4 s cycle), each in the middle of a
// step: the low point, half way up, the peak, half way down.
const PHASES = [39, 350, 661, 1050];

// Everything else in the page held still: the countdown paused, other
// animations stopped.
async function holdStill(w) {
  await w.run(`
    if (!document.getElementById('frame').classList.contains('paused')) {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p' }));
    }
    // A constructed sheet: the pages' policy refuses <style> elements.
    const still = new CSSStyleSheet();
    still.replaceSync('.count, .bar-count, .pill-count { animation: none !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, still];`);
}

// The border drawn by the host (byHost) or the page, held at `ms`.
async function drawAt(w, ms, byHost) {
  await w.run(`
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.__heldPulse);
    TKV.pulseHostDrawn(${byHost});
    if (${byHost}) {
      await TKV.holdPulse(${ms});
    } else {
      window.__heldPulse = new CSSStyleSheet();
      window.__heldPulse.replaceSync('.edge > i, .chip { animation-play-state: paused !important; animation-delay: -${ms}ms !important; }');
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, window.__heldPulse];
    }
    // Two frames of the page's own: the change is painted.
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));`);
  await xs.sleep(350);
}

async function compareLooks(t, s, w, name, looks) {
  await holdStill(w);
  const rows = [];
  for (const look of looks) {
    await showLook(w, look);
    await drawAt(w, PHASES[0], true);
    for (const ms of PHASES) {
      // A phase that differs is drawn and captured once more: on a busy
      // machine one capture has come out of step with the drawing (the
      // side edges of one look, once in a few runs). A drawing that is off
      // differs both times.
      let row = null;
      for (let attempt = 0; attempt < 2 && (row === null || row.n > TOLERATED); attempt++) {
        await drawAt(w, ms, true);
        const rect = await w.lookRect();
        const host = await settled(s, rect);
        await drawAt(w, ms, false);
        const page = await settled(s, rect);
        row = { what: `${name} ${look} at ${ms} ms`, n: differing(host, page), host, page, rect, attempt };
      }
      if (row.attempt > 0) t.diagnostic(`${row.what}: drawn again, ${row.n} pixels differ`);
      rows.push(row);
    }
  }
  const bad = rows.filter((r) => r.n > TOLERATED);
  for (const r of bad) saveBoth(s, r.host, r.page, `pulse ${r.what}`);
  t.diagnostic(rows.map((r) => `${r.what}: ${r.n}`).join('; '));
  assert.deepEqual(
    bad.map((r) => `${r.what}: ${r.n} pixels differ`),
    [],
  );
  return rows;
}

// Steps the host draws straight onto the window (from what it kept of the
// last frame beneath the border, without a frame of its own) look as the
// page does too. A step from the peak down shows whether what lay beneath
// came back; one from the low point up whether the border lands where the
// frame put it.
async function compareDirectSteps(t, s, w, name, looks) {
  const directSteps = () => frameCounts(w).direct;
  await holdStill(w);
  const rows = [];
  for (const look of looks) {
    await showLook(w, look);
    for (const [from, to] of [
      [661, 39],
      [39, 661],
    ]) {
      let row = null;
      for (let attempt = 0; attempt < 2 && (row === null || row.n > TOLERATED); attempt++) {
        // A hold of a stopped pulse is drawn in a frame; the next hold, at
        // the same place and another step, straight onto the window. The
        // page shows `to` first, as it does before the comparison: the
        // engine blends a repaint of the page's translucent edges over its
        // last one, and the page drawing `from` would leave its own trace.
        await drawAt(w, to, false);
        await drawAt(w, from, true);
        const before = directSteps();
        await drawAt(w, to, true);
        const rect = await w.lookRect();
        const host = await settled(s, rect);
        await drawAt(w, to, false);
        const page = await settled(s, rect);
        // The counts are written once a second.
        await xs.sleep(1100);
        row = { what: `${name} ${look} ${from} to ${to} ms`, n: differing(host, page), direct: directSteps() - before };
      }
      rows.push(row);
    }
  }
  t.diagnostic(rows.map((r) => `${r.what}: ${r.n} differ, ${r.direct} drawn directly`).join('; '));
  assert.deepEqual(
    rows.filter((r) => r.n > TOLERATED || r.direct < 1).map((r) => `${r.what}: ${r.n} differ, ${r.direct} direct`),
    [],
  );
}

test('the host draws the alert border as the page does', async (t) => {
  await atBothScales(t, async (tt, s, widgets, themes, scale) => {
    for (const w of widgets) {
      assert.equal(await w.run('return TKV.pulseHostDrawn()'), true);
    }
    const looks = scale === 1 ? ['tile', 'pill', 'bar', 'chip', 'docked'] : ['tile', 'pill', 'chip'];
    for (const [i, theme] of themes.entries()) await compareLooks(tt, s, widgets[i], `${theme} scale ${scale}`, looks);
    await compareDirectSteps(tt, s, widgets[0], `${themes[0]} scale ${scale}`, ['tile', 'pill', 'chip']);

    // The same comparison catches a copy half a pixel off.
    const [w] = widgets;
    await showLook(w, 'tile');
    await drawAt(w, 661, true);
    const rect = await w.lookRect();
    const good = await settled(s, rect);
    await w.run(`
      const r = document.getElementById('frame').getBoundingClientRect();
      const d = devicePixelRatio;
      const root = getComputedStyle(document.documentElement);
      const track = TKVAlertShapes.pulseTrack(TKVAlertShapes.figuresOf((name) => root.getPropertyValue(name)));
      await tkvHost.currentWindow.setAlert([{ border: { x: r.x * d + 0.5, y: r.y * d, width: r.width * d, height: r.height * d,
        radii: [12 * d, 12 * d, 12 * d, 12 * d], border: parseFloat(getComputedStyle(document.getElementById('frame')).borderTopWidth) * d,
        colour: TKVAlertShapes.colourOf(root.getPropertyValue('--amber')).slice(0, 3) },
        ...track, elapsedMs: 661, frozen: true }]);`);
    await xs.sleep(350);
    const off = await settled(s, rect);
    const n = differing(good, off);
    tt.diagnostic(`half a pixel off: ${n} pixels differ`);
    assert.ok(n > TOLERATED, `a copy half a pixel off differs in ${n} pixels only`);

    // While the host draws, the pointer still reaches the page: the
    // tile's hide button, clicked as a user would.
    await w.run('TKV.holdPulse(null)');
    assert.equal(await w.run('return TKV.pulseHostDrawn()'), true);
    const button = await w.run(`
      const r = document.getElementById('close-btn').getBoundingClientRect();
      return { x: (r.x + r.width / 2) * devicePixelRatio, y: (r.y + r.height / 2) * devicePixelRatio };`);
    const g = w.geometry();
    xs.x(s, 'xdotool', 'mousemove', Math.round(g.x + button.x), Math.round(g.y + button.y), 'click', 1);
    await xs.waitFor(() => !w.geometry().mapped, { timeout: 5000, what: 'the widget hidden by its button' });
  });
});
