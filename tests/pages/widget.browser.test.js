// SPDX-License-Identifier: MIT
// The widget page in Chromium: the tile's values and every visual state, the
// palettes, reduced motion, off-hours states, and changes made by another
// page of the same origin. The clock is the browser context's fake clock;
// New York time, English locale. Screenshots go to test-artifacts/pages/.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./lib/harness');

const pages = h.usePages(test);

// 2026-07-23 is a Thursday, 2026-07-25 a Saturday, 2026-07-27 a Monday.
const EDT = (date, time) => `${date}T${time}-04:00`;
const THU = (time) => EDT('2026-07-23', time);
const before = (iso, ms = 2000) => new Date(new Date(iso).getTime() - ms);

async function widget(at, opts = {}) {
  const { context, page } = await h.openPage(pages.browser, pages.server, { time: before(at), pauseAt: at, ...opts });
  return { context, page };
}

function readTile(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (sel) => {
      const e = document.querySelector(sel);
      return (
        !!e &&
        getComputedStyle(e).display !== 'none' &&
        getComputedStyle(e).visibility !== 'hidden' &&
        e.getClientRects().length > 0
      );
    };
    const fill = $('ring-fill');
    return {
      count: $('count').textContent,
      caption: $('caption').textContent,
      footer: $('footer').textContent,
      label: $('frame').getAttribute('aria-label'),
      frameClasses: [...$('frame').classList].sort().join(' '),
      bodyClasses: [...document.body.classList].sort().join(' '),
      ringOffset: fill.getAttribute('stroke-dashoffset'),
      ringInline: fill.style.stroke,
      ringStroke: getComputedStyle(fill).stroke,
      ringDash: getComputedStyle(fill).strokeDasharray,
      candleHeight: $('candle-body').getAttribute('height'),
      candleY: $('candle-body').getAttribute('y'),
      ohLabel: $('oh-label').textContent,
      ohSub: $('oh-sub').textContent,
      shown: {
        readout: shown('.t-readout'),
        candle: shown('.t-candle'),
        bell: shown('#bell'),
        offhours: shown('.t-offhours'),
        lock: shown('.oh-lock'),
        nofeed: shown('.oh-nofeed'),
        ringFill: shown('#ring-fill'),
        bellOff: shown('#bell .ic-bell-off'),
        bellOn: shown('#bell .ic-bell'),
      },
    };
  });
}

// Computed style once CSS transitions (which run on real time, not on the
// fake clock) have finished.
async function style(page, sel, prop) {
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
  return page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [sel, prop]);
}
const tokenOf = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

test('default tile at 10:32:15.4', async () => {
  const { context, page } = await widget(THU('10:32:15.400'));
  const t = await readTile(page);
  assert.equal(t.count, '02:45');
  assert.equal(t.caption, 'to close');
  assert.equal(t.footer, 'close 10:35:00');
  assert.equal(t.label, 'ES 5-minute, 02:45 to close');
  assert.equal(t.ringOffset, '227.53');
  assert.equal(t.candleHeight, '57.3');
  assert.equal(t.candleY, '70.7');
  assert.equal(t.frameClasses, 'frame state-default');
  assert.equal(t.ringInline, '');
  assert.equal(t.ringStroke, 'rgb(145, 132, 217)');
  assert.deepEqual(t.shown, {
    readout: true,
    candle: true,
    bell: true,
    offhours: false,
    lock: false,
    nofeed: false,
    ringFill: true,
    bellOff: false,
    bellOn: true,
  });
  assert.equal(await page.title(), 'Tickvane');
  assert.equal(await page.textContent('#symbol'), 'ES');
  assert.equal(await page.textContent('#tf'), '5M');
  // The frame is 160 wide and centred in the 176 x 224 window.
  const box = await page.locator('#frame').boundingBox();
  assert.equal(box.width, 160);
  assert.ok(Math.abs(box.x - 8) < 0.01 && box.y > 4 && box.y < 12, JSON.stringify(box));
  await h.screenshot(page, 'tile-default');

  // One second later the count follows the clock.
  await context.clock.runFor(1000);
  assert.equal((await readTile(page)).count, '02:44');
  assert.equal(page.__errors, undefined);
  await context.close();
});

