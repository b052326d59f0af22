// SPDX-License-Identifier: MIT
// A desktop without a tray (stock GNOME): no StatusNotifierWatcher on the
// private session bus this test runs in (ctest starts it under
// dbus-run-session). The first-run window says how to get one, and says
// nothing when a panel is there. The tray menu's actions without a tray
// are the desktop entry's (tests/host/instance.test.js, also without a
// watcher). The test build of the host with the product's pages.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const { startControl } = require('../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const BUS = process.env.DBUS_SESSION_BUS_ADDRESS;
const ARTIFACTS = path.join(xs.REPO, 'test-artifacts', 'tray');

function startWatcher() {
  const proc = spawn('/usr/bin/python3', [path.join(__dirname, 'sni.py'), 'watcher'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = [];
  readline.createInterface({ input: proc.stdout, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
  const exited = new Promise((r) => proc.on('exit', r));
  return {
    ready: () => xs.waitFor(() => lines.includes('watching'), { what: 'the watcher to own its name' }),
    registered: () => lines.some((l) => l.startsWith('registered ')),
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

// A first start: the setup window, and what its note says.
async function firstRun(t, s, ctl) {
  const app = xs.startApp(s, HOSTED, {
    bus: false,
    env: { DBUS_SESSION_BUS_ADDRESS: BUS, TKV_HARNESS_PORT: String(ctl.port) },
  });
  t.after(() => app.stop('SIGKILL'));
  await ctl.run('onboarding', 'return 0', 30000);
  // The host knows whether a panel is there a moment after start; the page
  // asks until it does, every 300 ms, and shows the note when none is.
  const shown = await xs.waitFor(
    async () => {
      const answer = await ctl.run('onboarding', "return tkvHost.invoke('tray_shown')");
      return answer === null ? null : { answer };
    },
    { what: 'the host to know whether a panel shows the tray' },
  );
  if (shown.answer === false) {
    await xs.waitFor(() => ctl.run('onboarding', "return !document.getElementById('o-tray-note').hidden"), {
      what: 'the note to show',
    });
  } else {
    await xs.nothingHappens(700, 'the note showing with a panel there');
  }
  const note = await ctl.run(
    'onboarding',
    `
    const n = document.getElementById('o-tray-note');
    const r = n.getBoundingClientRect();
    return { hidden: n.hidden, text: n.textContent.replace(/\\s+/g, ' ').trim(), bottom: r.bottom,
      create: document.getElementById('o-create').getBoundingClientRect().bottom, height: innerHeight };`,
  );
  return { app, note };
}

test('the first-run window and the tray', async (t) => {
  assert.ok(BUS, 'runs under dbus-run-session');

  await t.test('no panel on the bus: the setup window says how to get a tray on GNOME', async (t) => {
    const s = await xs.startSession();
    t.after(() => s.stop());
    const ctl = await startControl();
    t.after(() => ctl.close());
    const { app, note } = await firstRun(t, s, ctl);
    assert.equal(note.hidden, false);
    assert.match(note.text, /AppIndicator extension \(gnome-shell-extension-appindicator\)/);
    assert.match(note.text, /Till then, right-click Tickvane in the dock\./);
    assert.ok(note.bottom <= note.height, `the note is visible without scrolling: ${note.bottom}`);
    const [id] = await xs.waitForWindows(s, { name: 'Tickvane \u2014 Set up' });
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    execFileSync('import', ['-window', id, path.join(ARTIFACTS, 'setup-no-tray.png')], { env: s.env });
    await app.stop();
  });

  await t.test('a panel on the bus: no note', async (t) => {
    const watcher = startWatcher();
    t.after(() => watcher.stop());
    await watcher.ready();
    const s = await xs.startSession();
    t.after(() => s.stop());
    const ctl = await startControl();
    t.after(() => ctl.close());
    const { app, note } = await firstRun(t, s, ctl);
    await xs.waitFor(watcher.registered, { what: 'the item to register' });
    assert.equal(note.hidden, true);
    await app.stop();
  });
});
