// SPDX-License-Identifier: MIT
// A private GNOME Wayland desktop for black-box tests: GNOME Shell headless
// on a virtual monitor with Xwayland, private HOME and XDG folders, a
// private system bus of its own (the Shell asks it for logind and others
// and goes on without them), on the session bus the test runs in (ctest
// starts it under dbus-run-session). The program's Shell extension is
// installed for this user and turned on, serving the executable the test
// runs (as an install names its own); the Shell runs in unsafe mode so that
// the test can read and move windows through Eval.
//
//   const g = await gnome.start({ width: 1280, height: 800, executable: exe });
//   spawn(exe, args, { env: g.env })      // DISPLAY is Xwayland's, WAYLAND_DISPLAY the Shell's
//   const value = await g.eval('global.display.list_all_windows().length');
//   await g.stop();
//
// With TKV_DESKTOP=trixie it is Debian 13's GNOME Shell (48) from the test
// tree (tests/lib/trixie.js), on a session bus of the tree's own: env then
// carries that bus's address.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { privateHome } = require('./private_home');
const readline = require('node:readline');
const trixie = require('./trixie');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SHELL = '/usr/bin/gnome-shell';
const EXTENSION = 'tickvane-windows@tickvane.com';
const EXTENSION_DIR = path.join(__dirname, '..', '..', 'resources', 'gnome-shell', EXTENSION);
const available = () => (trixie.wanted() ? trixie.available() : fs.existsSync(SHELL));

// The major version of the GNOME Shell that start() runs, from its package.
function shellMajor() {
  const admin = path.join(trixie.wanted() ? trixie.tree() : '/', 'var', 'lib', 'dpkg');
  const r = spawnSync('dpkg-query', [`--admindir=${admin}`, '-W', '-f', '${Version}', 'gnome-shell'], {
    encoding: 'utf8',
  });
  return Number((r.stdout.match(/^(?:\d+:)?(\d+)/) || [])[1]);
}

// Whether an extension shipped with the program says it runs on Shell `major`.
function extensionFor(major) {
  const base = path.join(__dirname, '..', '..', 'resources', 'gnome-shell');
  return fs
    .readdirSync(base, { recursive: true })
    .filter((f) => path.basename(f) === 'metadata.json')
    .some((f) =>
      (JSON.parse(fs.readFileSync(path.join(base, f), 'utf8'))['shell-version'] || []).includes(String(major)),
    );
}

// The extension in `dataDir`, serving `executable`: what the install writes
// into metadata.json for the program installed beside it.
function installExtension(dataDir, executable) {
  const dir = path.join(dataDir, 'gnome-shell', 'extensions', EXTENSION);
  fs.cpSync(EXTENSION_DIR, dir, { recursive: true });
  const metadata = JSON.parse(fs.readFileSync(path.join(dir, 'metadata.json'), 'utf8'));
  fs.writeFileSync(path.join(dir, 'metadata.json'), JSON.stringify({ ...metadata, 'tickvane-executable': executable }));
}

// Whether the extension serves its window list on the session bus of
// `env` (its name has an owner).
function extensionServing(env) {
  return spawnSync(
    'gdbus',
    [
      'call',
      '--session',
      '-d',
      'org.freedesktop.DBus',
      '-o',
      '/org/freedesktop/DBus',
      '-m',
      'org.freedesktop.DBus.NameHasOwner',
      'com.tickvane.desktop.ShellWindows',
    ],
    { env, encoding: 'utf8' },
  ).stdout.includes('true');
}