test('approach colour, alert and the accessible label', async (t) => {
  await t.test('approach at 90 s mixes accent and amber half way', async () => {
    for (const [scheme, colour] of [
      ['dark', 'rgb(185, 150, 162)'],
      ['light', 'rgb(146, 110, 124)'],
    ]) {
      const { context, page } = await widget(THU('10:33:30.000'), { colorScheme: scheme });
      const tile = await readTile(page);
      assert.equal(tile.count, '01:30');
      assert.equal(tile.ringInline, colour, scheme);
      assert.equal(tile.frameClasses, 'frame state-default');
      await h.screenshot(page, `tile-approach-${scheme}`);
      await context.close();
    }
  });

  await t.test('alert at 45 s', async () => {
    const { context, page } = await widget(THU('10:34:15.000'));
    const tile = await readTile(page);
    assert.equal(tile.caption, 'closing');
    assert.equal(tile.footer, 'CHIRP \u00b7 45S LEFT');
    assert.equal(tile.label, 'ES 5-minute, 00:45 to close, closing soon');
    assert.equal(tile.frameClasses, 'frame state-alert');
    assert.equal(tile.bodyClasses, 'chip-alert form-tile is-alert');
    assert.equal(tile.ringInline, '');
    assert.equal(await style(page, '#ring-fill', 'stroke'), 'rgb(224, 168, 106)');
    assert.equal(tile.shown.candle, false);
    assert.equal(tile.shown.bell, false);
    // The border pulses through the copy laid over it (see the pulse test).
    assert.equal(await style(page, '#frame .edge', 'display'), 'block');
    assert.equal(await style(page, '#frame .edge > i', 'animationName'), 'edge-pulse');
    assert.equal(await style(page, '#count', 'animationName'), 'count-blink');
    assert.equal(await style(page, '#count', 'color'), 'rgb(232, 189, 138)');
    await h.screenshot(page, 'tile-alert');
    // 59.2 s before the close with a 90 s threshold: a minute left.
    await context.close();
  });

  await t.test('threshold 90 shows a minute left while 60 whole seconds remain', async () => {
    const { context, page } = await widget(THU('10:34:00.800'), { storage: { 'tkv.global': { alertThreshold: 90 } } });
    const tile = await readTile(page);
    assert.equal(tile.footer, 'CHIRP \u00b7 1 MIN LEFT');
    assert.equal(tile.frameClasses, 'frame state-alert');
    await context.close();
  });

  await t.test('reduced motion: steady amber border and count', async () => {
    const { context, page } = await widget(THU('10:34:15.000'), { reducedMotion: 'reduce' });
    assert.equal(await style(page, '#frame', 'animationName'), 'none');
    assert.equal(await style(page, '#frame .edge', 'display'), 'none');
    assert.equal(await style(page, '#frame', 'borderTopColor'), 'rgb(224, 168, 106)');
    assert.equal(await style(page, '#count', 'animationName'), 'none');
    assert.equal(await style(page, '#count', 'opacity'), '1');
    assert.equal(await style(page, '#ring-fill', 'transitionDuration'), '0s');
    await h.screenshot(page, 'tile-alert-reduced-motion');
    await context.close();
  });
});

test('paused and muted', async () => {
  const { context, page } = await widget(THU('10:33:20.000'), { storage: { 'tkv.inst.main': { muted: true } } });
  let tile = await readTile(page);
  assert.equal(tile.count, '01:40');
  assert.match(tile.bodyClasses, /\bmuted\b/);
  assert.match(tile.frameClasses, /\bmuted\b/);
  assert.equal(tile.shown.bellOff, true);
  assert.equal(tile.shown.bellOn, false);

  await page.keyboard.press('p');
  await context.clock.runFor(5000);
  tile = await readTile(page);
  assert.equal(tile.count, '01:40');
  assert.match(tile.frameClasses, /\bpaused\b/);
  assert.equal(tile.footer, 'close 10:35:05', 'the close time moves on with the clock');
  assert.equal(await style(page, '#count', 'opacity'), '0.6');
  assert.equal(await style(page, '#ring-fill', 'opacity'), '0.45');
  await h.screenshot(page, 'tile-paused-muted');
  await context.close();
});

