// SPDX-License-Identifier: MIT
// A widget started at any second of its candle shows the same shadow around
// its look as a calm widget beside it, in the real host as the compositor
// shows it. The web engine here blends a repaint of the transparent window
// over its last frame, so a repaint that reaches the shadow paints it twice
// (a tile that changed its height at the alert and at the close did so).
// Each theme gets a calm widget (a 60-minute candle half-way through, no
// alert, no close) and 1-minute widgets started on clocks skewed to put
// them at chosen seconds of their candle: right at the close, a few seconds
// before it, just after it, in the calm part and in the alert. Each one's
// window margin (outside the look) is compared with its calm neighbour's
// once a second over its first minute, through its close, and must match
// from its first second on (a start-up fade of the shadow from the system
// palette's to the theme's left a dark widget's doubled for 10 to 15 s; a
// widget whose scripts ran before its style sheet had loaded, now and then
// under load, drew its own alert border and doubled its shadow with that
// border's fade at the close); then light widgets switched to the dark
// theme match the calm dark one.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const screen = require('./lib/screen');

// Seconds left in the 1-minute candle at the widget's start.
const STARTS = [0.3, 1.5, 4, 8, 59.5, 45, 29.8, 15];
const THEMES = ['dark', 'light'];
const PITCH = { x: 210, y: 250 };
const SECONDS = 61;

// The corrected clock `left` seconds before the next UTC minute (or, with
// `unit` 3600, before the next hour), as a stored clock offset.
function offsetBefore(left, unit = 60) {
  const now = Date.now();
  const span = unit * 1000;
  return String(Math.ceil(now / span) * span - Math.round(left * 1000) - now);
}

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('a widget started at any second of its candle keeps a calm widget’s margin', async (t) => {
  // Each widget is a program of its own, whose window shows centred on the
  // screen before its page puts it in its place: the centre lies below the
  // rows, clear of every margin watched.
  const rowsEnd = 20 + PITCH.y * THEMES.length;
  const s = await xs.startSession({ width: PITCH.x * (STARTS.length + 1) + 40, height: 2 * rowsEnd + 224 + 40 });
  const widgets = [];
  t.after(async () => {
    for (const w of widgets) await w.stop();
    await s.stop();
  });
  const start = async (theme, row, col, extra) => {
    const w = await screen.startWidget(s, {
      global: { theme, sessionMode: 'midnight', marketZone: 'UTC', ...extra.global },
      inst: extra.inst,
      storage: { 'tkv.clockOffset': extra.offset },
      x: 20 + col * PITCH.x,
      y: 20 + row * PITCH.y,
    });
    widgets.push(w);
    w.theme = theme;
    w.g = w.geometry();
    w.rect = await w.lookRect();
    w.height = w.rect.height;
    return w;
  };
  const calm = {};
  for (const [row, theme] of THEMES.entries()) {
    calm[theme] = await start(theme, row, 0, { inst: { timeframe: 60 }, offset: offsetBefore(1800, 3600) });
  }
  await xs.nothingHappens(2000, 'a change of the calm widgets before the others start');

  // Once a second, every started widget's margin against its calm one's.
  const started = [];
  let sampling = true;
  let worst = null;
  const sampler = (async () => {
    while (sampling) {
      const t0 = Date.now();
      const shot = screen.captureScreen(s);
      for (const w of started) {
        const second = Math.floor((t0 - w.startedAt) / 1000);
        if (second >= SECONDS || w.counts[second] !== undefined) continue;
        const c = calm[w.theme];
        // Outside the calm look, as it lies in this window.
        const rect = { ...c.rect, x: c.rect.x - c.g.x + w.g.x, y: c.rect.y - c.g.y + w.g.y };
        const n = screen.differingPixels(shot, shot, w.g, rect, { at: { dx: c.g.x - w.g.x, dy: c.g.y - w.g.y } });
        w.counts[second] = n;
        if (n > 0 && (!worst || n > worst.n)) worst = { n, shot };
      }
      if (started.length === STARTS.length * THEMES.length && started.every((w) => w.counts.length >= SECONDS)) break;
      await xs.sleep(Math.max(0, 250 - (Date.now() - t0)));
    }
  })();
  try {
    for (const left of STARTS) {
      for (const [row, theme] of THEMES.entries()) {
        const startedAt = Date.now();
        const w = await start(theme, row, 1 + STARTS.indexOf(left), {
          inst: { timeframe: 1 },
          offset: offsetBefore(left),
        });
        w.left = left;
        w.startedAt = startedAt;
        w.counts = [];
        w.shown = await w.run('return TKV.compute().remaining');
        started.push(w);
      }
    }
    await xs.waitFor(() => started.every((w) => w.counts.length >= SECONDS), {
      timeout: 120000,
      interval: 500,
      what: 'a minute of every widget',
    });
  } finally {
    sampling = false;
    await sampler;
  }

  for (const w of widgets) {
    const c = calm[w.theme];
    assert.deepEqual([w.g.width, w.g.height], [c.g.width, c.g.height], 'the windows are of one size');
    for (const o of widgets) assert.ok(o === w || !overlaps(o.g, w.g), 'the windows lie apart');
  }
  const rows = started.map((w) => {
    const bad = w.counts.map((n, i) => [i, n]).filter(([, n]) => n > 0);
    const seconds = bad.length ? bad.map(([i, n]) => `${i}:${n}`).join(' ') : '-';
    const max = Math.max(0, ...w.counts.filter((n) => n !== undefined));
    return `${w.theme.padEnd(6)}${w.left.toFixed(1).padStart(6)} s (shown ${w.shown.toFixed(1).padStart(4)})${String(max).padStart(7)}  ${seconds}`;
  });
  const table = `theme  start left        most  second:pixels differing\n${rows.join('\n')}`;
  console.log(table);
  if (worst) started.forEach((w) => screen.saveWindow(s, worst.shot, w.g, `start-margin-${w.theme}-${w.left}`));
  await t.test('from its first second on, through its close', () => {
    assert.ok(
      started.every((w) => w.counts.every((n) => n === 0)),
      `window margins that differ from a calm widget's:\n${table}`,
    );
  });

  // The user picks the dark theme in a light widget: its margin is the calm
  // dark widget's from the switch on (a fading shadow left it doubled).
  await t.test('a light widget switched to dark', async () => {
    const switched = started.filter((w) => w.theme === 'light').slice(0, 3);
    for (const w of switched) {
      await w.run("TKVStore.saveGlobal({ ...TKVStore.loadGlobal(), theme: 'dark' }); TKV.refresh(); return 1");
    }
    const c = calm.dark;
    const counts = [];
    for (let i = 0; i < 5; i++) {
      await xs.sleep(1000);
      const shot = screen.captureScreen(s);
      for (const w of switched) {
        const rect = { ...c.rect, x: c.rect.x - c.g.x + w.g.x, y: c.rect.y - c.g.y + w.g.y };
        counts.push(screen.differingPixels(shot, shot, w.g, rect, { at: { dx: c.g.x - w.g.x, dy: c.g.y - w.g.y } }));
      }
    }
    assert.deepEqual(
      counts.filter((n) => n > 0),
      [],
      'margin pixels differing from the calm dark widget’s, each second after the switch',
    );
  });
});
