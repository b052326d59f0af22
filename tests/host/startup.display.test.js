// SPDX-License-Identifier: MIT
// Black-box tests of the shipped executable under Xvfb, openbox and
// xcompmgr, with private HOME and XDG folders.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const xs = require('../lib/xsession');
const webstorage = require('../lib/webstorage');
const runs = require('../lib/runs');

test('tickvane start-up and exit', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  t.after(() => s.stop());
  // Past the first-run setup: the manager window stays as the host made it.
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });

  await t.test('a fresh start makes exactly one window: 176x224, centred, frameless, above', async () => {
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      await xs.nothingHappens(500, 'a second window of ours');
      assert.equal(xs.findWindows(s).length, 1, 'one visible window of ours');
      const client = xs.clientGeometry(s, id);
      const frame = xs.frameGeometry(s, id);
      assert.deepEqual({ w: client.width, h: client.height }, { w: 176, h: 224 });
      // Frameless: the window manager's frame adds nothing around the page.
      assert.deepEqual(frame, client);
      assert.ok(Math.abs(frame.x - (1280 - 176) / 2) <= 1, `centred horizontally: ${frame.x}`);
      assert.ok(Math.abs(frame.y - (800 - 224) / 2) <= 1, `centred vertically: ${frame.y}`);
      const state = xs.netWmState(s, id);
      assert.match(state, /_NET_WM_STATE_ABOVE/);
      assert.doesNotMatch(state, /SKIP_TASKBAR/);
      // The window has a 32-bit visual: transparent corners, not black ones.
      assert.match(xs.x(s, 'xwininfo', '-id', id), /Depth: 32/);
      assert.match(xs.x(s, 'xprop', '-id', id, '_NET_WM_ICON'), /Icon \(16 x 16\)/);
    } finally {
      await app.stop();
    }
  });

  await t.test("the data and cache folders are the user's alone, however they were left", async () => {
    const fs = require('node:fs');
    const path = require('node:path');
    const data = path.join(s.dirs.data, 'tickvane');
    const cache = path.join(s.dirs.cache, 'tickvane');
    // Left wide by an earlier start or by hand, with what the user stored in them.
    fs.chmodSync(data, 0o755);
    fs.mkdirSync(cache, { recursive: true, mode: 0o755 });
    fs.chmodSync(cache, 0o755);
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      const mode = (dir) => (fs.statSync(dir).mode & 0o777).toString(8);
      await xs.waitFor(() => fs.existsSync(path.join(data, 'localstorage')), { what: 'local storage in use' });
      assert.deepEqual({ data: mode(data), cache: mode(cache) }, { data: '700', cache: '700' });
      assert.equal(webstorage.read(s.dirs.data)['tkv.onboarded'], '1', 'what was stored is kept');
    } finally {
      await app.stop();
    }
  });

  await t.test('a folder that another user could swap is refused, a cache folder alone', async () => {
    const fs = require('node:fs');
    const path = require('node:path');
    const data = path.join(s.dirs.data, 'tickvane');
    const cache = path.join(s.dirs.cache, 'tickvane');
    // Somewhere a link could lead: another user's folder, left as it is.
    const elsewhere = fs.mkdtempSync(path.join(s.root, 'elsewhere-'));
    fs.chmodSync(elsewhere, 0o755);
    const mode = (dir) => (fs.statSync(dir).mode & 0o777).toString(8);
    const moved = `${data}.kept`;
    fs.renameSync(data, moved);
    fs.symlinkSync(elsewhere, data);
    try {
      // The data folder: the start ends, saying why.
      const refused = xs.startApp(s, xs.TICKVANE);
      try {
        assert.equal(await xs.exitWithin(refused, 15000), 1);
      } finally {
        await refused.stop();
      }
      assert.match(refused.stderr, /^error while running Tickvane: .*tickvane is a symbolic link/m);
      fs.unlinkSync(data);
      fs.renameSync(moved, data);
      // The cache folder: said, and never handed to the engine, which keeps
      // its cache in the data folder instead.
      fs.rmSync(cache, { recursive: true, force: true });
      fs.symlinkSync(elsewhere, cache);
      const app = xs.startApp(s, xs.TICKVANE);
      try {
        await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
        await app.waitForLine(
          /^Tickvane: .*tickvane is a symbolic link.*; the web engine keeps its cache in the data folder/,
        );
        await xs.waitFor(() => fs.existsSync(path.join(data, 'cache', 'WebKitCache')), {
          what: 'the cache in the data folder',
        });
        assert.deepEqual(fs.readdirSync(elsewhere), [], 'nothing went through the link');
        assert.equal(mode(elsewhere), '755');
      } finally {
        await app.stop();
      }
    } finally {
      if (fs.lstatSync(data).isSymbolicLink()) {
        fs.unlinkSync(data);
        fs.renameSync(moved, data);
      }
      fs.rmSync(cache, { recursive: true, force: true });
    }
    assert.equal(webstorage.read(s.dirs.data)['tkv.onboarded'], '1', 'what was stored is kept');
  });

  await t.test('every page of the product loads under its content policy', async () => {
    // What the engine says of anything the policy refused.
    const refused = (app) => app.lines.filter((l) => /CONSOLE SECURITY ERROR|Content Security Policy/.test(l));
    // A first start shows the set-up window.
    const fresh = await xs.startSession({ width: 1280, height: 800 });
    const first = xs.startApp(fresh, xs.TICKVANE);
    try {
      await xs.waitForWindows(fresh, { name: 'Tickvane — Set up', count: 1 });
      await xs.nothingHappens(1000, 'the set-up page loading something its policy refuses');
      assert.deepEqual(refused(first), []);
    } finally {
      await first.stop();
      await fresh.stop();
    }
    // The widget's keys open the timers list and the live controls; keys go
    // to the focused widget, so a click on its ring first. Each opens over
    // the widget and is closed again.
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      for (const [key, name] of [
        ['l', 'Tickvane — Timers'],
        ['comma', 'Tickvane — Settings'],
      ]) {
        await runs.focusByClick(s, id, { x: 88, y: 120 });
        xs.x(s, 'xdotool', 'key', key);
        await xs.waitForWindows(s, { name, count: 1 });
        await xs.nothingHappens(1000, `${name} loading something its policy refuses`);
        xs.x(s, 'wmctrl', '-c', name);
        await xs.waitFor(() => xs.findWindows(s, { name }).length === 0, { what: `${name} closed` });
      }
      assert.deepEqual(refused(app), []);
    } finally {
      await app.stop();
    }
  });

  await t.test('closing the last window ends the process with status 0', async () => {
    const app = xs.startApp(s, xs.TICKVANE);
    await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
    xs.x(s, 'wmctrl', '-c', 'Tickvane');
    const code = await xs.exitWithin(app, 10000);
    assert.equal(code, 0);
  });

  await t.test('a second start runs independently of the first', async () => {
    const first = xs.startApp(s, xs.TICKVANE);
    const second = xs.startApp(s, xs.TICKVANE);
    try {
      const ids = await xs.waitForWindows(s, { name: 'Tickvane', count: 2 });
      const pids = ids.map((id) => xs.x(s, 'xdotool', 'getwindowpid', id).trim());
      assert.notEqual(pids[0], pids[1], 'each window belongs to its own process');
      await first.stop();
      await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      assert.equal(second.proc.exitCode, null, 'the second copy keeps running');
    } finally {
      await first.stop();
      await second.stop();
    }
  });

  await t.test('without a display it reports the failure and exits non-zero', () => {
    const env = { ...s.env };
    delete env.DISPLAY;
    const r = spawnSync(xs.TICKVANE, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /^error while running Tickvane: /m);
  });
});
