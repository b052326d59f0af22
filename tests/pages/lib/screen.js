// SPDX-License-Identifier: MIT
// Widgets of the real host side by side on one private desktop, and what the
// desktop shows of them, composited:
//
//   const w = await startWidget(s, { global: { theme: 'dark', formFactor: 'pill' }, x: 20, y: 20 });
//   await w.run('return TKV.INST');             // code in its page (test agent)
//   const shot = captureScreen(s);              // the whole screen, RGB
//   captureScreen(s, { x, y, width, height });  // a part of it, faster
//   const r = await w.lookRect();               // the showing look, screen pixels
//   differingPixels(shot, calm, w.window, r);  // pixels around the look that changed
//
// Each widget is a program of its own (test build with the agent), with its
// own data folder, so that each has its own theme and style.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const xs = require('../../lib/xsession');
const webstorage = require('../../lib/webstorage');
const { startControl } = require('../../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const CAPTURE = path.join(xs.BUILD, 'tests', 'pages', 'tkv-screen-capture');

// The look that shows, as the page's classes decide.
const LOOK_SCRIPT = `
  const b = document.body;
  const look = b.classList.contains('chip-mode') ? '.chip' : b.classList.contains('form-pill') ? '.pill'
    : b.classList.contains('form-bar') ? '.bar' : '.frame';
  const el = document.querySelector(look);
  const r = el.getBoundingClientRect();
  const cs = getComputedStyle(el);
  const radii = [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius]
    .map((v) => Math.min(parseFloat(v) || 0, r.width / 2, r.height / 2));
  return { x: r.x, y: r.y, width: r.width, height: r.height, radii, dpr: devicePixelRatio };`;

// Starts one program whose only widget is "main", with `global` and `inst`
// merged into its stored records and other `storage` entries, at physical
// position x, y. Stop each
// widget with stop() before the session.
async function startWidget(s, { global = {}, inst = {}, storage = {}, x = 20, y = 20, env = {} } = {}) {
  const data = fs.mkdtempSync(path.join(s.root, 'data-'));
  webstorage.seed(data, {
    'tkv.onboarded': '1',
    'tkv.registry': ['main'],
    'tkv.global': { sessionMode: 'midnight', ...global },
    'tkv.inst.main': { symbol: 'ES', timeframe: 5, x, y, ...inst },
    ...storage,
  });
  const ctl = await startControl();
  const app = xs.startApp(s, HOSTED, { env: { TKV_HARNESS_PORT: String(ctl.port), XDG_DATA_HOME: data, ...env } });
  const stop = async () => {
    await app.stop();
    await ctl.close();
  };
  const run = (code) => ctl.run('main', code);
  await xs.waitFor(async () => (await run('return TKV.INST').catch(() => null)) === 'main', {
    timeout: 30000,
    what: 'the widget page',
  });
  const window = await xs.waitFor(
    () => xs.tryX(s, 'xdotool', 'search', '--onlyvisible', '--pid', app.pid()).split('\n').filter(Boolean)[0],
    {
      timeout: 20000,
      what: 'the widget window',
    },
  );
  return {
    app,
    run,
    stop,
    window,
    geometry: () => xs.clientGeometry(s, window),
    // The showing look's border box on the screen, physical pixels, with
    // its corner radii (top-left, top-right, bottom-right, bottom-left).
    async lookRect() {
      const r = await run(LOOK_SCRIPT);
      const g = xs.clientGeometry(s, window);
      return {
        x: g.x + r.x * r.dpr,
        y: g.y + r.y * r.dpr,
        width: r.width * r.dpr,
        height: r.height * r.dpr,
        radii: r.radii.map((v) => v * r.dpr),
      };
    },
  };
}

// The screen as the compositor shows it, or the part of it within `area`
// ({x, y, width, height}, clipped to the screen): { x0, y0, width, height,
// rgb }, read by pixel() in screen coordinates.
function captureScreen(s, area = null) {
  const args = area ? [area.x, area.y, area.width, area.height].map((v) => String(Math.max(0, Math.round(v)))) : [];
  const ppm = execFileSync(CAPTURE, args, { env: s.env, maxBuffer: 1 << 26 });
  const header = /^P6\n(\d+) (\d+)\n255\n/.exec(ppm.toString('latin1', 0, 32));
  return {
    x0: area ? Number(args[0]) : 0,
    y0: area ? Number(args[1]) : 0,
    width: Number(header[1]),
    height: Number(header[2]),
    rgb: ppm.subarray(header[0].length),
  };
}

function pixel(shot, x, y) {
  const i = ((y - shot.y0) * shot.width + (x - shot.x0)) * 3;
  return [shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]];
}

// Pixels of window `g` (client geometry) outside `rect` (the look's border
// box; all in screen pixels) whose colour differs by more than `levels` in
// some channel between two captures; with `darker`, only those that are
// darker in `a` (a shadow painted over itself again). With `at` ({dx, dy})
// each pixel of `a` is compared with the one that far from it in `b`: the
// same place in another window of the same size.
function differingPixels(a, b, g, rect, { levels = 40, darker = false, at = { dx: 0, dy: 0 } } = {}) {
  let count = 0;
  for (let y = g.y; y < g.y + g.height; y++) {
    for (let x = g.x; x < g.x + g.width; x++) {
      const inside =
        x >= Math.floor(rect.x) &&
        x < Math.ceil(rect.x + rect.width) &&
        y >= Math.floor(rect.y) &&
        y < Math.ceil(rect.y + rect.height);
      if (inside) continue;
      const p = pixel(a, x, y);
      const q = pixel(b, x + at.dx, y + at.dy);
      if (p.some((v, i) => (darker ? q[i] - v : Math.abs(v - q[i])) > levels)) count++;
    }
  }
  return count;
}

// Saves the window's part of a capture as PNG under test-artifacts/pages/.
function saveWindow(s, shot, g, name) {
  const dir = path.join(xs.REPO, 'test-artifacts', 'pages');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(
    'convert',
    [
      '-size',
      `${shot.width}x${shot.height}`,
      '-depth',
      '8',
      'rgb:-',
      '-crop',
      `${g.width}x${g.height}+${g.x - shot.x0}+${g.y - shot.y0}`,
      '+repage',
      path.join(dir, `${name}.png`),
    ],
    {
      input: shot.rgb,
      env: s.env,
    },
  );
}

// Whether the centre of pixel x, y lies within `rect`'s rounded shape, or
// within `margin` pixels of it.
function withinShape(rect, x, y, margin = 0.5) {
  const px = x + 0.5;
  const py = y + 0.5;
  if (
    px < rect.x - margin ||
    py < rect.y - margin ||
    px > rect.x + rect.width + margin ||
    py > rect.y + rect.height + margin
  )
    return false;
  const [tl, tr, br, bl] = rect.radii || [0, 0, 0, 0];
  const corners = [
    [tl, rect.x + tl, rect.y + tl, px < rect.x + tl && py < rect.y + tl],
    [tr, rect.x + rect.width - tr, rect.y + tr, px > rect.x + rect.width - tr && py < rect.y + tr],
    [
      br,
      rect.x + rect.width - br,
      rect.y + rect.height - br,
      px > rect.x + rect.width - br && py > rect.y + rect.height - br,
    ],
    [bl, rect.x + bl, rect.y + rect.height - bl, px < rect.x + bl && py > rect.y + rect.height - bl],
  ];
  return corners.every(([r, cx, cy, inCorner]) => !inCorner || Math.hypot(px - cx, py - cy) <= r + margin);
}

module.exports = { HOSTED, startWidget, captureScreen, pixel, differingPixels, saveWindow, withinShape };
