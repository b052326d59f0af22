// SPDX-License-Identifier: MIT
// The Debian package, built once with CPack from this build into a private
// folder: its control fields, its files (the same as `make install` puts in
// place), lintian, the desktop entry, the AppStream metainfo and the manual
// page, and the unpacked program started under Xvfb with a stand-in panel on
// the private session bus this test runs in (ctest starts it under
// dbus-run-session).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const xs = require('../lib/xsession');
const webstorage = require('../lib/webstorage');

const VERSION = process.env.TKV_VERSION;
const CPACK = process.env.TKV_CPACK || 'cpack';
const { SNI, PYTHON, startWatcher } = require('../lib/sni_watcher');

// What the package installs under /usr, no more and no less.
const FILES = [
  'bin/tickvane',
  'share/applications/com.tickvane.desktop.desktop',
  'share/doc/tickvane/changelog.gz',
  'share/doc/tickvane/copyright',
  'share/gnome-shell/extensions/tickvane-windows@tickvane.com/__init__.js',
  'share/gnome-shell/extensions/tickvane-windows@tickvane.com/core.mjs',
  'share/gnome-shell/extensions/tickvane-windows@tickvane.com/extension.js',
  'share/gnome-shell/extensions/tickvane-windows@tickvane.com/metadata.json',
  'share/icons/hicolor/128x128/apps/tickvane.png',
  'share/icons/hicolor/16x16/apps/tickvane.png',
  'share/icons/hicolor/256x256/apps/tickvane.png',
  'share/icons/hicolor/32x32/apps/tickvane.png',
  'share/icons/hicolor/48x48/apps/tickvane.png',
  'share/icons/hicolor/64x64/apps/tickvane.png',
  'share/man/man1/tickvane.1.gz',
  'share/metainfo/com.tickvane.desktop.metainfo.xml',
];

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...opts });
  if (r.error) throw r.error;
  return r;
}

function must(cmd, args, opts = {}) {
  const r = run(cmd, args, opts);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

// Regular files under `root`, relative to it, sorted.
function filesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(root, p));
    }
  };
  walk(root);
  return out.sort();
}

// Pixels of an image file as RGBA bytes, through ImageMagick.
function rgba(file) {
  return execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 16 << 20 });
}

// A window's _NET_WM_ICON as [{w, h, rgba}] (the property holds ARGB cardinals).
function windowIcons(session, id) {
  const text = xs.x(session, 'xprop', '-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', ' $0+', '_NET_WM_ICON');
  const values = text
    .replace(/^_NET_WM_ICON\s*/, '')
    .split(',')
    .map((v) => Number(v.trim()));
  const icons = [];
  for (let i = 0; i + 2 <= values.length;) {
    const [w, h] = [values[i], values[i + 1]];
    const px = Buffer.alloc(w * h * 4);
    for (let k = 0; k < w * h; k++) {
      const argb = values[i + 2 + k] >>> 0;
      px.writeUInt8((argb >>> 16) & 255, k * 4);
      px.writeUInt8((argb >>> 8) & 255, k * 4 + 1);
      px.writeUInt8(argb & 255, k * 4 + 2);
      px.writeUInt8(argb >>> 24, k * 4 + 3);
    }
    icons.push({ w, h, rgba: px });
    i += 2 + w * h;
  }
  return icons;
}

const sni = (...args) => JSON.parse(execFileSync(PYTHON, [SNI, ...args.map(String)], { encoding: 'utf8' }) || 'null');

