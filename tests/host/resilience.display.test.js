// SPDX-License-Identifier: MIT
// The host under stress, as a user or a hostile page could put it: its page
// process killed or stopped, a window closed and its label taken again at
// once, oversized calls, a right click, an unusable data folder. The
// harness build of the host under Xvfb and openbox.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const xs = require('../lib/xsession');
const { startControl } = require('./control');
const tray = require('../multi/lib/traymenu');

// Top-level windows the X server shows, override-redirect popups included.
const mappedTopLevels = (s) =>
  xs
    .x(s, 'xwininfo', '-root', '-children')
    .split('\n')
    .map((l) => (l.match(/^\s+(0x[0-9a-f]+)/) || [])[1])
    .filter((id) => id && xs.clientGeometry(s, id).mapped);

test('the host holds', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const ctl = await startControl();
  const env = { TKV_HARNESS_PORT: String(ctl.port) };
  let app = xs.startApp(s, xs.HARNESS, { env });
  t.after(async () => {
    await app.stop('SIGKILL');
    for (const pid of xs.sessionProcesses(s)) {
      if (xs.isWebProcess(pid)) process.kill(pid, 'SIGKILL');
    }
    await ctl.close();
    await s.stop();
  });
  const main = (code, timeout) => ctl.run('main', code, timeout);
  const created = (label, url, options) =>
    main(`
    const w = tkvHost.createWindow('${label}', '${url}', ${JSON.stringify(options)});
    return await new Promise((resolve) => { w.once('created', () => resolve('created')); w.once('creation-failed', resolve); });`);
  assert.equal(await main('return tkvHost.currentWindow.label'), 'main');

  await t.test('oversized calls are refused by size, naming the call; calls up to their limits pass', async () => {
    await main("window.__sizes = []; await tkvHost.listen('big', (p) => window.__sizes.push(p.length));");
    const r = await main(
      `
      const settle = (p) => p.then(() => 'ok', (e) => e.message);
      const started = performance.now();
      return {
        // Refused in the page's bridge, before it is copied to the host.
        emit16MiB: await settle(tkvHost.emit('big', 'x'.repeat(16 << 20))),
        emit1MiB: await settle(tkvHost.emit('big', 'x'.repeat(1 << 20))),
        tray4M: await settle(tkvHost.invoke('set_tray', { rgba: new Array(4e6).fill(255), width: 1000, height: 1000, tooltip: '' })),
        // Fewer UTF-16 units than the limit, more UTF-8 bytes: the host's own check.
        emitWide: await settle(tkvHost.emit('big', '\\u00e9'.repeat(40000))),
        // The largest real call (parsed off the UI thread), and an event just within its limit.
        tray256: await settle(tkvHost.invoke('set_tray', { rgba: new Array(256 * 256 * 4).fill(255), width: 256, height: 256, tooltip: 'big' })),
        emitLimit: await settle(tkvHost.emit('big', 'y'.repeat((64 << 10) - 100))),
        ms: performance.now() - started,
      };`,
      60000,
    );
    const limit = 'is larger than the limit of 65536 bytes';
    assert.equal(r.emit16MiB, `call to \`emit\` ${limit}`);
    assert.equal(r.emit1MiB, `call to \`emit\` ${limit}`);
    assert.equal(r.tray4M, 'call to `set_tray` is larger than the limit of 1114112 bytes');
    assert.equal(r.emitWide, `call to \`emit\` ${limit}`);
    assert.equal(r.tray256, 'ok');
    assert.equal(r.emitLimit, 'ok');
    await xs.waitFor(async () => (await main('return window.__sizes')).length === 1, {
      what: 'the event at the limit',
    });
    assert.deepEqual(await main('return window.__sizes'), [(64 << 10) - 100]);
    t.diagnostic(`six large calls settled in ${Math.round(r.ms)} ms`);
  });

  await t.test('calls are answered in order while a large tray image is parsed', async () => {
    const order = await main(
      `
      // The answers come back on one channel in the order the host gave
      // them; an event's own delivery to listeners travels another way.
      const seen = [];
      const big = tkvHost.invoke('set_tray', { rgba: new Array(256 * 256 * 4).fill(7), width: 256, height: 256, tooltip: 'big' })
        .then(() => seen.push('tray'));
      const small = [1, 2, 3].map((n) => tkvHost.emit('order', n).then(() => seen.push('emitted ' + n)));
      await Promise.all([big, ...small]);
      return seen;`,
      60000,
    );
    assert.deepEqual(order, ['tray', 'emitted 1', 'emitted 2', 'emitted 3']);
  });

  await t.test('a window closed and its label taken again at once: created means it exists', async () => {
    const outcomes = await main(
      `
      const attempt = (label) => new Promise((resolve) => {
        const w = tkvHost.createWindow(label, 'index.html', { width: 120, height: 80, x: 20, y: 600, focus: false });
        w.once('created', () => resolve('created'));
        w.once('creation-failed', resolve);
      });
      const outcomes = [];
      for (let i = 0; i < 60; i++) {
        if ((await attempt('widget-race')) !== 'created' && !(await tkvHost.getWindow('widget-race'))) throw new Error('no first window');
        const w = await tkvHost.getWindow('widget-race');
        await w.close();
        // No pause: the label is free once close() has answered.
        const again = await attempt('widget-race');
        await new Promise((r) => setTimeout(r, 30));
        outcomes.push([again, !!(await tkvHost.getWindow('widget-race'))]);
        const left = await tkvHost.getWindow('widget-race');
        if (left) await left.close();
      }
      return outcomes;`,
      120000,
    );
    const broken = outcomes.filter(([again, exists]) => (again === 'created') !== exists);
    assert.deepEqual(broken, [], 'answered created for a window that is gone, or failed for one that exists');
    assert.ok(
      outcomes.every(([again]) => again === 'created'),
      JSON.stringify(outcomes.filter(([a]) => a !== 'created')),
    );
    await xs.waitFor(() => xs.findWindows(s, { name: 'Tickvane' }).length === 1, { what: 'only main left' });
  });

  await t.test('a right click shows no menu of the web engine', async () => {
    const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
    const before = mappedTopLevels(s);
    const g = xs.frameGeometry(s, id);
    xs.x(s, 'xdotool', 'mousemove', g.x + 60, g.y + 120, 'click', 3);
    await xs.nothingHappens(800, 'a menu for the right click');
    const popups = mappedTopLevels(s).filter((w) => !before.includes(w));
    xs.x(s, 'xdotool', 'key', 'Escape');
    assert.deepEqual(popups, [], 'no popup window');
    // The menu key does not bring one either.
    xs.x(s, 'xdotool', 'key', 'shift+F10');
    await xs.nothingHappens(800, 'a menu for the menu key');
    assert.deepEqual(
      mappedTopLevels(s).filter((w) => !before.includes(w)),
      [],
    );
  });

  // The web process that runs the pages. The engine may keep a spare one
  // warm beside it (or keep one it no longer uses), so with several the
  // pages' process is the one whose CPU time grows while the page spins.
  const cpuTicks = (pid) => {
    try {
      const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return Number(f[11]) + Number(f[12]);
    } catch {
      return 0;
    }
  };
  const webProcess = async () => {
    const pids = await xs.waitFor(
      () => {
        const list = xs.sessionProcesses(s).filter(xs.isWebProcess);
        return list.length > 0 ? list : null;
      },
      { what: 'a web process' },
    );
    if (pids.length === 1) return pids[0];
    const before = pids.map(cpuTicks);
    await main('const end = performance.now() + 400; while (performance.now() < end); return 1');
    const grown = pids.map((pid, i) => cpuTicks(pid) - before[i]);
    t.diagnostic(`${pids.length} web processes; CPU ticks while the page spun: ${grown.join(', ')}`);
    return pids[grown.indexOf(Math.max(...grown))];
  };

  await t.test(
    'the page process allocates with malloc, held to two arenas and fixed thresholds; every script collection full',
    async () => {
      const environ = fs.readFileSync(`/proc/${await webProcess()}/environ`, 'utf8').split('\0');
      for (const setting of [
        'Malloc=1',
        'MALLOC_ARENA_MAX=2',
        'MALLOC_TRIM_THRESHOLD_=131072',
        'MALLOC_MMAP_THRESHOLD_=131072',
        'JSC_useGenerationalGC=0',
      ]) {
        assert.ok(environ.includes(setting), setting);
      }
    },
  );

  await t.test('a killed page process: every window loads again where it stood, storage kept', async () => {
    assert.equal(
      await created('widget-2', `index.html?port=${ctl.port}`, {
        title: 'two',
        x: 500,
        y: 300,
        width: 200,
        height: 150,
      }),
      'created',
    );
    await ctl.run('widget-2', "localStorage.setItem('tkv.crash', 'kept'); window.__mark = 1;");
    const [id] = await xs.waitForWindows(s, { name: 'two', count: 1 });
    const before = xs.frameGeometry(s, id);
    const pid = await webProcess();
    const killedAt = Date.now();
    process.kill(pid, 'SIGKILL');
    await app.waitForLine(/^Tickvane: the page process crashed; loading 2 window\(s\) again$/, 10000);
    // Fresh pages: the marks are gone, the stored value is there.
    ctl.forget('main');
    ctl.forget('widget-2');
    for (const label of ['main', 'widget-2']) {
      assert.deepEqual(
        await ctl.run(label, "return [window.__mark ?? null, localStorage.getItem('tkv.crash'), location.href]", 30000),
        [null, 'kept', label === 'main' ? 'tkv://app/index.html' : `tkv://app/index.html?port=${ctl.port}`],
      );
    }
    t.diagnostic(`both windows answered ${Date.now() - killedAt} ms after the kill`);
    const after = xs.frameGeometry(s, id);
    assert.deepEqual([after.x, after.y, after.width, after.height], [before.x, before.y, before.width, before.height]);
    assert.notEqual(await webProcess(), pid);
    assert.equal(app.lines.filter((l) => /page process/.test(l)).length, 1, 'one line');
  });

  await t.test('a stopped page process is ended and replaced', async () => {
    const pid = await webProcess();
    const stoppedAt = Date.now();
    process.kill(pid, 'SIGSTOP');
    await app.waitForLine(
      /^Tickvane: the page process stopped answering and was ended; loading 2 window\(s\) again$/,
      30000,
    );
    ctl.forget('main');
    assert.equal(await main("return localStorage.getItem('tkv.crash')", 30000), 'kept');
    t.diagnostic(`the page answered again ${Date.now() - stoppedAt} ms after it was stopped`);
    assert.equal(fs.existsSync(`/proc/${pid}`) && xs.isWebProcess(pid), false, 'the stopped process is gone');
  });

  await t.test('a page process failing again and again ends the program with an error', async () => {
    // Third failure within a minute of the first two.
    const pid = await webProcess();
    process.kill(pid, 'SIGKILL');
    const code = await xs.exitWithin(app, 20000);
    assert.equal(code, 1);
    assert.match(app.stderr, /^error while running Tickvane: the page process crashed, 3 times within 60 s$/m);
  });

  await t.test('a data folder that cannot be made fails the start', async () => {
    const folder = path.join(s.dirs.data, 'tickvane');
    fs.rmSync(folder, { recursive: true, force: true });
    fs.writeFileSync(folder, 'not a folder');
    const r = spawnSync(xs.HARNESS, [], { env: { ...s.env, ...env }, encoding: 'utf8', timeout: 30000 });
    assert.equal(r.status, 1);
    assert.match(
      r.stderr,
      new RegExp(
        `^error while running Tickvane: ${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} is not a folder$`,
        'm',
      ),
    );
    assert.equal(fs.readFileSync(folder, 'utf8'), 'not a folder', 'the file is left alone');
    fs.rmSync(folder);
  });
});

