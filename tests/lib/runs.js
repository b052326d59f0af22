// SPDX-License-Identifier: MIT
// Starts of the real program on a private desktop (see xsession.js), each
// with fresh data and config folders and a session bus of its own, and the
// few ways a test looks at them: stored records, pixels, window places.
//
//   const run = await runs.launch(s, { storage: { 'tkv.onboarded': '1' } });
//   await runs.waitForStored(run, { 'tkv.registry': Boolean }, 'the registry');
//   runs.clickIn(s, id, { x: 88, y: 120 });   // client coordinates
//   await run.stop();
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const xs = require('./xsession');
const ws = require('./webstorage');

// Start-up under a loaded machine can take a while; these are upper bounds.
const WINDOW_WAIT = { timeout: 45000 };
const STATE_WAIT = 20000;

function startBus(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not start')), 10000);
    bus.stdout.once('data', (d) => {
      clearTimeout(timer);
      resolve({ address: d.toString().trim(), stop: () => bus.kill('SIGTERM') });
    });
  });
}

// One start of the program with its own data, config and bus. `storage`
// seeds local storage; `prepare({data, config})` runs before the start;
// `exe` is another build's executable.
async function launch(s, { storage, prepare, env = {}, exe = xs.TICKVANE } = {}) {
  const root = fs.mkdtempSync(path.join(s.root, 'run-'));
  const data = path.join(root, 'data');
  const config = path.join(root, 'config');
  fs.mkdirSync(data);
  fs.mkdirSync(config);
  if (storage) ws.seed(data, storage);
  if (prepare) prepare({ data, config });
  const bus = await startBus(s.env);
  const extra = { ...env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const app = xs.startApp(s, exe, { bus: false, env: extra });
  return {
    app,
    data,
    config,
    busEnv: { ...s.env, ...extra },
    stored: () => ws.read(data),
    async stop() {
      await app.stop();
      bus.stop();
    },
  };
}

const parse = (text) => (text === undefined ? undefined : JSON.parse(text));

// Waits until the stored text of every key satisfies its check.
async function waitForStored(run, checks, what) {
  let last = {};
  try {
    return await xs.waitFor(
      () => {
        last = run.stored();
        return Object.entries(checks).every(([k, ok]) => ok(last[k])) ? last : null;
      },
      { timeout: STATE_WAIT, what },
    );
  } catch (e) {
    e.message += `; stored: ${JSON.stringify(last)}`;
    throw e;
  }
}

// The colour of one pixel of a window, [r, g, b].
function pixel(s, id, at) {
  const out = xs.tryX(s, 'import', '-silent', '-window', id, '-crop', `1x1+${at.x}+${at.y}`, 'txt:-');
  const m = out.match(/srgba?\((\d+),(\d+),(\d+)/);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// The pixels of a rectangle of a window, as raw RGB bytes (a Buffer).
function pixels(s, id, { x, y, width, height }) {
  return execFileSync(
    'import',
    ['-silent', '-window', id, '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'],
    {
      env: s.env,
      maxBuffer: 64 * 1024 * 1024,
    },
  );
}

function clickIn(s, id, at) {
  const c = xs.clientGeometry(s, id);
  xs.x(s, 'xdotool', 'mousemove', c.x + at.x, c.y + at.y, 'click', 1);
}

// Clicks at `at` in window `id` and waits until the window manager has
// given it the focus: keys go to it from then on.
async function focusByClick(s, id, at) {
  clickIn(s, id, at);
  await xs.waitFor(() => xs.tryX(s, 'xdotool', 'getactivewindow').trim() === String(id), {
    timeout: 5000,
    what: `window ${id} focused`,
  });
}

function topLeft(s, id) {
  const g = xs.frameGeometry(s, id);
  return { x: g.x, y: g.y };
}

// The executable copied into a folder of the user's own, removed after test
// `t`. A checkout under /tmp builds a program that is never started at login
// and says so in its windows, which moves what a test clicks there; tests of
// the windows themselves run this copy, the same program wherever the
// checkout lies.
function ownCopy(t, exe = xs.TICKVANE) {
  const cache = path.join(os.homedir(), '.cache', 'tickvane-test');
  fs.mkdirSync(cache, { recursive: true, mode: 0o700 });
  const folder = fs.mkdtempSync(path.join(cache, 'exe-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const copy = path.join(folder, path.basename(exe));
  fs.copyFileSync(exe, copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}

// Saves a picture of a window under `dir` (kept as a test artefact).
function screenshot(s, id, dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  xs.tryX(s, 'import', '-silent', '-window', id, path.join(dir, name));
}

module.exports = {
  WINDOW_WAIT,
  STATE_WAIT,
  startBus,
  launch,
  parse,
  waitForStored,
  pixel,
  pixels,
  clickIn,
  focusByClick,
  topLeft,
  ownCopy,
  screenshot,
};
