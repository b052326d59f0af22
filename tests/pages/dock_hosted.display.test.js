// SPDX-License-Identifier: MIT
// Docking a widget onto another application's window, end to end: the test
// build of the host with the product's pages under Xvfb, openbox and
// xcompmgr, a chart window from another process, drags made by moving the
// widget window in steps, and positions read back from X.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const xs = require('../lib/xsession');
const foreign = require('../lib/foreign');
const webstorage = require('../lib/webstorage');
const { startControl } = require('../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const CHART = 'Chart ES 5m \u00b7 \u2191';

async function desktop(t, { scale = 1 } = {}) {
  const s = await xs.startSession({ width: 1400, height: 900, scale });
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] });
  const ctl = await startControl();
  // The chart's own toolkit runs unscaled: its sizes are physical pixels.
  const apps = await foreign.start(s, { env: { GDK_SCALE: '1' } });
  let app = null;
  const d = {
    s,
    ctl,
    apps,
    run: (code) => ctl.run('main', code),
    async start() {
      app = xs.startApp(s, HOSTED, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
      [d.id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 20000 });
      assert.equal(await d.run('return TKV.INST'), 'main');
    },
    async stop() {
      if (app) await app.stop();
      app = null;
      ctl.forget('main');
    },
    pos: () => {
      const g = xs.frameGeometry(s, d.id);
      return { x: g.x, y: g.y };
    },
    record: () => d.run("return JSON.parse(localStorage.getItem('tkv.inst.main') || '{}')"),
    classes: () =>
      d.run(
        "return [...document.getElementById('frame').classList].filter((c) => /dock|snap/.test(c)).sort().join(' ')",
      ),
    chart: async (title = CHART) =>
      (await d.run("return tkvHost.invoke('list_windows')")).find((w) => w.title === title),
    // A drag as the window manager reports one: the window moves in steps
    // 70 ms apart, then, for `hold` rounds, wiggles by a pixel at the end
    // every 100 ms as a hand that holds still. The chart's program moves it
    // from one timer, so the pauses stay short on a busy machine (a pause
    // past the settle delay would end the drag early); resolves when done.
    drag(to, { steps = 6, hold = 0 } = {}) {
      const from = d.pos();
      const path = [];
      for (let i = 1; i <= steps; i++) {
        path.push([
          Math.round(from.x + ((to.x - from.x) * i) / steps),
          Math.round(from.y + ((to.y - from.y) * i) / steps),
          70,
        ]);
      }
      for (let i = 0; i < hold; i++) path.push([to.x + 1, to.y, 100], [to.x, to.y, 100]);
      return apps.drag(d.id, path);
    },
    // At a scale of 2 GTK places windows on even physical pixels only.
    async waitAt(p, what) {
      const tol = scale - 1;
      await xs.waitFor(
        () => {
          const c = d.pos();
          return Math.abs(c.x - p.x) <= tol && Math.abs(c.y - p.y) <= tol;
        },
        { timeout: 5000, what: `${what} at ${JSON.stringify(p)}, now ${JSON.stringify(d.pos())}` },
      );
    },
    async key(k) {
      xs.x(s, 'xdotool', 'windowactivate', '--sync', d.id);
      xs.x(s, 'xdotool', 'key', '--clearmodifiers', k);
    },
    outline: () => xs.findWindows(s, { name: 'Tickvane dock outline' }),
    lines: () => (app ? app.lines : []),
  };
  t.after(async () => {
    await d.stop();
    await apps.stop();
    await ctl.close();
    await s.stop();
  });
  return d;
}

