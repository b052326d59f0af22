// SPDX-License-Identifier: MIT
// A private Plasma Wayland desktop for black-box tests: KWin on a virtual
// output with Xwayland, private HOME and XDG folders, on the session bus the
// test runs in (ctest starts it under dbus-run-session).
//
//   const k = await kwin.start({ width: 1280, height: 800 });
//   spawn(exe, args, { env: k.env })          // DISPLAY is Xwayland's, WAYLAND_DISPLAY KWin's
//   const out = await k.script('print(JSON.stringify(...))');  // a KWin script; what it printed
//   await k.stop();
//
// The installed kwin_wayland carries a file capability that a root sandbox
// may refuse to execute: a copy without it runs. KWin 6 loads its own
// platform plugin only when its executable's name ends in kwin_wayland, so
// the copy keeps that name.
//
// With TKV_DESKTOP=trixie it is Debian 13's KWin (6.3) from the test tree
// (tests/lib/trixie.js), on a session bus of the tree's own: env then
// carries that bus's address.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { privateHome } = require('./private_home');
const readline = require('node:readline');
const trixie = require('./trixie');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const KWIN = '/usr/bin/kwin_wayland';
const available = () => (trixie.wanted() ? trixie.available() : fs.existsSync(KWIN));

// `scale` (Debian 13's KWin only): the output's scale factor, set as the
// display settings set it (kscreen-doctor); width and height stay the
// logical size.
async function start({ width = 1280, height = 800, scale = 1 } = {}) {
  const home = privateHome('tkv-kwin-');
  const { root, dirs } = home;
  const inTree = trixie.wanted();
  const bus = inTree ? await trixie.sessionBus(root) : null;
  const base = {
    ...home.env,
    DBUS_SESSION_BUS_ADDRESS: bus ? bus.address : process.env.DBUS_SESSION_BUS_ADDRESS,
  };
  const exe = path.join(root, 'kwin_wayland');
  fs.copyFileSync(inTree ? path.join(trixie.tree(), KWIN) : KWIN, exe);
  fs.chmodSync(exe, 0o755);
  // KWin starts this as its session's program: it tells us the displays.
  const envFile = path.join(root, 'env');
  const reporter = path.join(root, 'report-env');
  // It holds none of KWin's output open.
  fs.writeFileSync(
    reporter,
    `#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nenv > ${envFile}.tmp && mv ${envFile}.tmp ${envFile}\n` +
      // KWin detaches it from itself: it ends when stop() removes the folder.
      `while [ -d ${root} ]; do sleep 0.5; done\n`,
    { mode: 0o755 },
  );
  const socket = 'wl-tkv';
  const argv = [
    exe,
    '--virtual',
    '--xwayland',
    '--socket',
    socket,
    '--width',
    String(width * scale),
    '--height',
    String(height * scale),
    reporter,
  ];
  const options = { env: base, stdio: ['ignore', 'pipe', 'pipe'] };
  const proc = inTree ? trixie.spawn(argv, options) : spawn(argv[0], argv.slice(1), options);
  const lines = [];
  for (const stream of [proc.stdout, proc.stderr]) {
    readline.createInterface({ input: stream, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
  }
  const exited = new Promise((r) => proc.on('exit', r));
  for (let i = 0; i < 300 && !fs.existsSync(envFile); i++) {
    if (proc.exitCode !== null) break;
    await sleep(100);
  }
  if (!fs.existsSync(envFile)) {
    proc.kill('SIGKILL');
    if (bus) await bus.stop();
    throw new Error(`KWin did not start:\n${lines.join('\n')}`);
  }
  const got = Object.fromEntries(
    fs
      .readFileSync(envFile, 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
  const env = { ...base, DISPLAY: got.DISPLAY, WAYLAND_DISPLAY: got.WAYLAND_DISPLAY || socket };
  if (got.XAUTHORITY) env.XAUTHORITY = got.XAUTHORITY;
  if (scale !== 1) {
    if (!inTree) throw new Error('a scaled output needs the Debian 13 tree');
    const doctor = trixie.spawn(['kscreen-doctor', `output.Virtual-0.scale.${scale}`], {
      env: { ...env, QT_QPA_PLATFORM: 'wayland' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let err = '';
    doctor.stderr.on('data', (d) => (err += d));
    const code = await new Promise((r) => doctor.on('exit', r));
    if (code !== 0) throw new Error(`kscreen-doctor failed (${code}): ${err}`);
  }
  let scripts = 0;
  const gdbus = (...args) =>
    spawnSync('gdbus', ['call', '--session', '-d', 'org.kde.KWin', ...args], { env, encoding: 'utf8' });
  return {
    root,
    dirs,
    env,
    lines,
    // Runs `source` as a KWin script; resolves with what it printed (KWin
    // writes a script's print() to its output as "js: ...").
    async script(source, { wait = 300 } = {}) {
      const name = `tkv-test-${++scripts}`;
      const file = path.join(root, `${name}.js`);
      fs.writeFileSync(file, `print('${name} begin');\n${source}\nprint('${name} end');\n`);
      const loaded = gdbus('-o', '/Scripting', '-m', 'org.kde.kwin.Scripting.loadScript', file, name);
      const id = Number((loaded.stdout.match(/\((-?\d+),\)/) || [])[1]);
      if (!(id >= 0)) throw new Error(`KWin did not load the script: ${loaded.stderr}`);
      let ran = gdbus('-o', `/Scripting/Script${id}`, '-m', 'org.kde.kwin.Script.run');
      if (ran.status !== 0) ran = gdbus('-o', `/${id}`, '-m', 'org.kde.kwin.Script.run');
      if (ran.status !== 0) throw new Error(`KWin did not run the script: ${ran.stderr}`);
      const end = Date.now() + 5000;
      while (!lines.some((l) => l.includes(`${name} end`)) && Date.now() < end) await sleep(50);
      await sleep(wait);
      gdbus('-o', '/Scripting', '-m', 'org.kde.kwin.Scripting.unloadScript', name);
      const from = lines.findIndex((l) => l.includes(`${name} begin`));
      const to = lines.findIndex((l) => l.includes(`${name} end`));
      return lines.slice(from + 1, to).map((l) => l.replace(/^js: /, ''));
    },
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (proc.exitCode === null) proc.kill('SIGKILL');
      if (bus) await bus.stop();
      // Helpers the desktop started may still be writing there a moment longer.
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

module.exports = { available, start };
