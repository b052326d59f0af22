// SPDX-License-Identifier: MIT
// A private desktop for black-box tests of the real executable: Xvfb with
// openbox and xcompmgr, private HOME and XDG folders, and the program under
// its own D-Bus session bus.
//
//   const xs = require('../lib/xsession');
//   const s = await xs.startSession({ scale: 1 });     // Xvfb + openbox + xcompmgr
//   const app = xs.startApp(s, xs.TICKVANE, { env: {...} }); // dbus-run-session -- exe
//   await app.waitForLine(/some console text/);        // page console: stdout or stderr
//   const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
//   const g = xs.frameGeometry(s, ids[0]);             // {x, y, width, height, mapped}
//   xs.x(s, 'xdotool', 'mousemove', 10, 10);           // any X tool on that display
//   const code = await app.stop();                     // SIGTERM, then the exit status
//   await s.stop();
//
// Tests wait for the event that shows the outcome: a window mapped
// (waitForWindows), a console line (waitForLine), a widget's first frame
// (waitForPage, with 'tkv.debug.startup' seeded as '1'), an exit
// (exitWithin), or any condition polled (waitFor). The one wait for no
// event is nothingHappens(ms, what): the time something that must not
// happen is given to happen, before the checks that say it did not.
//
// The build folder is taken from TKV_BUILD_DIR (ctest sets it), else build/.
'use strict';