// `scale`: the monitor's scale, set as the display settings set it once the
// Shell runs; width and height are its pixels (the Shell lays monitors out
// in pixels, so windows' frames and Xwayland's agree at any scale).
// `root`: the Shell runs from this copy of the Debian 13 tree (trixie.copy()).
async function start({ width = 1280, height = 800, extension = true, executable = '', scale = 1, root: tree } = {}) {
  const home = privateHome('tkv-gnome-');
  const { root, dirs } = home;
  const inTree = trixie.wanted();
  if (extension) installExtension(dirs.data, executable);
  const procs = [];
  const systemBus = path.join(root, 'system_bus');
  procs.push(spawn('dbus-daemon', ['--session', `--address=unix:path=${systemBus}`, '--nofork'], { stdio: 'ignore' }));
  const bus = inTree ? await trixie.sessionBus(root) : null;
  const socket = 'wl-tkv';
  const base = {
    ...home.env,
    DBUS_SESSION_BUS_ADDRESS: bus ? bus.address : process.env.DBUS_SESSION_BUS_ADDRESS,
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${systemBus}`,
  };
  for (let i = 0; i < 50 && !fs.existsSync(systemBus); i++) await sleep(50);
  const argv = [
    SHELL,
    '--headless',
    '--wayland',
    '--unsafe-mode',
    '--virtual-monitor',
    `${width}x${height}`,
    `--wayland-display=${socket}`,
  ];
  const options = { env: base, stdio: ['ignore', 'pipe', 'pipe'] };
  const shell = inTree ? trixie.spawn(argv, { ...options, root: tree }) : spawn(argv[0], argv.slice(1), options);
  procs.push(shell);
  const lines = [];
  for (const stream of [shell.stdout, shell.stderr]) {
    readline.createInterface({ input: stream, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
  }
  const call = (...args) =>
    spawnSync('gdbus', ['call', '--session', '-d', 'org.gnome.Shell', '-o', '/org/gnome/Shell', '-m', ...args], {
      env: base,
      encoding: 'utf8',
    });
  for (let i = 0; i < 200; i++) {
    if (call('org.freedesktop.DBus.Properties.Get', 'org.gnome.Shell', 'ShellVersion').status === 0) break;
    if (shell.exitCode !== null) break;
    await sleep(100);
  }
  const display = (lines.join('\n').match(/Using public X11 display (:\d+)/) || [])[1];
  const auth = fs.readdirSync(dirs.runtime).find((f) => f.startsWith('.mutter-Xwaylandauth.'));
  if (!display || !auth) {
    for (const p of procs) p.kill('SIGKILL');
    if (bus) await bus.stop();
    throw new Error(`GNOME Shell did not start:\n${lines.join('\n')}`);
  }
  const env = { ...base, DISPLAY: display, XAUTHORITY: path.join(dirs.runtime, auth), WAYLAND_DISPLAY: socket };
  // Evaluates `code` in the Shell; its JSON value.
  const evaluate = (code) => {
    const r = call('org.gnome.Shell.Eval', code);
    const m = r.stdout.trim().match(/^\((true|false), '(.*)'\)$/s);
    if (!m || m[1] !== 'true') throw new Error(`Eval failed: ${r.stdout}${r.stderr}`);
    return m[2] === '' ? undefined : JSON.parse(m[2].replace(/\\'/g, "'").replace(/\\\\/g, '\\'));
  };
  // It opens the overview, which hides the windows, when it has started up
  // (GNOME Shell 48 a moment after it is on the bus): closed after that.
  const startedUp = () => {
    try {
      return evaluate('Main.layoutManager._startingUp') === false;
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 100 && !startedUp(); i++) await sleep(100);
  for (let i = 0; i < 50; i++) {
    call('org.freedesktop.DBus.Properties.Set', 'org.gnome.Shell', 'OverviewActive', '<false>');
    if (call('org.freedesktop.DBus.Properties.Get', 'org.gnome.Shell', 'OverviewActive').stdout.includes('false'))
      break;
    await sleep(100);
  }
  if (scale !== 1) {
    const r = spawnSync('/usr/bin/python3', [path.join(__dirname, 'mutter_scale.py'), String(scale)], {
      env: base,
      encoding: 'utf8',
    });
    if (r.stdout.trim() !== 'ok') throw new Error(`the monitor's scale was not set: ${r.stderr}`);
  }
  if (extension) {
    // The Shell may take the first request before its extensions are loaded
    // and then forget it: asked again until the extension is on the bus.
    const owned = () => extensionServing(base);
    for (let i = 0; !owned(); i++) {
      if (i === 50) {
        const info = call('org.gnome.Shell.Extensions.GetExtensionInfo', EXTENSION);
        for (const p of procs) p.kill('SIGKILL');
        if (bus) await bus.stop();
        throw new Error(`the extension is not on the bus: ${info.stdout}${info.stderr}`);
      }
      if (i % 10 === 0) call('org.gnome.Shell.Extensions.EnableExtension', EXTENSION);
      await sleep(200);
    }
  }
  return {
    root,
    dirs,
    env,
    lines,
    // Evaluates `code` in the Shell; resolves with its JSON value.
    async eval(code) {
      return evaluate(code);
    },
    async stop() {
      for (const p of procs.reverse()) if (p.exitCode === null) p.kill('SIGTERM');
      await sleep(300);
      for (const p of procs) if (p.exitCode === null) p.kill('SIGKILL');
      if (bus) await bus.stop();
      // Helpers the desktop started may still be writing there a moment longer.
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

module.exports = { available, start, shellMajor, extensionFor, extensionServing, EXTENSION };
