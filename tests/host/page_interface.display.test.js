// SPDX-License-Identifier: MIT
// The page interface end to end: the harness build of the host (same host,
// test pages that take orders from this test) under Xvfb and openbox.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const xs = require('../lib/xsession');
const { startControl } = require('./control');

// A 1 x 1 PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const near = (a, b, tol = 2) => Math.abs(a - b) <= tol;

test('page interface', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const ctl = await startControl();
  const env = { TKV_HARNESS_PORT: String(ctl.port) };
  let app = xs.startApp(s, xs.HARNESS, { env });
  t.after(async () => {
    await app.stop();
    await ctl.close();
    await s.stop();
  });
  const main = (code) => ctl.run('main', code);
  const second = (code) => ctl.run('widget-2', code);
  assert.equal(await main('return tkvHost.currentWindow.label'), 'main');

  await t.test('commands resolve with JSON or reject with a text', async () => {
    assert.deepEqual(await main("return tkvHost.invoke('harness_config')"), { port: ctl.port });
    await assert.rejects(main("return tkvHost.invoke('nope')"), { message: 'command nope not found' });
    await assert.rejects(
      main("return tkvHost.invoke('harness_config', [1])"),
      /invalid args for command `harness_config`/,
    );
    await assert.rejects(
      main('return tkvHost.currentWindow.setPosition(1.5, 2)'),
      /invalid args `x` for command `window_set_position`: invalid value: floating point `1.5`/,
    );
    await assert.rejects(main("return tkvHost.emit('bad name!')"), /invalid event name/);
    // A lone surrogate survives the page's JSON but not the host's: the
    // rejection names the argument and the command.
    await assert.rejects(
      main("return tkvHost.invoke('set_tray', { rgba: [], width: 1, height: 1, tooltip: 'a\\ud800' })"),
      {
        message: 'invalid args `tooltip` for command `set_tray`: a string with a lone UTF-16 surrogate',
      },
    );
    // The page's global scope holds the interface object and nothing else
    // of the host's: a page may declare any name of its own.
    assert.deepEqual(
      await main(`
      const s = document.createElement('script');
      s.src = 'own_name.js';
      await new Promise((resolve, reject) => { s.onload = resolve; s.onerror = reject; document.body.appendChild(s); });
      return [window.__own, Object.keys(window).filter((k) => /^tkv|^TKV/i.test(k))];`),
      [7, ['tkvHost']],
    );
  });

  await t.test('the user agent names the program and the project version', async () => {
    assert.ok(process.env.TKV_VERSION, 'TKV_VERSION is set');
    const agent = await main('return navigator.userAgent');
    assert.ok(agent.endsWith(` Tickvane/${process.env.TKV_VERSION}`), agent);
  });

  // A build in a place other users can change (a checkout under /tmp) is
  // never started at login: there enable is refused, with the reason.
  const loginRefusal = await main("return tkvHost.invoke('start_at_login_refusal')");

  await t.test('start at login through the page interface', async () => {
    const entry = path.join(s.dirs.config, 'autostart', 'tickvane.desktop');
    assert.equal(await main("return tkvHost.invoke('plugin:autostart|is_enabled')"), false);
    if (loginRefusal) {
      await assert.rejects(main("return tkvHost.invoke('plugin:autostart|enable')"), { message: loginRefusal });
      assert.equal(fs.existsSync(entry), false, 'no entry for a build others can change');
      t.diagnostic(`this build is not started at login: ${loginRefusal}`);
      return;
    }
    // These take no arguments and ignore whatever is passed.
    assert.equal(await main("return tkvHost.invoke('plugin:autostart|is_enabled', [1, 2])"), false);
    assert.equal(await main("return tkvHost.invoke('plugin:autostart|enable', 'x')"), null);
    assert.match(
      fs.readFileSync(entry, 'utf8'),
      new RegExp(`^Exec="${xs.HARNESS.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"$`, 'm'),
    );
    assert.equal(await main("return tkvHost.invoke('plugin:autostart|is_enabled')"), true);
    assert.equal(await main("return tkvHost.invoke('plugin:autostart|disable')"), null);
    assert.equal(fs.existsSync(entry), false);
    await assert.rejects(main("return tkvHost.invoke('plugin:autostart|disable')"), {
      message: 'No such file or directory (os error 2)',
    });
  });

  await t.test('create, find, move, resize, hide, show and close another window', async () => {
    const created = await main(`
      const w = tkvHost.createWindow('widget-2', 'index.html', { title: 'second', width: 240, height: 160, x: 100, y: 120,
        decorations: false, resizable: false, alwaysOnTop: true });
      return await new Promise((resolve) => { w.once('created', () => resolve('created')); w.once('creation-failed', resolve); });`);
    assert.equal(created, 'created');
    assert.equal(await second('return tkvHost.currentWindow.label'), 'widget-2');
    const [id] = await xs.waitForWindows(s, { name: 'second', count: 1 });
    let g = xs.frameGeometry(s, id);
    assert.deepEqual([g.x, g.y, g.width, g.height], [100, 120, 240, 160]);

    assert.deepEqual(await main(`return [!!(await tkvHost.getWindow('widget-2')), await tkvHost.getWindow('nope')]`), [
      true,
      null,
    ]);
    // Every view after the first is related to it: one web process serves both windows.
    const webProcesses = xs.sessionProcesses(s).filter(xs.isWebProcess);
    assert.equal(webProcesses.length, 1, 'one web process for all windows');
    const failures = await main(`
      const attempt = (label, url) => new Promise((resolve) => {
        const w = tkvHost.createWindow(label, url, {});
        w.once('created', () => resolve('created'));
        w.once('creation-failed', resolve);
      });
      return [await attempt('widget-2', 'index.html'), await attempt('other', 'http://127.0.0.1:1/x.html'),
              await attempt('bad label', 'index.html'), await attempt('up', '../index.html')];`);
    assert.match(failures[0], /a window with label `widget-2` already exists/);
    assert.match(failures[1], /invalid page address/);
    assert.match(failures[2], /invalid window label/);
    assert.match(failures[3], /invalid page address/);

    // Moves: by another window, reported to the moved window's own page.
    await second('window.__moves = []; await tkvHost.currentWindow.onMoved((p) => window.__moves.push(p));');
    await main("await (await tkvHost.getWindow('widget-2')).setPosition(300, 200)");
    await xs.waitFor(
      () => {
        g = xs.frameGeometry(s, id);
        return g.x === 300 && g.y === 200;
      },
      { what: 'move to 300,200' },
    );
    assert.deepEqual(await main("return (await tkvHost.getWindow('widget-2')).outerPosition()"), { x: 300, y: 200 });
    await xs.waitFor(async () => (await second('return window.__moves')).some((p) => p.x === 300 && p.y === 200), {
      what: 'move notification',
    });

    await main("await (await tkvHost.getWindow('widget-2')).setSize(200, 100)");
    await xs.waitFor(
      () => {
        g = xs.clientGeometry(s, id);
        return g.width === 200 && g.height === 100;
      },
      { what: 'resize to 200x100' },
    );
    assert.deepEqual(await second('return tkvHost.currentWindow.innerSize()'), { width: 200, height: 100 });
    assert.equal(await second('return tkvHost.currentWindow.scaleFactor()'), 1);

    await main("await (await tkvHost.getWindow('widget-2')).hide()");
    await xs.waitFor(() => !xs.clientGeometry(s, id).mapped, { what: 'hidden' });
    await main(
      "const w = await tkvHost.getWindow('widget-2'); await w.show(); await w.unminimize(); await w.setFocus();",
    );
    await xs.waitFor(() => xs.clientGeometry(s, id).mapped, { what: 'shown' });
    await xs.waitFor(
      () => {
        g = xs.frameGeometry(s, id);
        return g.x === 300 && g.y === 200;
      },
      { what: 'shown where it was hidden' },
    );
  });

  await t.test('events reach every window, the sender included; payload null when none', async () => {
    for (const w of [main, second]) {
      await w("window.__events = []; await tkvHost.listen('ping', (p) => window.__events.push(p));");
    }
    await second("await tkvHost.emit('ping', { n: 1, text: 'caf\\u00e9 \\u2028' }); await tkvHost.emit('ping');");
    for (const w of [main, second]) {
      await xs.waitFor(async () => (await w('return window.__events')).length === 2, { what: 'two events' });
      assert.deepEqual(await w('return window.__events'), [{ n: 1, text: 'café \u2028' }, null]);
    }
    await main("window.__off = await tkvHost.listen('pong', () => window.__events.push('pong')); window.__off();");
    await second("await tkvHost.emit('pong', 1)");
    await xs.nothingHappens(300, 'an unlistened handler hearing the event');
    assert.equal((await main('return window.__events')).length, 2, 'an unlistened handler gets nothing');
  });

  await t.test('ignoring the mouse lets clicks through; drag regions move the window', async () => {
    const [id] = xs.findWindows(s, { name: 'second' });
    const click = (x, y) => xs.x(s, 'xdotool', 'mousemove', x, y, 'click', 1);
    const downs = async () => await second("return window.__log.filter((e) => e.type === 'mousedown').length");
    const before = await downs();
    await second('await tkvHost.currentWindow.setIgnoreCursorEvents(true)');
    click(420, 270);
    await xs.nothingHappens(400, 'the click reaching the window that ignores the mouse');
    assert.equal(await downs(), before, 'the click passed through');
    await second('await tkvHost.currentWindow.setIgnoreCursorEvents(false)');
    click(420, 270);
    await xs.waitFor(async () => (await downs()) === before + 1, { what: 'the window to take clicks again' });

    // A press on the button inside the drag region does not move the window.
    let g = xs.frameGeometry(s, id);
    const start = { x: g.x, y: g.y };
    await xs.drag(s, start.x + 30, start.y + 28, 80, 60);
    await xs.nothingHappens(400, 'the window moving for a press on its button');
    g = xs.frameGeometry(s, id);
    assert.deepEqual({ x: g.x, y: g.y }, start, "a press on a button in the region is the button's");
    await xs.drag(s, start.x + 150, start.y + 10, 100, 90);
    await xs
      .waitFor(
        () => {
          g = xs.frameGeometry(s, id);
          return near(g.x, start.x + 100, 3) && near(g.y, start.y + 90, 3);
        },
        { timeout: 3000, what: `the window dragged by (100, 90) from ${start.x},${start.y}` },
      )
      .catch(() => assert.fail(`dragged to ${g.x},${g.y} from ${start.x},${start.y}`));
    // Outside the region a press is only a press.
    await xs.drag(s, start.x + 150 + 100, start.y + 90 + 80, 50, 50);
    await xs.nothingHappens(400, 'the window moving for a press outside its drag region');
    const g2 = xs.frameGeometry(s, id);
    assert.deepEqual({ x: g2.x, y: g2.y }, { x: g.x, y: g.y });
  });

  await t.test("only the app origin's top frames reach the host", async () => {
    await main("window.__reached = []; await tkvHost.listen('probe-reached', (p) => window.__reached.push(p));");
    const base = `http://127.0.0.1:${ctl.port}`;
    const frames = await main(`
      const add = (attrs) => new Promise((resolve) => {
        const f = document.createElement('iframe');
        Object.assign(f, attrs);
        f.onload = () => resolve(true);
        setTimeout(() => resolve(false), 1500);
        document.body.appendChild(f);
      });
      await add({ sandbox: 'allow-scripts', src: 'probe.html' });
      await add({ src: '${base}/evil-frame' });
      await add({ src: 'data:text/html,<script>parent.postMessage({probe: {hasHost: typeof tkvHost}}, "*")</scr' + 'ipt>' });
      await new Promise((r) => setTimeout(r, 500));
      return window.__log.filter((e) => e.type === 'message').map((e) => ({ origin: e.origin, probe: e.data.probe }));`);
    const sandboxed = frames.find((f) => f.origin === 'null');
    assert.ok(sandboxed, 'the sandboxed frame ran: ' + JSON.stringify(frames));
    assert.equal(sandboxed.probe.hasHost, false);
    assert.equal(sandboxed.probe.hasHandler, false);
    assert.match(sandboxed.probe.parentHost, /^blocked/);
    assert.match(sandboxed.probe.parentDispatch, /^blocked/);
    assert.equal(frames.length, 1, 'the data: frame never loaded');
    assert.deepEqual(await main('return window.__reached'), [], 'no forged call reached the host');

    // Navigation away from the app origin is refused; so are new windows.
    await main(`window.open('${base}/evil-open'); location.href = '${base}/evil-nav';`).catch(() => {});
    await xs.nothingHappens(1000, 'a navigation or a window away from the app origin');
    assert.equal(await main('return location.href'), 'tkv://app/index.html');
    assert.deepEqual(ctl.stray, [], 'no request left the app origin');
  });

  await t.test('the scheme serves table entries only', async () => {
    const r = await main(`
      const get = (u) => fetch(u).then((res) => res.status + ' ' + res.headers.get('content-type'), (e) => 'error');
      return [await get('tkv://app/index.html'), await get('tkv://app/agent.js'), await get('tkv://app/nothere.html'),
              await get('tkv://app/../../../etc/passwd'),
              await get('tkv://app/index.html/'), await get('tkv://app/index.html%00'), await get('tkv://other/index.html')];`);
    assert.match(r[0], /^200 text\/html/);
    assert.match(r[1], /^200 text\/javascript/);
    assert.deepEqual(r.slice(2), ['error', 'error', 'error', 'error', 'error']);
  });

  await t.test("pages load and send nothing outside the app's own scheme", async () => {
    // A loopback server that is not the test's control server.
    const seen = [];
    const other = http.createServer((req, res) => {
      seen.push(req.url);
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
      res.end(PIXEL);
    });
    await new Promise((r) => other.listen(0, '127.0.0.1', r));
    t.after(() => new Promise((r) => other.close(r)));
    const elsewhere = `http://127.0.0.1:${other.address().port}`;
    const r = await main(`
      const image = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('refused');
        img.src = src;
      });
      const style = (href) => new Promise((resolve) => {
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        link.onload = () => resolve('loaded');
        link.onerror = () => resolve('refused');
        link.href = href;
        document.head.appendChild(link);
      });
      const own = await fetch('tkv://app/index.html');
      return {
        policy: own.headers.get('content-security-policy'),
        fetch: await fetch('${elsewhere}/fetch').then(() => 'sent', () => 'refused'),
        beacon: navigator.sendBeacon('${elsewhere}/beacon', 'x'),
        image: await image('${elsewhere}/image.png'),
        style: await style('${elsewhere}/style.css'),
        dataImage: await image('data:image/png;base64,${PIXEL.toString('base64')}'),
      };`);
    await xs.nothingHappens(500, 'a request reaching the other origin');
    assert.match(r.policy, /^default-src 'none'; /);
    assert.match(r.policy, /; frame-src tkv:; /);
    assert.deepEqual(
      { fetch: r.fetch, image: r.image, style: r.style, dataImage: r.dataImage },
      { fetch: 'refused', image: 'refused', style: 'refused', dataImage: 'loaded' },
    );
    assert.deepEqual(seen, [], 'no request reached the other loopback server');
  });

  await t.test('the allow-list: a window outside it gets the host commands alone', async () => {
    const entry = path.join(s.dirs.config, 'autostart', 'tickvane.desktop');
    const open = async (label, x) =>
      main(`
      const w = tkvHost.createWindow('${label}', 'index.html?port=${ctl.port}', { title: '${label}', width: 200, height: 120, x: ${x}, y: 500 });
      return await new Promise((resolve) => { w.once('created', () => resolve('created')); w.once('creation-failed', resolve); });`);
    assert.equal(await open('stranger', 40), 'created');
    assert.equal(await open('widget-x', 600), 'created');
    await main("window.__probes = []; await tkvHost.listen('probe', (p) => window.__probes.push(p));");
    // One call of each group, and operations no window may use, sent raw
    // through the bridge as a page could.
    const calls = `
      const settle = (p) => p.then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ error: e.message }));
      let rawId = 1e9;
      const raw = (op, args) => new Promise((resolve) => {
        const id = rawId++;
        const on = (event) => {
          const msg = JSON.parse(event.detail);
          if (msg.id !== id) return;
          document.removeEventListener('tkv:from-host', on);
          resolve(msg.ok ? { ok: msg.value } : { error: msg.error });
        };
        document.addEventListener('tkv:from-host', on);
        document.dispatchEvent(new CustomEvent('tkv:to-host', { detail: JSON.stringify({ id, op, args }) }));
      });
      const me = tkvHost.currentWindow;
      const rgba = new Array(16 * 16 * 4).fill(200);
      return {
        hostCommand: await settle(tkvHost.invoke('set_tray', { rgba, width: 16, height: 16, tooltip: 'from ' + me.label })),
        startAtLogin: await settle(tkvHost.invoke('plugin:autostart|enable')),
        command: await settle(tkvHost.invoke('harness_config')),
        events: await settle(tkvHost.emit('probe', me.label)),
        windowQuery: await settle(tkvHost.getWindow('main').then((w) => !!w)),
        windowChange: await settle(me.setPosition(900, 40)),
        webView: await new Promise((resolve) => {
          const w = tkvHost.createWindow(me.label + '-child', 'index.html', {});
          w.once('created', () => resolve({ ok: 'created' }));
          w.once('creation-failed', (m) => resolve({ error: m }));
        }),
        setTitle: await raw('window_set_title', { label: me.label, title: 'renamed' }),
        minSize: await raw('window_set_min_size', { label: me.label, width: 10, height: 10 }),
      };`;
    const [strangerId] = await xs.waitForWindows(s, { name: 'stranger', count: 1 });
    const before = xs.frameGeometry(s, strangerId);

    const stranger = await ctl.run('stranger', calls);
    // Run (no panel on this session's bus shows the tray).
    assert.deepEqual(stranger.hostCommand, { ok: false });
    for (const [group, op] of [
      ['startAtLogin', 'command `plugin:autostart|enable`'],
      ['command', 'command `harness_config`'],
      ['events', 'page operation `emit`'],
      ['windowQuery', 'page operation `window_exists`'],
      ['windowChange', 'page operation `window_set_position`'],
      ['webView', 'page operation `window_create`'],
      ['setTitle', 'page operation `window_set_title`'],
      ['minSize', 'page operation `window_set_min_size`'],
    ]) {
      assert.deepEqual(stranger[group], { error: `${op} is not allowed for window \`stranger\`` }, group);
    }
    await xs.nothingHappens(500, "the stranger's refused calls doing anything");
    assert.equal(fs.existsSync(entry), false, 'no start-at-login entry');
    assert.deepEqual(await main('return window.__probes'), [], 'no event');
    const after = xs.frameGeometry(s, strangerId);
    assert.deepEqual([after.x, after.y], [before.x, before.y], 'not moved');
    assert.equal(await main("return tkvHost.getWindow('stranger-child')"), null);
    assert.equal(xs.tryX(s, 'xdotool', 'getwindowname', strangerId).trim(), 'stranger');

    const widget = await ctl.run('widget-x', calls);
    assert.deepEqual(
      { ...widget, command: undefined },
      {
        hostCommand: { ok: false },
        startAtLogin: loginRefusal ? { error: loginRefusal } : { ok: null },
        command: undefined,
        events: { ok: null },
        windowQuery: { ok: true },
        windowChange: { ok: null },
        webView: { ok: 'created' },
        setTitle: { error: 'page operation `window_set_title` is not allowed for window `widget-x`' },
        minSize: { error: 'page operation `window_set_min_size` is not allowed for window `widget-x`' },
      },
    );
    assert.deepEqual(widget.command, { ok: { port: ctl.port } });
    await xs.waitFor(async () => (await main('return window.__probes')).length === 1, { what: "the widget's event" });
    const [widgetId] = xs.findWindows(s, { name: 'widget-x' });
    await xs.waitFor(
      () => {
        const g = xs.frameGeometry(s, widgetId);
        return g.x === 900 && g.y === 40;
      },
      { what: 'widget-x moved' },
    );
    if (loginRefusal) {
      assert.equal(fs.existsSync(entry), false, 'no entry for a build others can change');
    } else {
      assert.ok(fs.existsSync(entry));
      assert.equal(await main("return tkvHost.invoke('plugin:autostart|disable')"), null);
    }
    await main(
      "for (const l of ['stranger', 'widget-x', 'widget-x-child']) await (await tkvHost.getWindow(l)).close();",
    );
  });

  await t.test(
    'each window kind shows its one page: other pages are refused at creation and on navigation',
    async () => {
      const open = (label, url) =>
        main(`
      const w = tkvHost.createWindow('${label}', '${url}', { title: '${label}', width: 200, height: 120, x: 300, y: 500 });
      return await new Promise((resolve) => { w.once('created', () => resolve('created')); w.once('creation-failed', resolve); });`);
      assert.equal(
        await open('dock-outline', 'index.html'),
        'window `dock-outline` shows outline.html only, not `index.html`',
      );
      assert.equal(
        await open('settings', `index.html?port=${ctl.port}`),
        'window `settings` shows settings.html only, not `index.html`',
      );
      assert.equal(await open('widget-7', 'probe.html'), 'window `widget-7` shows index.html only, not `probe.html`');
      assert.equal(await main("return tkvHost.getWindow('dock-outline')"), null);
      // A widget window that sets its location to another page stays where it
      // is. The navigation starts once the answer is out: a load that starts
      // may end the requests the page has under way, the answer among them.
      assert.equal(await open('widget-8', `index.html?port=${ctl.port}`), 'created');
      assert.equal(await ctl.run('widget-8', "setTimeout(() => { location.href = 'probe.html'; }, 500); return 1"), 1);
      await xs.nothingHappens(1500, 'the widget window loading another page');
      assert.equal(await ctl.run('widget-8', 'return location.pathname'), '/index.html');
      await main("await (await tkvHost.getWindow('widget-8')).close()");
    },
  );

  await t.test('closing a window from another page', async () => {
    await main("await (await tkvHost.getWindow('widget-2')).close()");
    await xs.waitFor(() => xs.findWindows(s, { name: 'second', onlyVisible: false }).length === 0, {
      what: 'second gone',
    });
    assert.equal(await main("return tkvHost.getWindow('widget-2')"), null);
    await assert.rejects(
      main(
        "return tkvHost.invoke('plugin:autostart|is_enabled').then(() => tkvHost.getWindow('x')).then(() => tkvHost.currentWindow.setSize(10000, 10))",
      ),
      /outside/,
    );
  });

  await t.test('local storage lives under the data folder and survives a restart', async () => {
    const isWebKit = (pid) => /WebKit/.test(xs.commandLine(pid));
    const restart = async () => {
      await xs.waitFor(() => xs.sessionProcesses(s).filter(isWebKit).length === 0, {
        what: 'web processes gone',
        timeout: 15000,
      });
      ctl.forget('main');
      app = xs.startApp(s, xs.HARNESS, { env });
    };
    // An ordinary end: the last window closes.
    await main("localStorage.setItem('tkv.kept', 'yes')");
    xs.x(s, 'wmctrl', '-c', 'Tickvane');
    assert.equal(await app.exited, 0);
    const dataDir = path.join(s.dirs.data, 'tickvane');
    const files = fs.readdirSync(dataDir, { recursive: true }).map(String);
    assert.ok(
      files.some((f) => /localstorage/i.test(f)),
      'local storage files under ' + dataDir + ': ' + files.join(', '),
    );
    await restart();
    assert.equal(await main("return localStorage.getItem('tkv.kept')"), 'yes');

    // A hard kill of the host alone, a moment after the write: the web
    // processes write the data out as they go away.
    await main("localStorage.setItem('tkv.killed', 'still here')");
    // The moment between the write and the kill is the case itself: no
    // event to wait for: the write need not have reached the disk yet.
    await xs.sleep(2000);
    await app.stop('SIGKILL');
    await restart();
    assert.equal(await main("return localStorage.getItem('tkv.killed')"), 'still here');
  });
});
