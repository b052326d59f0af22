// SPDX-License-Identifier: MIT
// A desk of timers for the benches: the seeded store of `ids` widgets, and
// the same page in Chromium app windows, one per timer, its local storage
// seeded by a first page of the same (file) origin.
//
//   const ids = desk.ids(4);
//   const storage = desk.storage(ids, (i) => [1, 5, 15][i % 3]);  // timeframe per widget
//   const chromium = await desk.startChromium(s, storage, ids);  ... chromium.pid, await chromium.stop()
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const xs = require('../../tests/lib/xsession');
const { widgetIds } = require('../../tests/lib/webstorage');

const PAGES = path.join(xs.REPO, 'pages');

// The benches' desktop: room for 16 widgets of 176 x 224 in two rows, and
// as many Chromium windows in two rows below them.
const SCREEN = Object.freeze({ width: 2560, height: 1440 });
const place = (i) => ({ x: 20 + (i % 12) * 200, y: 40 + Math.floor(i / 12) * 260 });
const CHROMIUM_BELOW = 560;

// The store of a desk: each widget's record from `record(i, id)`, or its
// place and the timeframe `tf(i)`.
function storage(ids, tf, record) {
  const entries = { 'tkv.onboarded': '1', 'tkv.registry': ids, 'tkv.global': { sessionMode: 'midnight' } };
  ids.forEach((id, i) => {
    entries[`tkv.inst.${id}`] = record ? record(i, id) : { symbol: 'ES', timeframe: tf(i), ...place(i) };
  });
  return entries;
}

// What every Chromium of the benches runs with: no sandbox (the benches
// run as root), nothing fetched or synced, no first-run or keyring prompt.
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--password-store=basic',
];

// `extra` adds flags (a bench's own), `logs` collects the lines of the browser's standard error, the page
// console among them (--enable-logging).
async function startChromium(s, entries, ids, { logs = null, extra = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-chromium-'));
  const seed = path.join(dir, 'seed.html');
  const target = (id) => `file://${PAGES}/index.html?inst=${encodeURIComponent(id)}`;
  fs.writeFileSync(
    seed,
    `<!DOCTYPE html><script>
    const entries = ${JSON.stringify(Object.entries(entries).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]))};
    localStorage.clear();
    for (const [k, v] of entries) localStorage.setItem(k, v);
    location.replace(${JSON.stringify(target(ids[0]))});
  </script>`,
  );
  const args = (url, i) => [
    `--user-data-dir=${path.join(dir, 'profile')}`,
    ...CHROMIUM_FLAGS,
    // The close tone plays as in the program, without a click first.
    '--autoplay-policy=no-user-gesture-required',
    `--window-position=${place(i).x},${place(i).y + CHROMIUM_BELOW}`,
    '--window-size=176,224',
    ...(logs ? ['--enable-logging=stderr', '--v=0'] : []),
    ...extra,
    `--app=${url}`,
  ];
  const browser = spawn('chromium', args(`file://${seed}`, 0), {
    env: s.env,
    stdio: ['ignore', 'ignore', logs ? 'pipe' : 'ignore'],
  });
  if (logs) readline.createInterface({ input: browser.stderr }).on('line', (l) => logs.push(l));
  await xs.sleep(4000);
  // Further windows open in the running browser, which then owns them.
  ids.slice(1).forEach((id, i) => {
    spawn('chromium', args(target(id), i + 1), { env: s.env, stdio: 'ignore' });
  });
  await xs.sleep(3000);
  // A window opened in the running browser takes no --window-position: lay
  // them out below the program's, one place each.
  const shown = (xs.tryX(s, 'xdotool', 'search', '--onlyvisible', '--class', 'chromium') || '')
    .split('\n')
    .filter(Boolean)
    .filter((id) => xs.tryX(s, 'xdotool', 'getwindowname', id).trim() === 'Tickvane');
  shown.forEach((id, i) => {
    xs.tryX(s, 'xdotool', 'windowmove', id, String(place(i).x), String(place(i).y + CHROMIUM_BELOW));
  });
  return {
    pid: browser.pid,
    windows: shown.length,
    async stop() {
      browser.kill('SIGTERM');
      await xs.sleep(500);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Every widget's renders from its console lines ("tkv-render <instance>
// <epoch ms> <count>", the stored key tkv.debug.renders on), from `from` to
// `to` (epoch ms): for each instance, how many whole seconds of that span
// saw its count change, and which did not.
function renderSeconds(lines, ids, from, to) {
  const byInst = new Map(ids.map((id) => [id, []]));
  for (const l of lines) {
    const m = /tkv-render (\S+) (\d+) ([^"]*)/.exec(l);
    if (m && byInst.has(m[1])) byInst.get(m[1]).push([Number(m[2]), m[3].trim()]);
  }
  const first = Math.ceil(from / 1000);
  const last = Math.floor(to / 1000) - 1;
  const out = new Map();
  for (const [id, renders] of byInst) {
    renders.sort((a, b) => a[0] - b[0]);
    const changed = new Set();
    let prev = null;
    for (const [ms, count] of renders) {
      if (count !== prev) changed.add(Math.floor(ms / 1000));
      prev = count;
    }
    const missed = [];
    for (let sec = first; sec <= last; sec++) if (!changed.has(sec)) missed.push(sec);
    out.set(id, { seconds: last - first + 1, missed });
  }
  return out;
}

module.exports = { ids: widgetIds, storage, startChromium, renderSeconds, place, SCREEN, PAGES, CHROMIUM_FLAGS };