test('market closed', async (t) => {
  const SESSION = { 'tkv.global': { sessionMode: 'session', sessionOpen: '08:30' } };

  await t.test('a Saturday in session hours', async () => {
    const { context, page } = await widget(EDT('2026-07-25', '10:00:00.000'), { storage: SESSION });
    const tile = await readTile(page);
    assert.equal(tile.ohLabel, 'Market closed');
    assert.equal(tile.ohSub, 'opens 08:30');
    assert.equal(tile.footer, 'opens 08:30');
    assert.equal(tile.frameClasses, 'frame market-closed');
    assert.equal(tile.bodyClasses, 'form-tile');
    assert.deepEqual(
      [tile.shown.readout, tile.shown.candle, tile.shown.offhours, tile.shown.lock, tile.shown.nofeed],
      [false, false, true, true, false],
    );
    assert.equal(tile.ringDash, '6px, 10px');
    assert.equal(await style(page, '#ring-fill', 'strokeDashoffset'), '0px');
    assert.equal(tile.ringStroke, 'color(srgb 0.576471 0.592157 0.670588 / 0.6)');
    await h.screenshot(page, 'tile-market-closed');
    await context.close();
  });

  await t.test('an alert that ends at the session close leaves no alert marking', async () => {
    const { context, page } = await widget(EDT('2026-07-27', '14:59:30.000'), { storage: SESSION });
    assert.equal((await readTile(page)).frameClasses, 'frame state-alert');
    await context.clock.runFor(30250);
    const tile = await readTile(page);
    assert.equal(tile.frameClasses, 'frame market-closed');
    assert.equal(tile.bodyClasses, 'form-tile');
    assert.equal(tile.footer, 'opens 08:30');
    await context.close();
  });

  await t.test('a closed state that begins during the approach shows the muted ring', async () => {
    // A session's last candle ends at its close, so the market closes at a
    // close, in the alert; a closed state forced in the approach (90 s
    // before the 23:01 close, halfway through it) must clear its colour.
    const storage = { 'tkv.global': { sessionMode: 'session', sessionOpen: '18:01' } };
    const { context, page } = await widget(EDT('2026-07-27', '22:59:30.000'), { storage });
    assert.equal((await readTile(page)).ringInline, 'rgb(185, 150, 162)');
    await page.evaluate(() => TKV.setState('market-closed'));
    const tile = await readTile(page);
    assert.equal(tile.frameClasses, 'frame market-closed');
    assert.equal(tile.ringInline, '');
    assert.equal(tile.ringDash, '6px, 10px');
    assert.equal(tile.ohSub, 'opens 18:01');
    await context.close();
  });

  await t.test('an unparsable open names 00:00', async () => {
    const storage = { 'tkv.global': { sessionMode: 'session', sessionOpen: 'soon' } };
    const { context, page } = await widget(EDT('2026-07-25', '10:00:00.000'), { storage });
    assert.equal((await readTile(page)).footer, 'opens 00:00');
    await context.close();
  });
});

test('no feed while offline, also on a weekend, and back on reconnect', async () => {
  const storage = { 'tkv.global': { sessionMode: 'session', sessionOpen: '08:30' } };
  const { context, page } = await widget(EDT('2026-07-27', '10:32:15.400'), { storage });
  await context.setOffline(true);
  let tile = await readTile(page);
  assert.equal(tile.ohLabel, 'No feed');
  assert.equal(tile.ohSub, 'reconnecting\u2026');
  assert.equal(tile.footer, 'reconnecting\u2026');
  assert.equal(tile.frameClasses, 'frame no-feed');
  assert.deepEqual(
    [tile.shown.nofeed, tile.shown.lock, tile.shown.ringFill, tile.shown.readout],
    [true, false, false, false],
  );
  assert.equal(await style(page, '#frame', 'borderTopColor'), 'color(srgb 0.815686 0.419608 0.419608 / 0.4)');
  assert.equal(await style(page, '.oh-label', 'color'), 'rgb(213, 154, 154)');
  await h.screenshot(page, 'tile-no-feed');

  await context.setOffline(false);
  tile = await readTile(page);
  assert.equal(tile.frameClasses, 'frame state-default');
  assert.equal(tile.count, '02:45');
  await context.close();

  const weekend = await widget(EDT('2026-07-25', '10:00:00.000'), { storage });
  await weekend.context.setOffline(true);
  assert.equal((await readTile(weekend.page)).ohLabel, 'No feed');
  await weekend.context.close();
});