test('the Debian package', async (t) => {
  assert.ok(VERSION, 'TKV_VERSION is set');
  // In the user's own cache folder, not the shared temporary folder nor the
  // build tree (a checkout may lie under /tmp): a program unpacked where
  // other users may write is never started at login, and the entry below
  // would be left as it is.
  const cache = path.join(os.homedir(), '.cache');
  fs.mkdirSync(cache, { recursive: true, mode: 0o700 });
  const work = fs.mkdtempSync(path.join(cache, 'tkv-deb-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));

  const out = path.join(work, 'out');
  must(CPACK, ['--config', path.join(xs.BUILD, 'CPackConfig.cmake'), '-B', out]);
  const arch = must('dpkg', ['--print-architecture']).trim();
  const deb = path.join(out, `tickvane_${VERSION}_${arch}.deb`);
  assert.ok(fs.existsSync(deb), `${deb} among ${fs.readdirSync(out)}`);
  const root = path.join(work, 'root');
  must('dpkg-deb', ['-x', deb, root]);
  const usr = path.join(root, 'usr');

  await t.test('control fields: version, architecture, dependencies, maintainer, section', () => {
    const info = must('dpkg-deb', ['--info', deb]);
    const field = (name) => (info.match(new RegExp(`^ ${name}: (.*)$`, 'm')) || [])[1];
    assert.equal(field('Package'), 'tickvane');
    assert.equal(field('Version'), VERSION);
    assert.equal(field('Architecture'), arch);
    assert.equal(field('Section'), 'utils');
    assert.equal(field('Priority'), 'optional');
    assert.match(field('Maintainer') || '', /^[^<>]+ <[^@\s]+@[^@\s]+>$/);
    assert.match(field('Description') || '', /candle close/);
    const depends = (field('Depends') || '').split(',').map((d) => d.trim().split(' ')[0]);
    // From the executable's libraries, and the run-time needs no link shows.
    for (const dep of [
      'libwebkit2gtk-4.1-0',
      'libgtk-3-0',
      'libdbusmenu-glib4',
      'libbrotli1',
      'libc6',
      'fonts-inter',
      'gstreamer1.0-plugins-base',
      'gstreamer1.0-plugins-good',
    ]) {
      assert.ok(depends.includes(dep), `Depends names ${dep}: ${field('Depends')}`);
    }
  });

  await t.test('files: the program, entry, icons, metainfo, manual page and licence, as make install puts them', () => {
    assert.deepEqual(fs.readdirSync(root), ['usr']);
    assert.deepEqual(filesUnder(usr), FILES);
    const stage = path.join(work, 'stage');
    must('cmake', ['--install', xs.BUILD, '--prefix', '/usr'], { env: { ...process.env, DESTDIR: stage } });
    assert.deepEqual(
      filesUnder(stage),
      FILES.map((f) => path.join('usr', f)),
    );
    // Modes as Debian wants them, and a stripped executable.
    const listing = must('dpkg-deb', ['--contents', deb]);
    for (const line of listing.trim().split('\n')) {
      assert.match(line, /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x) root\/root /, line);
    }
    assert.match(listing, /^-rwxr-xr-x root\/root .* \.\/usr\/bin\/tickvane$/m);
    assert.match(must('file', [path.join(usr, 'bin/tickvane')]), /, stripped/);
    // The licence names the project's licence.
    assert.match(fs.readFileSync(path.join(usr, 'share/doc/tickvane/copyright'), 'utf8'), /^License: Expat$/m);
  });

  await t.test('the GNOME Shell extension serves the program of its own install, on GNOME 43 to 48', () => {
    const metadata = (prefix) =>
      JSON.parse(
        fs.readFileSync(
          path.join(prefix, 'share/gnome-shell/extensions/tickvane-windows@tickvane.com/metadata.json'),
          'utf8',
        ),
      );
    const packaged = metadata(usr);
    assert.equal(packaged['tickvane-executable'], '/usr/bin/tickvane');
    assert.deepEqual(packaged['shell-version'], ['43', '44', '45', '46', '47', '48']);
    const stage = path.join(work, 'opt-stage');
    must('cmake', ['--install', xs.BUILD, '--prefix', '/opt/tickvane'], { env: { ...process.env, DESTDIR: stage } });
    assert.equal(metadata(path.join(stage, 'opt/tickvane'))['tickvane-executable'], '/opt/tickvane/bin/tickvane');
  });

  await t.test('lintian finds no error and no warning', () => {
    const r = run('lintian', ['--fail-on', 'error,warning', deb]);
    const tags = r.stdout.split('\n').filter((l) => /^[EW]: /.test(l));
    assert.deepEqual(tags, []);
    assert.equal(r.status, 0, r.stdout + r.stderr);
  });

  await t.test('icons: every hicolor size holds an image of that size', () => {
    for (const size of [16, 32, 48, 64, 128, 256]) {
      const file = path.join(usr, `share/icons/hicolor/${size}x${size}/apps/tickvane.png`);
      assert.equal(must('identify', ['-format', '%w %h %[channels]', file]), `${size} ${size} srgba`);
    }
  });

  await t.test('desktop entry, metainfo and manual page validate and carry the project version', () => {
    const desktop = path.join(usr, 'share/applications/com.tickvane.desktop.desktop');
    const metainfo = path.join(usr, 'share/metainfo/com.tickvane.desktop.metainfo.xml');
    must('desktop-file-validate', [desktop]);
    must('appstreamcli', ['validate', '--no-net', '--strict', metainfo]);
    // The whole tree: the launchable names the installed desktop entry.
    must('appstreamcli', ['validate-tree', '--no-net', '--strict', root]);
    const entry = fs.readFileSync(desktop, 'utf8');
    assert.match(entry, /^Exec=tickvane$/m);
    assert.match(entry, /^Icon=tickvane$/m);
    assert.match(entry, /^StartupWMClass=tickvane$/m);

    const xml = fs.readFileSync(metainfo, 'utf8');
    assert.match(xml, /<id>com\.tickvane\.desktop<\/id>/);
    assert.match(xml, /<launchable type="desktop-id">com\.tickvane\.desktop\.desktop<\/launchable>/);
    assert.match(xml, /<screenshot type="default">\s*<caption>[^<]+<\/caption>\s*<image>https:\/\/[^<]+\.png<\/image>/);
    assert.match(xml, /<content_rating type="oars-1\.1"\s*\/>/);
    const releases = [...xml.matchAll(/<release version="([^"]+)" date="(\d{4}-\d\d-\d\d)"/g)].map((m) => m[1]);
    assert.equal(releases[0], VERSION, 'the newest release is this version');

    const man = path.join(usr, 'share/man/man1/tickvane.1.gz');
    const r = run('man', ['--warnings', '-E', 'UTF-8', '-l', '-Tutf8', '-Z', man]);
    assert.equal(r.status, 0);
    assert.equal(r.stderr, '', 'groff has no complaint');
    const page = run('man', ['-l', man], { env: { ...process.env, MANWIDTH: '80' } }).stdout;
    assert.match(page, new RegExp(`Tickvane ${VERSION.replace(/\./g, '\\.')}`));
    // Every option that --help lists is documented.
    const help = must(path.join(usr, 'bin/tickvane'), ['--help']);
    const options = [...help.matchAll(/^\s+(-\w), (--[\w-]+)/gm)];
    assert.ok(options.length >= 2);
    for (const [, short, long] of options) {
      assert.ok(page.includes(short) && page.includes(long), `the manual page documents ${short}, ${long}`);
    }
    for (const place of ['$XDG_DATA_HOME/tickvane', '$XDG_CONFIG_HOME/autostart/tickvane.desktop']) {
      assert.ok(help.includes(place) && page.includes(place), place);
    }
  });

  await t.test(
    'the unpacked program starts, repoints a stale start-at-login entry, shows its window and icon, and quits from the tray',
    async (tt) => {
      const exe = path.join(usr, 'bin/tickvane');
      assert.equal(must(exe, ['--version']), `Tickvane ${VERSION}\n`);
      assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs under dbus-run-session');

      const s = await xs.startSession({ width: 1280, height: 800 });
      tt.after(() => s.stop());
      const watcher = startWatcher();
      tt.after(() => watcher.stop());
      await watcher.ready();
      webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1' });
      // Start at login was turned on by a build that is gone since.
      const entry = path.join(s.dirs.config, 'autostart', 'tickvane.desktop');
      fs.mkdirSync(path.dirname(entry), { recursive: true });
      const stale =
        '[Desktop Entry]\nType=Application\nName=Tickvane\nExec="/nonexistent/build/host/tickvane"\nX-GNOME-Autostart-enabled=true\n';
      fs.writeFileSync(entry, stale);

      const app = xs.startApp(s, exe, {
        bus: false,
        env: { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS },
      });
      let running = true;
      tt.after(async () => {
        if (running) await app.stop('SIGKILL');
      });
      const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 30000 });
      // The class that the desktop entry's StartupWMClass names, so that a
      // panel shows the entry's icon for the window.
      assert.match(xs.x(s, 'xprop', '-id', id, 'WM_CLASS'), /= "tickvane", "Tickvane"$/m);
      // The window's own icon is the packaged artwork.
      const icons = windowIcons(s, id);
      assert.equal(icons.length, 1);
      assert.deepEqual([icons[0].w, icons[0].h], [16, 16]);
      const png = rgba(path.join(usr, 'share/icons/hicolor/16x16/apps/tickvane.png'));
      let worst = 0;
      for (let i = 0; i < png.length; i++) {
        // Colour of fully transparent pixels is meaningless.
        if (png[i - (i % 4) + 3] === 0 && icons[0].rgba[i - (i % 4) + 3] === 0) continue;
        worst = Math.max(worst, Math.abs(png[i] - icons[0].rgba[i]));
      }
      assert.ok(worst <= 2, `the window icon differs from the packaged 16x16 icon by up to ${worst}`);

      // The entry now starts the packaged program; nothing else changed.
      assert.equal(fs.readFileSync(entry, 'utf8'), stale.replace('/nonexistent/build/host/tickvane', exe));

      const service = await watcher.registered();
      const menu = await xs.waitFor(
        () => {
          const rows = sni('layout', service);
          return rows.find((r) => r.label === 'Quit') ? rows : null;
        },
        { what: 'the tray menu' },
      );
      sni('click', service, menu.find((r) => r.label === 'Quit').id);
      const code = await xs.exitWithin(app, 15000);
      running = code === 'still running';
      assert.equal(code, 0, app.stderr);
    },
  );
});