test('docking at display scale 1', async (t) => {
  const d = await desktop(t);
  await d.apps.open({ id: 'chart', title: CHART, x: 300, y: 150, w: 700, h: 450 });
  await d.start();
  let c = await d.chart();
  assert.ok(c, 'the chart is listed');

  await t.test(
    'a drag that settles near a corner docks flush; the outline shows on the way, lets clicks through, and goes',
    async (st) => {
      const dockPos = { x: c.x + c.w - 168, y: c.y + c.h - 215 };
      const near = { x: dockPos.x + 12, y: dockPos.y - 10 };
      // The outline window as the first preview would create it. Made ahead
      // here: on a loaded machine creating a web view stalls the host for
      // longer than the settle delay, and the drag would settle early.
      assert.equal(
        await d.run(`const w = tkvHost.createWindow(TKVDock.OUTLINE_LABEL, TKVDock.OUTLINE_PAGE, TKVDock.OUTLINE_WINDOW);
      return await new Promise((r) => { w.once('created', () => r('created')); w.once('creation-failed', r); });`),
        'created',
      );
      assert.deepEqual(d.outline(), [], 'created hidden');
      // Held in range while this test looks at the outline. A busy page can
      // take a late move notification for the end of the drag and dock at
      // once, before its first preview; a docked widget previews nothing, so
      // then "d" floats it again and the hand goes on holding it near.
      const last = near;
      let outlineSeen = null;
      let dragged = null;
      for (let attempt = 1; attempt <= 3 && !outlineSeen; attempt++) {
        if (dragged) {
          await dragged;
          st.diagnostic(`attempt ${attempt}: the first drag docked before any preview`);
          await d.key('d');
          await xs.waitFor(async () => (await d.record()).dockCorner === null, { what: 'floating again' });
        }
        dragged = d.drag(near, { hold: 60 });
        await xs
          .waitFor(async () => (outlineSeen = d.outline()[0]) || /docked/.test(await d.classes()), {
            timeout: 10000,
            what: 'the outline window while in range',
          })
          .catch(async (e) => {
            throw new Error(
              `${e.message}; widget at ${JSON.stringify(d.pos())}, classes "${await d.classes()}", ` +
                `record ${JSON.stringify(await d.record())}; ${d
                  .lines()
                  .filter((l) => /CONSOLE|rror/.test(l))
                  .join('\n')}`,
            );
          });
      }
      st.after(() => dragged);
      assert.ok(outlineSeen, 'the outline showed in one of three drags');
      const g = xs.frameGeometry(d.s, outlineSeen);
      assert.deepEqual([g.x, g.y, g.width, g.height], [c.x + c.w - 164, c.y + c.h - 211, 168, 215]);
      // The tile glows while in range; on a busy machine a pause between two
      // steps of the wiggle may already have settled the drag (docked).
      assert.match(await d.classes(), /snap-ready|docked/);
      // A point of the outline that the widget does not cover: the chart gets it.
      xs.x(d.s, 'xdotool', 'mousemove', dockPos.x + 6, dockPos.y + 100);
      const under = xs.x(d.s, 'xdotool', 'getmouselocation', '--shell').match(/WINDOW=(\d+)/)[1];
      assert.notEqual(Number(under), Number(outlineSeen), 'the outline ignores the pointer');
      await dragged;

      await d.waitAt(dockPos, 'docked widget');
      await xs.waitFor(() => d.outline().length === 0, { what: 'the outline hidden after the settle' });
      assert.equal(await d.classes(), 'dock-br docked');
      // The floating position is where the hand was (either end of the wiggle).
      const r = await d.record();
      assert.deepEqual(r, { ...r, dockCorner: 'br', dockTitle: CHART, x: dockPos.x, y: dockPos.y, floatY: last.y });
      assert.ok(r.floatX === last.x || r.floatX === last.x + 1, `floatX ${r.floatX}`);
    },
  );

  await t.test('a drag that settles far from every corner floats there', async () => {
    await d.drag({ x: 40, y: 40 });
    await xs
      .waitFor(async () => (await d.record()).dockCorner === null, { what: 'undocked' })
      .catch(async (e) => {
        throw new Error(
          `${e.message}; ${JSON.stringify(await d.record())} ${await d.classes()} ${JSON.stringify(d.pos())}; ${d
            .lines()
            .filter((l) => /CONSOLE|rror/.test(l))
            .join('\n')}`,
        );
      });
    const r = await d.record();
    assert.deepEqual([r.dockTitle, r.x, r.y, r.floatX, r.floatY], [null, 40, 40, 40, 40]);
    assert.equal(await d.classes(), '');
    assert.deepEqual(d.pos(), { x: 40, y: 40 });
  });

  await t.test(
    '"d" docks to the nearest corner at any distance and back to where it floated; setDock does the same',
    async () => {
      const tl = { x: c.x - 8, y: c.y - 8 };
      await d.key('d');
      await d.waitAt(tl, 'docked top-left');
      assert.equal(await d.classes(), 'dock-tl docked');
      let r = await d.record();
      assert.deepEqual([r.dockCorner, r.dockTitle, r.x, r.y, r.floatX, r.floatY], ['tl', CHART, tl.x, tl.y, 40, 40]);
      await d.key('d');
      await d.waitAt({ x: 40, y: 40 }, 'floating again');
      r = await d.record();
      assert.deepEqual([r.dockCorner, r.dockTitle, r.x, r.y], [null, null, 40, 40]);
      assert.equal(await d.classes(), '');

      // The live command: true docks a floating widget, and changes nothing on a docked one.
      const setDock = (value) =>
        d.run(`await tkvHost.emit('tkv-cmd', { target: 'main', action: 'setDock', value: ${value} })`);
      await setDock(true);
      await d.waitAt(tl, 'docked by setDock');
      await setDock(true);
      await xs.nothingHappens(500, 'setDock(true) moving a docked widget');
      assert.deepEqual(d.pos(), tl);
      assert.equal((await d.record()).dockCorner, 'tl');
    },
  );

  await t.test('a moved chart is followed, a 1 px move is not', async () => {
    await d.apps.move('chart', 340, 180);
    c = await d.chart();
    const tl = { x: c.x - 8, y: c.y - 8 };
    const moved = Date.now();
    await d.waitAt(tl, 'followed');
    t.diagnostic(`followed after ${Date.now() - moved} ms`);
    await xs.waitFor(async () => (await d.record()).x === tl.x, { what: 'the new position stored' });
    assert.equal((await d.record()).y, tl.y);
    await d.apps.move('chart', 341, 181);
    await xs.nothingHappens(2700, 'the widget following a chart moved by one pixel');
    assert.deepEqual(d.pos(), tl, 'one pixel is within the tolerance');
    await d.apps.move('chart', 343, 181);
    await d.waitAt({ x: tl.x + 3, y: tl.y + 1 }, 'followed by 3 px');
  });

  await t.test('a retitled chart is not followed, and the next start floats the widget', async () => {
    const before = d.pos();
    await d.apps.retitle('chart', 'Chart NQ 5m');
    await d.apps.move('chart', 420, 220);
    await xs.nothingHappens(2700, 'the widget following a retitled chart');
    assert.deepEqual(d.pos(), before, 'left in place');
    assert.equal((await d.record()).dockCorner, 'tl', 'still docked');
    await d.stop();
    await d.start();
    await d.waitAt({ x: 40, y: 40 }, 'back at the floating position');
    const r = await d.record();
    assert.deepEqual([r.dockCorner, r.dockTitle, r.x, r.y], [null, null, before.x, before.y]);
    assert.equal(await d.classes(), '');
  });

  await t.test('the next start docks again onto the chart of the same title, wherever it went', async () => {
    await d.apps.retitle('chart', CHART);
    await d.key('d');
    c = await d.chart();
    await d.waitAt({ x: c.x - 8, y: c.y - 8 }, 'docked');
    // The engine writes local storage to disk a moment after the page; the
    // next start reads the disk.
    await xs.waitFor(() => JSON.parse(webstorage.read(d.s.dirs.data)['tkv.inst.main'] || '{}').dockCorner === 'tl', {
      what: 'the dock written to disk',
    });
    await d.stop();
    await d.apps.move('chart', 200, 120);
    await d.start();
    c = await d.chart();
    await d.waitAt({ x: c.x - 8, y: c.y - 8 }, 'docked again at the start').catch(async (e) => {
      throw new Error(
        `${e.message}; record ${JSON.stringify(await d.record())}, classes "${await d.classes()}", ` +
          `chart ${JSON.stringify(await d.chart())}; ${d
            .lines()
            .filter((l) => /CONSOLE|rror/.test(l))
            .join('\n')}`,
      );
    });
    await xs
      .waitFor(async () => (await d.classes()) === 'dock-tl docked', { what: 'the docked look' })
      .catch(async (e) => {
        throw new Error(
          `${e.message}; ${JSON.stringify(await d.record())} '${await d.classes()}' ${JSON.stringify(d.pos())} ` +
            `${JSON.stringify(c)}; ${d
              .lines()
              .filter((l) => /CONSOLE/.test(l))
              .join('\n')}`,
        );
      });
  });

  await t.test(
    'a look change of a docked widget keeps it flush: the bar docked bottom-right ends at the corner',
    async () => {
      const setForm = (form) =>
        d.run(`const g = JSON.parse(localStorage.getItem('tkv.global') || '{}');
      localStorage.setItem('tkv.global', JSON.stringify({ ...g, formFactor: '${form}' })); TKV.refresh();`);
      // The look on screen as laid out: the chip, pill or bar, else the tile's
      // frame constants.
      const look = () =>
        d.run(`const el = ['.chip', '.pill', '.bar'].map((s) => document.querySelector(s))
        .find((e) => e && e.getClientRects().length > 0);
      if (!el) return { x: 8, y: 8, w: 160, h: 207 };
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`);
      await d.drag({ x: c.x + c.w - 168 - 20, y: c.y + c.h - 215 + 12 });
      await d.waitAt({ x: c.x + c.w - 168, y: c.y + c.h - 215 }, 'the tile docked bottom-right');
      // The frame of the look on screen meets the chart's corner, whatever the look.
      const flush = async (what) => {
        let l;
        let g;
        await xs
          .waitFor(
            async () => {
              l = await look();
              g = xs.frameGeometry(d.s, d.id);
              return g.x + l.x + l.w === c.x + c.w && g.y + l.y + l.h === c.y + c.h;
            },
            { timeout: 5000, what },
          )
          .catch(() => {
            assert.deepEqual(
              [g.x + l.x + l.w, g.y + l.y + l.h],
              [c.x + c.w, c.y + c.h],
              `${what}: look ${JSON.stringify(l)}`,
            );
          });
        return l;
      };
      await setForm('bar');
      const bar = await flush('the bar flush in the corner');
      assert.ok(bar.w > 300 && bar.h < 80, `the bar's look ${JSON.stringify(bar)}`);
      await setForm('pill');
      const pill = await flush('the pill flush in the corner');
      // A drag of the pill near another corner snaps it with the pill's frame.
      await d.drag({ x: c.x - pill.x + 14, y: c.y - pill.y - 9 });
      await d.waitAt({ x: c.x - pill.x, y: c.y - pill.y }, 'the pill docked top-left');
      assert.equal((await d.record()).dockCorner, 'tl');
      await setForm('tile');
      await d.waitAt({ x: c.x - 8, y: c.y - 8 }, 'the tile back on the top-left corner');
    },
  );

  await t.test('the outline never stays after a settle, even when its first creation is slow', async () => {
    // A docking of its own in the page, on the same host, whose outline
    // window reports its creation 450 ms late (a loaded machine does).
    await d.run(`const w = await tkvHost.getWindow(TKVDock.OUTLINE_LABEL); if (w) await w.close();`);
    await xs.waitFor(async () => !(await d.run('return tkvHost.getWindow(TKVDock.OUTLINE_LABEL)')), {
      what: 'no outline window',
    });
    await d.key('d');
    await xs.waitFor(async () => (await d.record()).dockCorner === null, { what: 'floating' });
    const p = d.pos();
    const near = { x: c.x + c.w - 168 - 12, y: c.y + c.h - 215 + 10 };
    await d.run(`
      const slowHost = Object.create(tkvHost, {
        createWindow: {
          value(label, url, options) {
            const w = tkvHost.createWindow(label, url, options);
            const once = w.once.bind(w);
            Object.defineProperty(w, 'once', {
              value: (kind, fn) => once(kind, (...a) => setTimeout(() => fn(...a), 450)),
            });
            return w;
          },
        },
      });
      const dock = TKVDock.createDocking({ id: 'main', store: TKVStore, host: slowHost, frame: document.getElementById('frame') });
      dock.maybeSnapPreview(${near.x}, ${near.y});
      await new Promise((r) => setTimeout(r, 150));
      await dock.onDragSettled(${p.x}, ${p.y});
      return 1;`);
    // The slow creation ends 450 ms after its start; watch well past it.
    const seen = [];
    for (const until = Date.now() + 1500; Date.now() < until;) {
      if (d.outline().length) seen.push(Date.now());
      await xs.sleep(50);
    }
    assert.deepEqual(seen, [], 'the outline showed after the settle');
    assert.ok(
      await d.run('return tkvHost.getWindow(TKVDock.OUTLINE_LABEL).then(Boolean)'),
      'the outline window was made',
    );
  });
});