test('docked looks and snap-ready', async () => {
  const { context, page } = await widget(THU('10:32:15.400'));
  for (const corner of ['tl', 'tr', 'bl', 'br']) {
    await page.evaluate((c) => {
      const f = document.getElementById('frame');
      f.classList.remove('dock-tl', 'dock-tr', 'dock-bl', 'dock-br');
      f.classList.add('docked', 'dock-' + c);
      TKV.setState(null);
    }, corner);
    const tile = await readTile(page);
    assert.equal(tile.footer, '10:35:00');
    const radii = await page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('frame'));
      return [s.borderTopLeftRadius, s.borderTopRightRadius, s.borderBottomLeftRadius, s.borderBottomRightRadius];
    });
    const inner = { tl: 3, tr: 2, bl: 1, br: 0 }[corner];
    assert.deepEqual(
      radii,
      radii.map((_, i) => (i === inner ? '12px' : '0px')),
      corner,
    );
    await h.screenshot(page, `tile-docked-${corner}`);
  }
  assert.equal(await style(page, '.dock-title', 'display'), 'block');
  assert.equal(await page.evaluate(() => document.querySelector('.dock-title').innerText), 'CANDLE CLOSE');
  assert.equal(await style(page, '#pin', 'display'), 'flex');
  assert.equal(await style(page, '.t-id', 'display'), 'none');
  assert.equal(await style(page, '#min', 'display'), 'none');
  assert.equal(await style(page, '#frame', 'boxShadow'), 'none');
  assert.equal(await style(page, '.t-ring', 'width'), '118px');
  assert.equal(await style(page, '#count', 'fontSize'), '30px');

  await page.evaluate(() => document.getElementById('frame').classList.add('snap-ready'));
  assert.equal(await style(page, '#frame', 'borderTopColor'), 'rgb(145, 132, 217)');
  assert.match(await style(page, '#frame', 'boxShadow'), /0px 0px 0px 2px/);
  await h.screenshot(page, 'tile-snap-ready');

  // Docked in alert: the dock title and pin turn amber.
  await context.clock.runFor(120000);
  assert.equal((await readTile(page)).footer, 'CHIRP \u00b7 45S LEFT');
  assert.equal(await style(page, '.dock-title', 'color'), 'rgb(224, 168, 106)');
  await context.close();
});

test('palettes', async (t) => {
  const cases = [
    // theme, system scheme, data-theme, --amber-ink, document colour scheme
    ['auto', 'light', null, '#9a6420', 'normal'],
    ['auto', 'dark', null, '#e8bd8a', 'normal'],
    ['dark', 'light', 'dark', '#e8bd8a', 'dark'],
    ['light', 'dark', 'light', '#9a6420', 'light'],
    [null, 'light', 'null', '#9a6420', 'normal'],
    ['sepia', 'dark', 'sepia', '#e8bd8a', 'normal'],
  ];
  for (const [theme, scheme, attr, ink, colorScheme] of cases) {
    await t.test(`theme ${theme} with the system ${scheme}`, async () => {
      const { context, page } = await widget(THU('10:32:15.400'), {
        colorScheme: scheme,
        storage: { 'tkv.global': { theme } },
      });
      assert.equal(await page.getAttribute('html', 'data-theme'), attr);
      assert.equal(await tokenOf(page, '--amber-ink'), ink);
      assert.equal(await style(page, 'html', 'colorScheme'), colorScheme);
      if (theme === 'auto' || theme === 'light') await h.screenshot(page, `tile-${theme}-${scheme}`);
      await context.close();
    });
  }

  await t.test('auto follows a change of the system scheme, approach colour included, at once', async () => {
    const { context, page } = await widget(THU('10:33:30.000'), { colorScheme: 'light' });
    assert.equal((await readTile(page)).ringInline, 'rgb(146, 110, 124)');
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await tokenOf(page, '--accent'), '#9184d9');
    // The fake clock is paused: only the scheme listener can render.
    await page.waitForFunction(() => document.getElementById('ring-fill').style.stroke === 'rgb(185, 150, 162)');
    await context.close();
  });
});

