// SPDX-License-Identifier: MIT
// Start at login for a copy of the program that other users could change
// or replace: an archive unpacked in the shared temporary folder. The test
// build of the host with the product's pages and the test agent, copied
// there, under Xvfb and openbox.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const xs = require('../lib/xsession');
const { startControl } = require('./control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const REFUSAL =
  /^Not started at login: Tickvane runs from a place other users can change \(.+\)\. Move it to a folder of your own\.$/;

// Resolves with the text of the element `id` once the page shows it.
const shownText = (id) => `
  const el = document.getElementById('${id}');
  for (let i = 0; i < 50 && el.hidden; i++) await new Promise((r) => setTimeout(r, 100));
  return el.hidden ? null : el.textContent;`;

test('start at login for a copy in the shared temporary folder', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const ctl = await startControl();
  const unpacked = path.join(s.root, 'tickvane-1.0');
  fs.mkdirSync(unpacked, { mode: 0o755 });
  const exe = path.join(unpacked, 'tickvane');
  fs.copyFileSync(HOSTED, exe);
  fs.chmodSync(exe, 0o755);
  // An entry left by a removed build: repointed at start for a safe copy.
  const entry = path.join(s.dirs.config, 'autostart', 'tickvane.desktop');
  fs.mkdirSync(path.dirname(entry), { recursive: true });
  const left = '[Desktop Entry]\nType=Application\nName=Tickvane\nExec="/gone/tickvane"\n';
  fs.writeFileSync(entry, left);
  const app = xs.startApp(s, exe, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
  t.after(async () => {
    await app.stop();
    await ctl.close();
    await s.stop();
  });

  await t.test('the entry is not pointed at it, and standard error says why', async () => {
    await app.waitForLine(/^start at login: the entry is left as it is: Not started at login: /);
    assert.equal(fs.readFileSync(entry, 'utf8'), left);
  });

  await t.test('the first-run window says why, and turning it on writes nothing', async () => {
    const note = await ctl.run('onboarding', shownText('o-login-note'));
    assert.match(note, REFUSAL);
    fs.rmSync(entry);
    const enable = await ctl.run(
      'onboarding',
      "return tkvHost.invoke('plugin:autostart|enable').then(() => 'written', (e) => e.message)",
    );
    assert.equal(enable, note);
    assert.equal(fs.existsSync(entry), false);
    assert.equal(await ctl.run('onboarding', "return tkvHost.invoke('start_at_login_refusal')"), note);
  });

  await t.test('the live controls window says why', async () => {
    await ctl.run('main', 'TKV.openSettings(); return null;');
    const hint = await ctl.run('settings', shownText('s-login-hint'));
    assert.match(hint, REFUSAL);
  });
});
