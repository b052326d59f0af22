// SPDX-License-Identifier: MIT
// `list_windows` end to end: the harness build of the host under Xvfb and
// openbox, with another process's windows of every kind the command must
// keep or leave out, checked against what xwininfo and xprop say.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const xs = require('../lib/xsession');
const foreign = require('../lib/foreign');
const { startControl } = require('./control');

const hexId = (xid) => '0x' + Number(xid).toString(16);

test('list_windows', async (t) => {
  const s = await xs.startSession({ width: 1280, height: 800 });
  const ctl = await startControl();
  const app = xs.startApp(s, xs.HARNESS, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
  const apps = await foreign.start(s);
  t.after(async () => {
    await apps.stop();
    await app.stop();
    await ctl.close();
    await s.stop();
  });
  const main = (code) => ctl.run('main', code);
  const list = () => main("return tkvHost.invoke('list_windows', { ignored: [1] })");
  assert.equal(await main('return tkvHost.currentWindow.label'), 'main');

  // Kept: ordinary windows and dialogs, titles from _NET_WM_NAME or WM_NAME.
  const kept = {
    chart: { title: 'Chart EURUSD 5m', x: 60, y: 40, w: 520, h: 360 },
    dialog: { title: 'Ünïcødé 图表 — “chart”', type: 'dialog', x: 620, y: 80, w: 420, h: 300 },
    latin1: { title: 'Café', x: 200, y: 460, w: 300, h: 220 },
    frameless: { title: 'Frameless chart', decorated: false, x: 700, y: 450, w: 320, h: 240 },
  };
  // Left out, one reason each.
  const dropped = {
    utility: { title: 'Tool palette', type: 'utility', x: 10, y: 10, w: 200, h: 200 },
    dock: { title: 'Panel', type: 'dock', x: 0, y: 700, w: 400, h: 40 },
    toolbar: { title: 'Toolbar', type: 'toolbar', x: 40, y: 300, w: 200, h: 200 },
    noTaskbar: { title: 'No taskbar button', skipTaskbar: true, x: 300, y: 300, w: 200, h: 200 },
    elsewhere: { title: 'On desktop two', desktop: 1, x: 300, y: 300, w: 200, h: 200 },
    minimised: { title: 'Minimised chart', minimized: true, x: 300, y: 300, w: 400, h: 300 },
    untitled: { title: 'will lose its title', x: 320, y: 320, w: 200, h: 200 },
    ourPid: { title: 'Claims our process', x: 340, y: 340, w: 200, h: 200 },
  };
  const xids = {};
  for (const [id, o] of Object.entries({ ...kept, ...dropped })) xids[id] = await apps.open({ id, ...o });
  // WM_NAME alone, as a Latin-1 STRING (GTK writes that for this title).
  xs.x(s, 'xprop', '-id', xids.latin1, '-remove', '_NET_WM_NAME');
  assert.match(xs.x(s, 'xprop', '-id', xids.latin1, 'WM_NAME'), /WM_NAME\(STRING\) = "Caf/);
  xs.x(s, 'xprop', '-id', xids.untitled, '-remove', '_NET_WM_NAME');
  xs.x(s, 'xprop', '-id', xids.untitled, '-remove', 'WM_NAME');
  // Another process's window carrying our process id is left out by that id;
  // our own window with another process id is left out as ours.
  const hostPid = app.pid();
  xs.x(s, 'xprop', '-id', xids.ourPid, '-f', '_NET_WM_PID', '32c', '-set', '_NET_WM_PID', hostPid);
  const [mainId] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
  xs.x(s, 'xprop', '-id', mainId, '-f', '_NET_WM_PID', '32c', '-set', '_NET_WM_PID', apps.pid);
  // A second window of ours, hidden, then shown: never listed either.
  await main(`
    const w = tkvHost.createWindow('extra', 'index.html', { title: 'Chart EURUSD 5m', width: 300, height: 240, x: 500, y: 500 });
    return await new Promise((resolve) => { w.once('created', () => resolve('created')); w.once('creation-failed', resolve); });`);
  await xs.waitForWindows(s, { name: 'Chart EURUSD 5m', count: 1 });

  await t.test('lists what passes every filter, with the outer frame as xwininfo sees it', async () => {
    const records = await list();
    assert.deepEqual(
      records.map((r) => r.title).sort(),
      Object.values(kept)
        .map((o) => o.title)
        .sort(),
    );
    for (const r of records) {
      assert.deepEqual(Object.keys(r).sort(), ['h', 'title', 'w', 'x', 'y']);
      const id = Object.keys(kept).find((k) => kept[k].title === r.title);
      const g = xs.frameGeometry(s, hexId(xids[id]));
      assert.deepEqual({ x: r.x, y: r.y, w: r.w, h: r.h }, { x: g.x, y: g.y, w: g.width, h: g.height }, r.title);
    }
    // Decorated windows are listed with their frame: bigger than the client.
    const chart = records.find((r) => r.title === kept.chart.title);
    const client = xs.clientGeometry(s, hexId(xids.chart));
    assert.ok(chart.h > client.height && chart.y < client.y, 'the frame is included');
  });

  await t.test('front-most first, following the stacking order', async () => {
    // The root's stacking list, bottom-most first, reversed and filtered.
    const expected = () => {
      const stacking = xs.x(s, 'xprop', '-root', '_NET_CLIENT_LIST_STACKING').match(/0x[0-9a-f]+/g);
      return stacking
        .reverse()
        .map((hex) => Object.keys(kept).find((k) => hexId(xids[k]) === hex))
        .filter(Boolean)
        .map((k) => kept[k].title);
    };
    // openbox keeps the dialog above its application's other windows; among
    // the ordinary ones the activated window comes first.
    for (const id of ['latin1', 'chart', 'frameless', 'chart']) {
      xs.x(s, 'xdotool', 'windowactivate', '--sync', xids[id]);
      let titles = [];
      await xs
        .waitFor(
          async () => {
            titles = (await list()).map((r) => r.title);
            const normal = titles.filter((title) => title !== kept.dialog.title);
            return normal[0] === kept[id].title && JSON.stringify(titles) === JSON.stringify(expected());
          },
          { what: `${id} in front`, timeout: 5000 },
        )
        .catch((e) => {
          throw new Error(`${e.message}: ${JSON.stringify(titles)}, stacking ${JSON.stringify(expected())}`);
        });
    }
  });

  await t.test('a moved, restored, retitled or closed window is seen at the next call', async () => {
    await apps.move('chart', 90, 70);
    await xs.waitFor(
      async () => {
        const r = (await list()).find((w) => w.title === kept.chart.title);
        return r && r.x === 90 && r.y === 70;
      },
      { what: 'the moved chart' },
    );
    xs.x(s, 'xdotool', 'windowactivate', '--sync', xids.minimised);
    await xs.waitFor(async () => (await list()).some((w) => w.title === 'Minimised chart'), {
      what: 'the restored chart',
    });
    await apps.retitle('chart', 'Chart GBPUSD 5m');
    await apps.close('dialog');
    await xs.waitFor(
      async () => {
        const titles = (await list()).map((r) => r.title);
        return (
          titles.includes('Chart GBPUSD 5m') &&
          !titles.includes(kept.chart.title) &&
          !titles.includes(kept.dialog.title)
        );
      },
      { what: 'the retitled and the closed window' },
    );
  });

  await t.test('whatever changed before a call is in that very answer', async () => {
    // Each change is made, then waited for as xwininfo and xprop see it;
    // then a single call must answer the new state. No retry: the lister
    // keeps what it read about each window, and a change it missed would
    // show here as a stale answer.
    const watched = { id: 'watched', title: 'Watched chart', x: 400, y: 120, w: 360, h: 260 };
    const xid = await apps.open(watched);
    const hex = hexId(xid);
    const prop = (name, root = false) => xs.x(s, 'xprop', ...(root ? ['-root'] : ['-id', hex]), name);
    const stacking = () => prop('_NET_CLIENT_LIST_STACKING', true);
    let title = watched.title;
    const listed = (records) => records.find((r) => r.title === title);
    const atFrame = (records) => {
      const r = listed(records);
      assert.ok(r, `${title} is listed`);
      const g = xs.frameGeometry(s, hex);
      assert.deepEqual({ x: r.x, y: r.y, w: r.w, h: r.h }, { x: g.x, y: g.y, w: g.width, h: g.height });
    };
    const absent = (records) => assert.equal(listed(records), undefined, `${title} is left out`);
    let second;
    let beforeMinimised = null;
    const cases = [
      { what: 'seen for the first time', change: () => {}, settled: () => stacking().includes(hex), expect: atFrame },
      {
        what: 'moved',
        change: () => apps.move('watched', 150, 120),
        settled: () => {
          const g = xs.frameGeometry(s, hex);
          return g.x === 150 && g.y === 120;
        },
        expect: atFrame,
      },
      {
        what: 'resized',
        change: () => xs.x(s, 'xdotool', 'windowsize', xid, 333, 222),
        settled: () => xs.clientGeometry(s, hex).width === 333,
        expect: atFrame,
      },
      {
        what: 'retitled',
        change: () => {
          title = 'Watched — renamed';
          xs.x(s, 'xprop', '-id', hex, '-f', '_NET_WM_NAME', '8u', '-set', '_NET_WM_NAME', title);
        },
        settled: () => true,
        expect: atFrame,
      },
      {
        what: 'sent to workspace two',
        change: () => xs.x(s, 'wmctrl', '-i', '-r', hex, '-t', '1'),
        settled: () => /= 1$/m.test(prop('_NET_WM_DESKTOP')),
        expect: absent,
      },
      {
        what: 'back on workspace one',
        change: () => xs.x(s, 'wmctrl', '-i', '-r', hex, '-t', '0'),
        settled: () => /= 0$/m.test(prop('_NET_WM_DESKTOP')),
        expect: atFrame,
      },
      {
        what: 'workspace two shown',
        change: () => xs.x(s, 'wmctrl', '-s', '1'),
        settled: () => /= 1$/m.test(prop('_NET_CURRENT_DESKTOP', true)),
        expect: absent,
      },
      {
        what: 'workspace one shown again',
        change: () => xs.x(s, 'wmctrl', '-s', '0'),
        settled: () => /= 0$/m.test(prop('_NET_CURRENT_DESKTOP', true)),
        expect: atFrame,
      },
      {
        what: 'made a utility window',
        change: () =>
          xs.x(
            s,
            'xprop',
            '-id',
            hex,
            '-f',
            '_NET_WM_WINDOW_TYPE',
            '32a',
            '-set',
            '_NET_WM_WINDOW_TYPE',
            '_NET_WM_WINDOW_TYPE_UTILITY',
          ),
        settled: () => true,
        expect: absent,
      },
      {
        what: 'an ordinary window again',
        change: () =>
          xs.x(
            s,
            'xprop',
            '-id',
            hex,
            '-f',
            '_NET_WM_WINDOW_TYPE',
            '32a',
            '-set',
            '_NET_WM_WINDOW_TYPE',
            '_NET_WM_WINDOW_TYPE_NORMAL',
          ),
        settled: () => true,
        expect: atFrame,
      },
      {
        what: 'minimised',
        change: () => {
          beforeMinimised = xs.frameGeometry(s, hex);
          return xs.x(s, 'xdotool', 'windowminimize', '--sync', xid);
        },
        settled: () => xs.netWmState(s, hex).includes('_NET_WM_STATE_HIDDEN'),
        expect: absent,
      },
      {
        what: 'restored',
        change: () => xs.x(s, 'wmctrl', '-i', '-a', hex),
        // openbox animates the frame back from the minimised spot, through
        // places and sizes: restored when the frame is whole where it was.
        settled: () => {
          const g = xs.frameGeometry(s, hex);
          const [a, b] = [g, beforeMinimised].map(({ x, y, width, height }) => ({ x, y, width, height }));
          return !xs.netWmState(s, hex).includes('_NET_WM_STATE_HIDDEN') && JSON.stringify(a) === JSON.stringify(b);
        },
        expect: atFrame,
      },
      {
        what: 'another window opened',
        change: async () => {
          second = hexId(await apps.open({ id: 'second', title: 'Second chart', x: 30, y: 30, w: 300, h: 200 }));
        },
        settled: () => stacking().includes(second),
        expect: (records) => {
          const r = records.find((w) => w.title === 'Second chart');
          const g = xs.frameGeometry(s, second);
          assert.deepEqual(r && { x: r.x, y: r.y, w: r.w, h: r.h }, { x: g.x, y: g.y, w: g.width, h: g.height });
          atFrame(records);
        },
      },
      {
        what: 'closed',
        change: () => {
          title = 'Second chart';
          return apps.close('second');
        },
        settled: () => !stacking().includes(second),
        expect: absent,
      },
    ];
    for (const c of cases) {
      await c.change();
      await xs.waitFor(() => c.settled(), { what: `${c.what}, as the X tools see it` });
      const records = await list();
      try {
        c.expect(records);
      } catch (e) {
        e.message = `${c.what}: ${e.message}\n${JSON.stringify(records)}`;
        throw e;
      }
    }
  });

  await t.test('a window that draws its own decorations is listed without its shadow margin', async () => {
    const xid = await apps.open({ id: 'csd', title: 'Chart CSD', csd: true, x: 420, y: 260, w: 400, h: 300 });
    const hex = hexId(xid);
    // GTK declares the margin of its shadow only to a window manager that
    // lists _GTK_FRAME_EXTENTS as supported (GNOME's, KDE's; not openbox):
    // declared here as GTK does, 23 px aside, 17 above, 29 below.
    xs.x(s, 'xprop', '-id', hex, '-f', '_GTK_FRAME_EXTENTS', '32c', '-set', '_GTK_FRAME_EXTENTS', '23, 23, 17, 29');
    const c = xs.clientGeometry(s, hex);
    const visible = { x: c.x + 23, y: c.y + 17, w: c.width - 46, h: c.height - 46 };
    let r;
    await xs
      .waitFor(
        async () => {
          r = (await list()).find((w) => w.title === 'Chart CSD');
          return r && r.x === visible.x && r.y === visible.y && r.w === visible.w && r.h === visible.h;
        },
        { what: 'the visible rectangle', timeout: 5000 },
      )
      .catch(() => {
        assert.deepEqual(r && { x: r.x, y: r.y, w: r.w, h: r.h }, visible);
      });
    // A margin larger than the window leaves nothing to show: not listed.
    xs.x(s, 'xprop', '-id', hex, '-f', '_GTK_FRAME_EXTENTS', '32c', '-set', '_GTK_FRAME_EXTENTS', '4000, 0, 0, 0');
    await xs.waitFor(async () => !(await list()).some((w) => w.title === 'Chart CSD'), { what: 'the window left out' });
    await apps.close('csd');
  });

  await t.test('a 64 MiB title is read in part, cut at a character, and costs no memory', async (st) => {
    const rss = () =>
      Number(
        require('node:fs')
          .readFileSync(`/proc/${app.pid()}/status`, 'utf8')
          .match(/VmRSS:\s+(\d+)/)[1],
      ) * 1024;
    await apps.open({ id: 'huge', title: 'Huge', x: 500, y: 300, w: 300, h: 240 });
    // 3-byte characters: a cut at a power of two falls inside one.
    await apps.bigTitle('huge', '图', 64 << 20);
    const mine = (records) => records.find((r) => r.title.startsWith('图'));
    await xs.waitFor(async () => mine(await list()), { what: 'the window with the huge title' });
    const before = rss();
    const times = [];
    for (let i = 0; i < 6; i++) {
      // Any change of the window's properties has them read again.
      await apps.touch('huge');
      const started = Date.now();
      const r = mine(await list());
      times.push(Date.now() - started);
      st.diagnostic(
        `list ${i + 1}: ${times[i]} ms, the host ${((rss() - before) / 1048576).toFixed(1)} MiB above its size before`,
      );
      assert.ok(r, 'still listed');
      assert.ok(Buffer.byteLength(r.title) <= 4096, `title of ${Buffer.byteLength(r.title)} bytes`);
      assert.equal(r.title, '图'.repeat(r.title.length), 'no broken or replaced character at the cut');
      assert.ok(r.title.length >= 1000, 'a long title is kept up to the cut');
    }
    const grown = rss() - before;
    assert.ok(grown < 16 << 20, `the host grew by ${(grown / 1048576).toFixed(1)} MiB`);
    await apps.close('huge');
  });

  await t.test('without a window manager the list is empty and the host lives on', async () => {
    const openbox = s.procs.find((p) => p.spawnfile === 'openbox');
    openbox.kill('SIGKILL');
    await xs.waitFor(async () => (await list()).length === 0, { what: 'an empty list' });
    assert.equal(await main('return tkvHost.currentWindow.label'), 'main');
  });
});
