// SPDX-License-Identifier: MIT
// The Debian package on Debian 13: built with CPack from this build and
// installed with apt in a copy of the test tree (tools/trixie-tree), so
// that the tree itself stays as built. Every dependency resolves against
// Debian 13's packages. On KWin 6.3 from the same tree, whose session bus
// carries Plasma's own tray watcher (kded6's statusnotifierwatcher module,
// loaded as a Plasma session loads it), the program starts, its window
// shows and its tray item registers with Plasma. On GNOME Shell 48, run
// from the copy the package went into, the Shell takes the extension the
// package installed, turns it on, and the extension answers the installed
// program.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const xs = require('../lib/xsession');
const kwin = require('../lib/kwin');
const gnome = require('../lib/gnome');
const trixie = require('../lib/trixie');
const webstorage = require('../lib/webstorage');
const { SNI, PYTHON } = require('../lib/sni_watcher');

const VERSION = process.env.TKV_VERSION;
const CPACK = process.env.TKV_CPACK || 'cpack';

function must(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...opts });
  if (r.error) throw r.error;
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

// Plasma's StatusNotifierWatcher on the desktop's bus: kded6 with the
// module a Plasma session loads at its start.
// Its other modules stay off: they serve a whole Plasma session, which this is not.
async function plasmaWatcher(k) {
  const modules = path.join(trixie.tree(), 'usr', 'lib', 'x86_64-linux-gnu', 'qt6', 'plugins', 'kf6', 'kded');
  fs.writeFileSync(
    path.join(k.dirs.config, 'kded6rc'),
    fs
      .readdirSync(modules)
      .map((f) => path.basename(f, '.so'))
      .filter((m) => m !== 'statusnotifierwatcher')
      .map((m) => `[Module-${m}]\nautoload=false\n`)
      .join('\n'),
  );
  const proc = trixie.spawn(['kded6'], { env: { ...k.env, QT_QPA_PLATFORM: 'wayland' } });
  const exited = new Promise((r) => proc.on('exit', r));
  const kded = (...args) =>
    spawnSync('gdbus', ['call', '--session', '-d', 'org.kde.kded6', '-o', '/kded', '-m', ...args], {
      env: k.env,
      encoding: 'utf8',
    });
  await xs.waitFor(() => kded('org.kde.kded6.loadModule', 'statusnotifierwatcher').stdout.includes('true'), {
    what: "kded6 to load Plasma's tray watcher",
  });
  return {
    items() {
      const r = spawnSync(
        'gdbus',
        [
          'call',
          '--session',
          '-d',
          'org.kde.StatusNotifierWatcher',
          '-o',
          '/StatusNotifierWatcher',
          '-m',
          'org.freedesktop.DBus.Properties.Get',
          'org.kde.StatusNotifierWatcher',
          'RegisteredStatusNotifierItems',
        ],
        { env: k.env, encoding: 'utf8' },
      );
      return (r.stdout.match(/'[^']+'/g) || []).map((s) => s.slice(1, -1));
    },
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

// The package built from this build into `work`; its path.
function buildPackage(work) {
  assert.ok(VERSION, 'TKV_VERSION is set');
  const out = path.join(work, 'out');
  must(CPACK, ['--config', path.join(xs.BUILD, 'CPackConfig.cmake'), '-B', out]);
  const deb = fs.readdirSync(out).find((f) => f.startsWith(`tickvane_${VERSION}_`) && f.endsWith('.deb'));
  assert.ok(deb, `the package among ${fs.readdirSync(out)}`);
  return path.join(out, deb);
}

// Runs `argv` in the tree `root`; resolves with its exit status and output.
function runIn(root, argv, env) {
  const proc = trixie.spawn(argv, { root, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const s of [proc.stdout, proc.stderr]) s.on('data', (d) => (output += d));
  return new Promise((resolve) => proc.on('exit', (status) => resolve({ status, output })));
}

test(
  'the package installed with apt on Debian 13 and run on KWin 6.3',
  { skip: !trixie.wanted() && 'runs on the Debian 13 tree (TKV_DESKTOP=trixie)' },
  async (t) => {
    assert.ok(VERSION, 'TKV_VERSION is set');
    const work = fs.mkdtempSync(path.join('/tmp', 'tkv-deb13-'));
    t.after(() => fs.rmSync(work, { recursive: true, force: true }));
    const deb = buildPackage(work);

    const k = await kwin.start({ width: 1280, height: 800 });
    t.after(() => k.stop());
    const watcher = await plasmaWatcher(k);
    t.after(() => watcher.stop());
    webstorage.seed(k.dirs.data, {
      'tkv.onboarded': '1',
      'tkv.registry': ['main'],
      'tkv.inst.main': { symbol: 'ES', timeframe: 5, x: 200, y: 150 },
    });

    // apt installs it, then the program takes the process (exec): its
    // signals and its end are the program's.
    const aptLog = path.join(work, 'apt.log');
    const script = `set -e
apt-get install -y --no-install-recommends ${deb} >${aptLog} 2>&1
dpkg-query -W -f '\${Status} \${Version}\\n' tickvane >>${aptLog}
exec tickvane`;
    const app = trixie.spawn(['sh', '-c', script], {
      env: { ...k.env, DEBIAN_FRONTEND: 'noninteractive' },
      stdio: ['ignore', 'pipe', 'pipe'],
      overlay: path.join(work, 'overlay'),
    });
    const lines = [];
    for (const s of [app.stdout, app.stderr])
      readline.createInterface({ input: s, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
    const exited = new Promise((r) => app.on('exit', (code, signal) => r(code === null ? signal : code)));
    t.after(async () => {
      if (app.exitCode === null) app.kill('SIGKILL');
      await exited;
    });
    const aptSaid = () => (fs.existsSync(aptLog) ? fs.readFileSync(aptLog, 'utf8') : '');

    await t.test('apt installs it: every dependency resolves from Debian 13', async () => {
      await xs.waitFor(() => /install ok installed/.test(aptSaid()) || app.exitCode !== null, {
        timeout: 120000,
        what: 'apt to install the package',
      });
      const said = aptSaid();
      assert.match(said, new RegExp(`install ok installed ${VERSION.replace(/\./g, '\\.')}`), said);
      assert.doesNotMatch(said, /unmet dependencies|^E: /m, said);
      t.diagnostic(said.split('\n').find((l) => /newly installed/.test(l)) || '');
    });

    // Read on Xwayland: right after Xwayland starts, KWin 6.3 here at times
    // answers no script for half a minute (its log's last line then is
    // "KX11Extras::mapViewport() may only be used on X11"), the window
    // shown all the while.
    await t.test('it starts and its window shows on KWin 6.3', async () => {
      const [id] = await xs.waitForWindows({ env: k.env }, { name: 'Tickvane', timeout: 30000 }).catch((e) => {
        throw new Error(`${e.message}; the program said:\n${lines.join('\n')}`);
      });
      const g = xs.frameGeometry({ env: k.env }, id);
      assert.ok(g.mapped && g.width >= 50 && g.height >= 50, JSON.stringify(g));
      assert.equal(app.exitCode, null, 'still running');
    });

    await t.test("its tray item registers with Plasma's watcher and shows the timer", async () => {
      const [item] = await xs.waitFor(() => watcher.items().length > 0 && watcher.items(), {
        timeout: 20000,
        what: "the item in Plasma's watcher",
      });
      // The watcher lists the item as "<bus name>/<path>".
      const service = item.split('/')[0];
      const props = await xs.waitFor(
        () => {
          const p = JSON.parse(
            execFileSync(PYTHON, [SNI, 'props', service], { env: k.env, encoding: 'utf8' }) || 'null',
          );
          return p && /^ES 5M /.test(p.ToolTip.title) && p;
        },
        { what: "the item's tooltip for the seeded timer" },
      );
      assert.ok(props.IconPixmap.length > 0, 'it has an image');
    });

    await t.test('it quits on SIGTERM with status 0', async () => {
      app.kill('SIGTERM');
      assert.equal(await exited, 0);
    });
  },
);

test(
  'the package installed with apt on Debian 13 and run on GNOME Shell 48, its extension turned on',
  { skip: !trixie.wanted() && 'runs on the Debian 13 tree (TKV_DESKTOP=trixie)' },
  async (t) => {
    const work = fs.mkdtempSync(path.join('/tmp', 'tkv-deb13-'));
    let copy = null;
    let g = null;
    let app = null;
    // In this order: what runs in the copy, the copy, its folder.
    t.after(async () => {
      if (app && app.exitCode === null) app.kill('SIGKILL');
      if (g) await g.stop();
      if (copy) copy.remove();
      fs.rmSync(work, { recursive: true, force: true });
    });
    const deb = buildPackage(work);
    // The Shell, its tools and the program share one copy of the tree.
    copy = trixie.copy(path.join(work, 'tree'));
    const installed = await runIn(
      copy.root,
      ['sh', '-c', `apt-get install -y --no-install-recommends ${deb} && dpkg-query -W -f '\${Status}' tickvane`],
      { DEBIAN_FRONTEND: 'noninteractive' },
    );
    assert.equal(installed.status, 0, installed.output);
    assert.match(installed.output, /install ok installed$/);

    g = await gnome.start({ extension: false, root: copy.root });
    const owned = () => gnome.extensionServing(g.env);

    // Turned on as the Extensions app does it, over the Shell's bus. (Here
    // `gnome-extensions enable` exits 0 and leaves it off, and `info` exits
    // 2 saying nothing, in this headless session.)
    await t.test('the Shell takes the extension the package installed, and turns it on', async () => {
      const shell = (...args) =>
        spawnSync('gdbus', ['call', '--session', '-d', 'org.gnome.Shell', '-o', '/org/gnome/Shell', '-m', ...args], {
          env: g.env,
          encoding: 'utf8',
        }).stdout;
      const info = shell('org.gnome.Shell.Extensions.GetExtensionInfo', gnome.EXTENSION);
      assert.match(info, /'path': <'\/usr\/share\/gnome-shell\/extensions\/tickvane-windows@tickvane\.com'>/, info);
      assert.match(info, /'tickvane-executable': <'\/usr\/bin\/tickvane'>/, info);
      await xs.waitFor(
        () => {
          shell('org.gnome.Shell.Extensions.EnableExtension', gnome.EXTENSION);
          return owned();
        },
        { timeout: 15000, interval: 1000, what: "the extension's name on the bus" },
      );
      assert.match(shell('org.gnome.Shell.Extensions.GetExtensionInfo', gnome.EXTENSION), /'state': <1\.0>/);
    });

    await t.test('the installed program starts there, its window shows, and the extension answers it', async () => {
      webstorage.seed(g.dirs.data, {
        'tkv.onboarded': '1',
        'tkv.registry': ['main'],
        'tkv.inst.main': { symbol: 'ES', timeframe: 5, x: 200, y: 150 },
      });
      app = trixie.spawn(['tickvane'], { root: copy.root, env: g.env, stdio: ['ignore', 'pipe', 'pipe'] });
      const lines = [];
      for (const s of [app.stdout, app.stderr])
        readline.createInterface({ input: s, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
      const exited = new Promise((r) => app.on('exit', (code, signal) => r(code === null ? signal : code)));
      const [id] = await xs.waitForWindows({ env: g.env }, { name: 'Tickvane', timeout: 30000 });
      const frame = await xs.waitFor(
        async () =>
          (
            await g.eval(`global.display.list_all_windows().filter((w) => w.get_title() === 'Tickvane')
            .map((w) => { const r = w.get_frame_rect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; })`)
          )[0],
        { what: 'the window in the Shell' },
      );
      assert.ok(frame.w >= 50 && frame.h >= 50, JSON.stringify(frame));
      assert.ok(xs.frameGeometry({ env: g.env }, id).mapped);
      // The program asks the extension as soon as both are on the bus.
      await xs.sleep(2000);
      assert.ok(!lines.some((l) => /window list: the GNOME Shell extension/.test(l)), lines.join('\n'));
      app.kill('SIGTERM');
      assert.equal(await exited, 0);
    });
  },
);