const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { privateHome } = require('./private_home');
const { startPulse } = require('./pulse');
const readline = require('node:readline');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = process.env.TKV_BUILD_DIR || path.join(REPO, 'build');
const TICKVANE = path.join(BUILD, 'host', 'tickvane');
const HARNESS = path.join(BUILD, 'tests', 'host', 'tickvane-harness');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts an X server that writes its display number on standard output.
async function startServer(procs, program, args, env) {
  const server = spawn(program, ['-displayfd', '1', ...args], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  procs.push(server);
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${program} did not start`)), 10000);
    server.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + out.trim());
      }
    });
    server.on('exit', () => reject(new Error(`${program} exited`)));
  });
}

// `resizable`: the session runs in Xephyr (inside Xvfb), whose screen RandR
// can make smaller or larger while programs run (resize(session, w, h));
// Xvfb's own screen keeps its size. `sound`: the session has a private
// PulseAudio server with a null sink (in its env as PULSE_SERVER), as a
// desktop has, so that what plays sound costs what it would there.
async function startSession({ scale = 1, width = 1280, height = 800, resizable = false, sound = false } = {}) {
  const home = privateHome('tkv-x-');
  const { root, dirs } = home;
  const procs = [];
  let display = await startServer(
    procs,
    'Xvfb',
    ['-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'],
    process.env,
  );
  if (resizable) {
    display = await startServer(
      procs,
      'Xephyr',
      ['-screen', `${width}x${height}`, '-resizeable', '-nolisten', 'tcp', '-noreset'],
      { ...process.env, DISPLAY: display },
    );
  }
  const env = {
    ...home.env,
    DISPLAY: display,
    GDK_SCALE: String(scale),
  };
  const session = { root, dirs, display, env, procs, scale };
  const ob = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  procs.push(ob);
  // openbox is ready when it owns the EWMH check window.
  for (let i = 0; i < 100; i++) {
    const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' });
    if (r.stdout && r.stdout.includes('window id')) break;
    await sleep(50);
  }
  procs.push(spawn('xcompmgr', [], { env, stdio: 'ignore' }));
  const pulse = sound ? await startPulse(root, { sink: 'tkvsession' }) : null;
  if (pulse) env.PULSE_SERVER = pulse.server;
  await sleep(200);
  session.stop = async () => {
    if (pulse) await pulse.stop();
    for (const p of procs.reverse()) {
      if (p.exitCode === null) p.kill('SIGTERM');
    }
    await sleep(100);
    fs.rmSync(root, { recursive: true, force: true });
  };
  return session;
}

// Sets the screen of a resizable session to one of Xephyr's sizes
// (1024x768, 1280x800, 1600x1200, ...).
function resize(session, width, height) {
  x(session, 'xrandr', '-s', `${width}x${height}`);
}

// Starts `exe` under a private session bus with the session's environment.
function startApp(session, exe, { env = {}, args = [], bus = true } = {}) {
  const cmd = bus ? 'dbus-run-session' : exe;
  const argv = bus ? ['--', exe, ...args] : args;
  const proc = spawn(cmd, argv, { env: { ...session.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  // Lines of standard output and standard error together, in arrival order
  // (WebKit writes the page console to standard error).
  const lines = [];
  const waiters = [];
  let stderr = '';
  const onLine = (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.re.test(line)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  };
  readline.createInterface({ input: proc.stdout, crlfDelay: Infinity }).on('line', onLine);
  readline.createInterface({ input: proc.stderr, crlfDelay: Infinity }).on('line', onLine);
  proc.stderr.on('data', (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve(code === null ? signal : code)));
  return {
    proc,
    lines,
    exited,
    get stderr() {
      return stderr;
    },
    waitForLine(re, timeout = 15000) {
      const hit = lines.find((l) => re.test(l));
      if (hit) return Promise.resolve(hit);
      return new Promise((resolve, reject) => {
        const w = { re, resolve };
        waiters.push(w);
        setTimeout(() => {
          const i = waiters.indexOf(w);
          if (i >= 0) {
            waiters.splice(i, 1);
            reject(new Error(`no line matching ${re} within ${timeout} ms; output:\n${lines.join('\n')}`));
          }
        }, timeout);
      });
    },
    // A widget page's first frame drawn after its first render, as the
    // start-up trace says it: the store must hold 'tkv.debug.startup' = '1'.
    waitForPage(label, timeout = 30000) {
      // Labels are letters, digits, '-' and '_': nothing to escape.
      return this.waitForLine(new RegExp(`tkv-startup \\{"inst":"${label}"`), timeout);
    },
    // The program's own process id (under dbus-run-session it is a child).
    pid() {
      if (!bus) return proc.pid;
      const r = spawnSync('pgrep', ['-P', String(proc.pid), '-f', path.basename(exe)], { encoding: 'utf8' });
      const pid = Number((r.stdout || '').trim().split('\n')[0]);
      return pid || null;
    },
    // Signals the program itself (dbus-run-session then ends with it) and
    // resolves with the exit status.
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) {
        const pid = this.pid();
        if (pid) process.kill(pid, signal);
        else proc.kill(signal);
      }
      return exited;
    },
  };
}

function x(session, tool, ...args) {
  return execFileSync(tool, args.map(String), {
    env: session.env,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

// Presses button 1 at (x, y) of the screen, moves the pointer by (dx, dy)
// in five steps and lets go, as a hand does: the window manager and the
// toolkit read a drag from motion events apart in time, so the steps are
// paced (input, not a wait for an outcome).
async function drag(session, fromX, fromY, dx, dy) {
  x(session, 'xdotool', 'mousemove', fromX, fromY, 'mousedown', 1);
  await sleep(150);
  for (let i = 1; i <= 5; i++) {
    x(session, 'xdotool', 'mousemove', fromX + (dx * i) / 5, fromY + (dy * i) / 5);
    await sleep(60);
  }
  x(session, 'xdotool', 'mouseup', 1);
}

function tryX(session, tool, ...args) {
  const r = spawnSync(tool, args.map(String), { env: session.env, encoding: 'utf8' });
  return r.status === 0 ? r.stdout : '';
}

// Client windows of ours (WM_CLASS tickvane) whose title matches `name`.
// The toolkit's popups (a tooltip over a button the pointer rests on) carry
// the class and the program's name as their title too; being override
// redirect, they are no window of the program's and are left out.
function findWindows(session, { name, onlyVisible = true } = {}) {
  const args = ['search'];
  if (onlyVisible) args.push('--onlyvisible');
  args.push('--class', 'tickvane');
  const ids = tryX(session, 'xdotool', ...args)
    .split('\n')
    .filter(Boolean)
    .filter((id) => !/Override Redirect State:\s+yes/.test(tryX(session, 'xwininfo', '-id', id)));
  if (name === undefined) return ids;
  return ids.filter((id) => tryX(session, 'xdotool', 'getwindowname', id).trim() === name);
}

async function waitForWindows(session, { name, count = 1, onlyVisible = true, timeout = 15000 } = {}) {
  const end = Date.now() + timeout;
  let ids = [];
  while (Date.now() < end) {
    ids = findWindows(session, { name, onlyVisible });
    if (ids.length === count) return ids;
    await sleep(100);
  }
  throw new Error(`expected ${count} window(s) named ${name}, found ${ids.length}`);
}

function parseXwininfo(text) {
  const num = (re) => Number((text.match(re) || [])[1]);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/),
    height: num(/Height:\s+(\d+)/),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

// The outer frame of a client window: its top-level ancestor below the root
// (the window manager's frame), as the user sees it. The window manager may
// destroy a frame while this walks up to it (a window being unmapped or
// reparented): the walk then starts again from the client, which must exist.
function frameGeometry(session, id) {
  for (let attempt = 1; ; attempt++) {
    try {
      let current = id;
      for (let i = 0; i < 8; i++) {
        const tree = x(session, 'xwininfo', '-tree', '-id', current);
        const root = (tree.match(/Root window id: (0x[0-9a-f]+)/) || [])[1];
        const parent = (tree.match(/Parent window id: (0x[0-9a-f]+)/) || [])[1];
        if (!parent || parent === root) break;
        current = parent;
      }
      return parseXwininfo(x(session, 'xwininfo', '-id', current));
    } catch (e) {
      if (attempt >= 3 || !/Bad ?(Window|Drawable)/.test(String(e.stderr))) throw e;
    }
  }
}

function clientGeometry(session, id) {
  return parseXwininfo(x(session, 'xwininfo', '-id', id));
}

function netWmState(session, id) {
  return tryX(session, 'xprop', '-id', id, '_NET_WM_STATE');
}

// Process ids whose environment carries this session's private HOME: the
// program and the web processes it started (which may outlive a killed host).
function sessionProcesses(session) {
  const needle = Buffer.from(`HOME=${session.dirs.home}\0`);
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`).includes(needle)) pids.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return pids;
}