test('the session bus goes away and comes back', async (t) => {
  const s = await xs.startSession({ width: 1024, height: 700 });
  const ctl = await startControl();
  const socket = path.join(s.root, 'bus');
  const address = `unix:path=${socket}`;
  const startBus = async () => {
    fs.rmSync(socket, { force: true });
    const bus = spawn(
      'dbus-daemon',
      ['--session', '--nofork', '--nopidfile', `--address=${address}`, '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    await new Promise((resolve) => bus.stdout.once('data', resolve));
    return bus;
  };
  let bus = await startBus();
  const env = { TKV_HARNESS_PORT: String(ctl.port), DBUS_SESSION_BUS_ADDRESS: address };
  const app = xs.startApp(s, xs.HARNESS, { env, bus: false });
  t.after(async () => {
    await app.stop('SIGKILL');
    bus.kill('SIGKILL');
    await ctl.close();
    await s.stop();
  });
  // The tray item's name on the bus, or null (none yet, or no bus).
  const busEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const trayItem = () => {
    try {
      return tray.itemName(busEnv);
    } catch {
      return null;
    }
  };
  assert.equal(await ctl.run('main', 'return tkvHost.currentWindow.label'), 'main');
  await xs.waitFor(trayItem, { what: 'the tray item on the bus' });

  bus.kill('SIGTERM');
  await app.waitForLine(/^Tickvane: the session bus went away; the tray is gone until it is back$/);
  await xs.nothingHappens(1000, 'the program ending with its bus');
  assert.equal(app.proc.exitCode, null, 'still running');
  // The windows go on, the tray command with them: it answers that no panel
  // shows the item meanwhile.
  const rgba = 'new Array(16 * 16 * 4).fill(9)';
  assert.equal(
    await ctl.run(
      'main',
      `return tkvHost.invoke('set_tray', { rgba: ${rgba}, width: 16, height: 16, tooltip: 'no bus' })`,
    ),
    false,
  );
  assert.equal(await ctl.run('main', 'return tkvHost.currentWindow.label'), 'main');

  bus = await startBus();
  await app.waitForLine(/^Tickvane: the tray is back on the session bus$/, 20000);
  await xs.waitFor(trayItem, { what: 'the tray item back on the bus' });
  assert.equal(app.lines.filter((l) => /session bus went away/.test(l)).length, 1, 'one line');
});