test('a change stored by another page of the origin applies at once', async () => {
  const { context, page } = await widget(THU('10:32:15.400'));
  const other = await context.newPage();
  await other.goto(pages.server.url + '/__blank.html');
  await other.evaluate(() => {
    localStorage.setItem('tkv.inst.main', JSON.stringify({ symbol: 'NQ', timeframe: 15, muted: true }));
    localStorage.setItem('tkv.global', JSON.stringify({ theme: 'light' }));
  });
  // The fake clock stays paused: only the storage event can have rendered.
  await page.waitForFunction(() => document.getElementById('symbol').textContent === 'NQ');
  const tile = await readTile(page);
  assert.equal(await page.textContent('#tf'), '15M');
  assert.equal(tile.count, '12:45');
  assert.match(tile.bodyClasses, /\bmuted\b/);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(tile.label, 'NQ 15-minute, 12:45 to close');
  await context.close();
});

test('the tick reads no storage and writes only what changed, into the same text nodes', async () => {
  const { context, page } = await widget(THU('10:32:15.000'), { initScripts: [h.storageProbe] });
  await page.evaluate(() => {
    window.__mutations = [];
    window.__replaced = [];
    const names = (n) => (n.nodeType === 1 ? n.id || n.className : n.parentNode && n.parentNode.id);
    new MutationObserver((list) => {
      for (const m of list) {
        window.__mutations.push(m.type === 'attributes' ? `${names(m.target)}@${m.attributeName}` : names(m.target));
        if (m.type === 'childList') window.__replaced.push(names(m.target));
      }
    }).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
    window.__storageCalls = 0;
  });
  // The rest of one displayed second (10:32:15.00 .. 10:32:15.75).
  await context.clock.runFor(750);
  const within = await page.evaluate(() => window.__mutations.splice(0));
  const changed = new Set(within);
  for (const stable of ['count', 'caption', 'footer', 'frame@aria-label', 'frame@class', 'chip-count', 'bar-sub']) {
    assert.ok(!changed.has(stable), `${stable} rewritten: ${within.join(' ')}`);
  }
  // The next second changes the count once.
  await context.clock.runFor(250);
  const next = await page.evaluate(() => window.__mutations.splice(0));
  assert.equal(next.filter((m) => m === 'count').length, 1, next.join(' '));
  // Written into their text nodes: with a new node each second the web
  // process grew for as long as the widget ran.
  const replaced = await page.evaluate(() => window.__replaced);
  for (const written of ['count', 'caption', 'chip-count', 'pill-count', 'bar-count', 'bar-sub']) {
    assert.ok(!replaced.includes(written), `${written} got a new text node: ${replaced.join(' ')}`);
  }
  assert.equal(await page.evaluate(() => window.__storageCalls), 0);
  await context.close();
});

test('storage: the legacy record migrates on load; unavailable storage still shows the defaults', async () => {
  const { context, page } = await widget(THU('10:32:15.400'), {
    storage: { 'tkv.settings': { theme: 'light', symbol: 'NQ', timeframe: 15 } },
  });
  assert.equal(await page.textContent('#symbol'), 'NQ');
  assert.equal(await page.textContent('#tf'), '15M');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('tkv.global'), localStorage.getItem('tkv.inst.main')]),
    ['{"theme":"light"}', '{"symbol":"NQ","timeframe":15}'],
  );
  await context.close();

  const blocked = await widget(THU('10:32:15.400'), {
    initScripts: [
      () =>
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new DOMException('storage is disabled', 'SecurityError');
          },
        }),
    ],
  });
  const tile = await readTile(blocked.page);
  assert.equal(tile.count, '02:45');
  assert.equal(await blocked.page.textContent('#symbol'), 'ES');
  assert.equal(blocked.page.__errors, undefined);
  await blocked.page.keyboard.press('m');
  assert.equal(blocked.page.__errors, undefined);
  await blocked.context.close();
});