// The command line of process `pid`, its arguments ended by NULs; empty when
// it has gone or is not ours to read.
function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
}

// Whether `pid` is one of the web engine's page processes.
const isWebProcess = (pid) => /WebKitWebProcess/.test(commandLine(pid));

// The exit status of `app` once it has ended, or 'still running' when it
// has not within `ms`.
function exitWithin(app, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve('still running'), ms);
  });
  return Promise.race([app.exited, late]).finally(() => clearTimeout(timer));
}

// Gives `what`, something that must not happen (a move, a window, an event,
// a request), `ms` to happen anyway; the checks after it then say it did
// not. The only wait of a display test that is not for an event.
async function nothingHappens(ms, what) {
  if (typeof what !== 'string' || what === '') throw new Error('nothingHappens: say what must not happen');
  await sleep(ms);
}

async function waitFor(predicate, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await predicate();
    if (last) return last;
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}`);
}

module.exports = {
  REPO,
  BUILD,
  TICKVANE,
  HARNESS,
  sleep,
  startSession,
  resize,
  startApp,
  x,
  drag,
  tryX,
  findWindows,
  waitForWindows,
  frameGeometry,
  clientGeometry,
  netWmState,
  waitFor,
  exitWithin,
  nothingHappens,
  sessionProcesses,
  commandLine,
  isWebProcess,
};
