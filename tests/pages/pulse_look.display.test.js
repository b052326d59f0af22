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
const screen = require('./lib/screen');

// Points of the pulse (ms into its 1.4 s cycle), each in the middle of a
// step: the low point, half way up, the peak, half way down.
const PHASES = [39, 350, 661, 1050];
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

async function startAlerting(s, theme, x, env = {}) {
  return screen.startWidget(s, {
    env,
    global: { theme, alertThreshold: 1800 },
    inst: { timeframe: 60 },
    x,
    y: 20,
    storage: { 'tkv.clockOffset': clockOffsetIntoAlert() },
  });
}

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

// The screen once it has stopped changing around `rect`: two captures in a
// row alike (a loaded machine may take a while to draw the change).
async function settled(s, rect) {
  let last = region(screen.captureScreen(s), rect);
  for (let i = 0; i < 8; i++) {
    await xs.sleep(150);
    const next = region(screen.captureScreen(s), rect);
    if (differing(last, next) === 0) return next;
    last = next;
  }
  return last;
}

// The look's border box grown by 3 pixels, as the screen shows it. Only
// the look's own shape (and a pixel around it) is compared: the shadow
// outside it darkens whenever the web engine repaints the look over itself
// (it blends each repaint of a transparent window over the last), which the
// switches between host and page here do.
function region(shot, rect) {
  const x0 = Math.floor(rect.x) - 3;
  const y0 = Math.floor(rect.y) - 3;
  return { x0, y0, x1: Math.ceil(rect.x + rect.width) + 3, y1: Math.ceil(rect.y + rect.height) + 3, shot, rect };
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

// Sets the look through the stored style, or the chip, or the docked tile,
// and waits for the window to take its size.
async function showLook(s, w, look) {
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

async function compareLooks(t, s, w, name, looks) {
  await holdStill(w);
  const rows = [];
  for (const look of looks) {
    await showLook(s, w, look);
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
  for (const r of bad) {
    const g = { x: r.host.x0, y: r.host.y0, width: r.host.x1 - r.host.x0, height: r.host.y1 - r.host.y0 };
    screen.saveWindow(s, r.host.shot, g, `pulse-host-${r.what.replace(/ /g, '-')}`);
    screen.saveWindow(s, r.page.shot, g, `pulse-page-${r.what.replace(/ /g, '-')}`);
  }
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
  const directSteps = () => {
    const counts = w.app.lines.map((l) => /frames \S+ \d+ web \d+ host \d+ direct (\d+)/.exec(l)).filter(Boolean);
    return counts.length ? Number(counts[counts.length - 1][1]) : 0;
  };
  await holdStill(w);
  const rows = [];
  for (const look of looks) {
    await showLook(s, w, look);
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
  for (const scale of [1, 2]) {
    await t.test(`at display scale ${scale}`, async (tt) => {
      const s = await xs.startSession({ width: 1280, height: 800, scale });
      const widgets = [];
      tt.after(async () => {
        for (const w of widgets) await w.stop();
        await s.stop();
      });
      const themes = scale === 1 ? ['light', 'dark'] : ['dark'];
      for (const [i, theme] of themes.entries()) {
        widgets.push(await startAlerting(s, theme, 20 + i * 600, { G_MESSAGES_DEBUG: 'tickvane-frames' }));
      }
      for (const w of widgets) {
        await xs.waitFor(() => w.run("return document.getElementById('frame').classList.contains('state-alert')"), {
          what: 'the alert',
        });
        assert.equal(await w.run('return TKV.pulseHostDrawn()'), true);
      }
      const looks = scale === 1 ? ['tile', 'pill', 'bar', 'chip', 'docked'] : ['tile', 'pill', 'chip'];
      for (const [i, theme] of themes.entries())
        await compareLooks(tt, s, widgets[i], `${theme} scale ${scale}`, looks);
      await compareDirectSteps(tt, s, widgets[0], `${themes[0]} scale ${scale}`, ['tile', 'pill', 'chip']);

      // The same comparison catches a copy half a pixel off.
      const [w] = widgets;
      await showLook(s, w, 'tile');
      await drawAt(w, 661, true);
      const rect = await w.lookRect();
      const good = await settled(s, rect);
      await w.run(`
        const r = document.getElementById('frame').getBoundingClientRect();
        const d = devicePixelRatio;
        await tkvHost.currentWindow.setPulse({ x: r.x * d + 0.5, y: r.y * d, width: r.width * d, height: r.height * d,
          radii: [12 * d, 12 * d, 12 * d, 12 * d], border: parseFloat(getComputedStyle(document.getElementById('frame')).borderTopWidth) * d,
          colour: JSON.parse('[' + getComputedStyle(document.querySelector('.edge > i')).borderTopColor.replace(/[^\\d,]/g, '') + ']'),
          low: 0.55, periodMs: 1400, steps: 9, elapsedMs: 661, frozen: true });`);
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
  }
});

test("the count blinks in the real engine on the style sheet's rhythm, stepped by a timer", async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const w = await startAlerting(s, 'dark', 20);
  t.after(async () => {
    await w.stop();
    await s.stop();
  });
  await xs.waitFor(() => w.run("return document.getElementById('frame').classList.contains('state-alert')"), {
    what: 'the alert',
  });
  // The count's opacity as the engine computes it, every 20 ms for 3 s:
  // the times at which it changed and what it changed to.
  const changes = await w.run(`
    const count = document.getElementById('count');
    const out = [];
    let last = null;
    const end = performance.now() + 3000;
    while (performance.now() < end) {
      const o = getComputedStyle(count).opacity;
      if (o !== last) out.push([Math.round(performance.now()), o]);
      last = o;
      await new Promise((r) => setTimeout(r, 20));
    }
    return out;`);
  t.diagnostic(JSON.stringify(changes));
  assert.equal(
    await w.run("return document.getAnimations().filter((a) => a.animationName === 'count-blink').length"),
    0,
    'no animation of the blink runs',
  );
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