test('docking at display scale 2', async (t) => {
  const d = await desktop(t, { scale: 2 });
  await d.apps.open({ id: 'chart', title: CHART, x: 300, y: 160, w: 900, h: 600 });
  await d.start();
  const c = await d.chart();
  await d.drag({ x: 20, y: 20 });
  await xs.waitFor(async () => (await d.record()).floatX === 20, { what: 'settled' });
  await d.key('d');
  // The frame (320 x 414 physical) sits 16 physical pixels inside the window,
  // whose 352 x 448 leave 16 of transparent margin on every side.
  const tl = { x: c.x - 16, y: c.y - 16 };
  await d.waitAt(tl, 'docked top-left');
  const r = await d.record();
  assert.deepEqual([r.dockCorner, r.x, r.y, r.floatX, r.floatY], ['tl', tl.x, tl.y, 20, 20]);
  // A drag that settles near the bottom-right corner lands flush there.
  const br = { x: c.x + c.w - 336, y: c.y + c.h - 430 };
  await d.drag({ x: br.x - 30, y: br.y + 20 });
  await d.waitAt(br, 'docked bottom-right').catch(async (e) => {
    throw new Error(
      `${e.message}; chart ${JSON.stringify(c)}; record ${JSON.stringify(await d.record())}; ` +
        d
          .lines()
          .filter((l) => /CONSOLE/.test(l))
          .join('\n'),
    );
  });
  assert.deepEqual([(await d.record()).dockCorner, (await d.record()).floatX], ['br', 20]);
  const g = xs.frameGeometry(d.s, d.id);
  assert.ok(
    Math.abs(g.x + g.width - 16 - (c.x + c.w)) <= 1 && Math.abs(g.y + g.height - 16 - (c.y + c.h)) <= 1,
    'flush with the corner',
  );
});