test('the page address names the instance outside the host', async () => {
  const storage = { 'tkv.inst.widget-42': { symbol: 'BTC', timeframe: 1 } };
  const { context, page } = await widget(THU('10:32:15.400'), { storage, path: 'index.html?inst=widget-42' });
  assert.equal(await page.evaluate(() => TKV.INST), 'widget-42');
  assert.equal(await page.textContent('#symbol'), 'BTC');
  assert.equal(await page.textContent('#bar-name'), 'Bitcoin');
  assert.equal(await page.evaluate(() => TKVStore.HOSTED), false);
  await context.close();
});

test('the stored clock offset corrects the clock, at load and when another window stores one', async (t) => {
  const cases = [
    // stored offset text, count shown at a local 10:32:13.400
    ['2000', '02:45'],
    ['-58000', '03:45'],
    ['abc', '02:47'],
    ['', '02:47'],
  ];
  for (const [offset, count] of cases) {
    await t.test(`offset "${offset}"`, async () => {
      const { context, page } = await widget(THU('10:32:13.400'), { storage: { 'tkv.clockOffset': offset } });
      assert.equal((await readTile(page)).count, count);
      if (offset === '2000') {
        assert.equal((await readTile(page)).footer, 'close 10:35:00');
        // Another window stores a new offset: every window counts on it.
        await page.evaluate(() => {
          window.__storageEvents = 0;
          window.addEventListener('storage', () => (window.__storageEvents += 1));
        });
        const other = await context.newPage();
        await other.goto(pages.server.url + '/__blank.html');
        await other.evaluate(() => localStorage.setItem('tkv.clockOffset', '0'));
        await page.waitForFunction(() => window.__storageEvents > 0);
        assert.equal((await readTile(page)).count, '02:47');
      }
      await context.close();
    });
  }
});

