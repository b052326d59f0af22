// SPDX-License-Identifier: MIT
// The shipped executable's command line, with no display and no session
// bus: it answers and exits without touching a window, a bus or a data
// folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const xs = require('../lib/xsession');

// The project version as CMake knows it (ctest passes it in).
const VERSION = process.env.TKV_VERSION;

test('command line without a display', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-cli-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    LANG: 'C.UTF-8',
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus',
  };
  const run = (...args) => spawnSync(xs.TICKVANE, args, { env, encoding: 'utf8', timeout: 10000 });

  await t.test('--version prints the name and the project version', () => {
    assert.ok(VERSION, 'TKV_VERSION is set');
    for (const flag of ['--version', '-V']) {
      const r = run(flag);
      assert.deepEqual([r.status, r.stdout, r.stderr], [0, `Tickvane ${VERSION}\n`, '']);
    }
  });

  await t.test('--help prints the usage, the options and the places on standard output', () => {
    const r = run('--help');
    assert.equal(r.status, 0);
    assert.equal(r.stderr, '');
    assert.match(r.stdout, /^Usage: tickvane \[OPTION\]\n/);
    assert.match(r.stdout, /--version/);
    assert.match(r.stdout, /\$XDG_DATA_HOME\/tickvane/);
    assert.match(r.stdout, /\$XDG_CONFIG_HOME\/autostart\/tickvane\.desktop/);
  });

  await t.test('an unknown option or argument prints the help on standard error and exits 2', () => {
    const help = run('--help').stdout;
    for (const args of [['--bogus'], ['now'], ['--version', '--bogus'], ['--display=:0']]) {
      const r = run(...args);
      assert.equal(r.status, 2, args.join(' '));
      assert.equal(r.stdout, '');
      assert.ok(r.stderr.endsWith(help), 'the help follows the complaint');
      assert.match(r.stderr, /^tickvane: unrecognized argument '/);
    }
  });

  await t.test('answering leaves the home folder as it was', () => {
    run('--version');
    run('--help');
    run('--bogus');
    assert.deepEqual(fs.readdirSync(home), []);
  });

  await t.test('a start without an X11 display names the cause and exits 1', () => {
    // A Wayland session without Xwayland, and a terminal without any desktop.
    const cases = [
      [
        { WAYLAND_DISPLAY: 'wayland-0', XDG_SESSION_TYPE: 'wayland' },
        /this Wayland session has no X11 display .*apt install xwayland/,
      ],
      [{}, /no display: DISPLAY is not set; start Tickvane from a desktop session/],
    ];
    for (const [extra, cause] of cases) {
      const r = spawnSync(xs.TICKVANE, [], { env: { ...env, ...extra }, encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, 1, r.stderr);
      assert.match(r.stderr, /^error while running Tickvane: /m);
      assert.match(r.stderr, cause);
    }
  });
});