// The tile, pill and bar draw their alert pulse as a full-amber copy of the
// border, built of four thin pieces, that fades in and out over a steady
// border at the pulse's low point (so that only the pieces repaint). Held at
// any moment of the pulse, the pieces must show one whole copy at their
// opacity, and that must look like the border itself in the pulse's colour
// at that moment: amber at 55% plus 45% of the opacity.
test('the alert pulse drawn over the border shows the border in the pulse colour', async () => {
  const rgba = (png) => execFileSync('convert', ['png:-', '-depth', '8', 'rgba:-'], { input: png, maxBuffer: 1 << 24 });
  const grab = async (page, sel) => {
    const b = await page.locator(sel).boundingBox();
    const clip = {
      x: Math.floor(b.x) - 2,
      y: Math.floor(b.y) - 2,
      width: Math.ceil(b.width) + 4,
      height: Math.ceil(b.height) + 4,
    };
    const scale = await page.evaluate(() => window.devicePixelRatio);
    const png = await page.screenshot({ clip });
    // The picture's own size, from its header.
    return { data: rgba(png), width: png.readUInt32BE(16), height: png.readUInt32BE(20), scale };
  };
  // The picture of `sel` with a style sheet added for the moment.
  const grabWith = async (page, sel, css) => {
    await page.evaluate((text) => {
      const ref = document.createElement('style');
      ref.id = 'reference';
      ref.textContent = text;
      document.head.append(ref);
    }, css);
    const picture = await grab(page, sel);
    await page.evaluate(() => document.getElementById('reference').remove());
    return picture;
  };
  // The largest difference of one colour channel, along the straight parts
  // of the border and inside, and in the corners (squares of `corner` CSS
  // pixels), where the pieces' own rounded ends are antialiased their own way.
  const differ = (a, b, corner) => {
    assert.equal(a.data.length, b.data.length);
    const c = Math.ceil((corner + 3) * a.scale);
    const worst = { straight: 0, corners: 0 };
    for (let y = 0; y < a.height; y++) {
      for (let x = 0; x < a.width; x++) {
        const inCorner = (x < c || x >= a.width - c) && (y < c || y >= a.height - c);
        for (let k = 0; k < 4; k++) {
          const i = (y * a.width + x) * 4 + k;
          const d = Math.abs(a.data[i] - b.data[i]);
          if (inCorner) worst.corners = Math.max(worst.corners, d);
          else worst.straight = Math.max(worst.straight, d);
        }
      }
    }
    return worst;
  };
  const cases = [
    // look, element, viewport, colour scheme, docked corner, device scale, cap
    ['tile', '#frame', [176, 224], 'dark', null, 1, 12],
    ['tile', '#frame', [176, 224], 'light', null, 1, 12],
    ['tile', '#frame', [176, 224], 'dark', 'tr', 1, 12],
    ['tile', '#frame', [176, 224], 'light', null, 2, 12],
    ['pill', '#pill', [234, 82], 'dark', null, 1, 40],
    ['pill', '#pill', [234, 82], 'light', null, 2, 40],
    ['bar', '#bar', [358, 70], 'dark', null, 1, 12],
  ];
  for (const [form, sel, [width, height], colorScheme, corner, deviceScaleFactor, cap] of cases) {
    const name = `${form} ${colorScheme}${corner ? ' docked ' + corner : ''} at scale ${deviceScaleFactor}`;
    const { context, page } = await widget(THU('10:34:15.000'), {
      colorScheme,
      deviceScaleFactor,
      viewport: { width, height },
      storage: { 'tkv.global': { formFactor: form } },
    });
    if (corner)
      await page.evaluate((c) => document.getElementById('frame').classList.add('docked', 'dock-' + c), corner);
    await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
    for (const [ms, expected] of [
      [0, 0],
      [350, 0.5],
      [700, 1],
    ]) {
      // Every animation of the page held at one moment of the pulse.
      const opacity = await page.evaluate(
        ([s, t]) => {
          for (const a of document.getAnimations()) {
            a.pause();
            a.currentTime = t;
          }
          const pieces = [...document.querySelectorAll(s + ' .edge > i')].map((i) => getComputedStyle(i).opacity);
          return [...new Set(pieces)].map(Number);
        },
        [sel, ms],
      );
      assert.deepEqual(opacity, [expected], `${name}: the four pieces share the pulse's opacity`);
      const drawn = await grab(page, sel);
      // One whole copy of the border at the same opacity.
      const whole = differ(
        drawn,
        await grabWith(
          page,
          sel,
          `${sel} .edge > i:not(:first-child) { display: none; }
           ${sel} .edge > i:first-child { width: auto; right: 0; border-width: 1.5px; border-radius: inherit; }`,
        ),
        cap,
      );
      // The border itself in the pulse's colour at that moment.
      const border = differ(
        drawn,
        await grabWith(
          page,
          sel,
          `${sel} .edge { display: none; }
           ${sel} { border-color: color-mix(in srgb, var(--amber) ${55 + 45 * expected}%, transparent) !important; transition: none !important; }`,
        ),
        cap,
      );
      const at = `${name} at ${ms} ms`;
      // Along the straight parts the pieces are the whole copy, and the
      // copy over the steady border is the border in the pulse colour, to
      // rounding. Half a pixel off, or a piece missing, differs by 85 and
      // more there.
      assert.ok(whole.straight <= 4, `${at}: the pieces make one whole copy (worst ${whole.straight})`);
      assert.ok(border.straight <= 8, `${at}: the border in the pulse colour (worst ${border.straight})`);
      // The caps' rounded ends are antialiased by each engine its own way
      // (Chromium draws a corner that meets a side of no width a little
      // tighter than a whole box's), so in the corners only their presence
      // is checked: at full opacity they change the steady border there.
      if (expected === 1) {
        const steady = differ(drawn, await grabWith(page, sel, `${sel} .edge { display: none; }`), cap);
        assert.ok(steady.corners >= 40, `${at}: the caps cover the corners (${steady.corners})`);
      }
    }
    await context.close();
  }
});
