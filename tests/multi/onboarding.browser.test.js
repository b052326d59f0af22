// SPDX-License-Identifier: MIT
// The first-run setup page and the widget's openers in Chromium, outside the
// host: what "Create timer" stores, the chips, the theme, and the openers
// replacing the page with their target.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('../pages/lib/harness');

const { width, height } = require('../../pages/aux_windows.js').ONBOARDING_WINDOW.options;

const SETUP = { width, height };
// A refusal as the host words it, for a copy in a folder others may change.
const LOGIN_REFUSAL =
  '/opt/tickvane/bin/tickvane: the folder /opt/tickvane can be changed by other users, so it is not started at login';

async function storedKeys(page) {
  return page.evaluate(() => {
    const out = {};
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      out[k] = localStorage.getItem(k);
    }
    return out;
  });
}

async function chipStates(page) {
  return page.$$eval('#o-tf [data-tf]', (chips) => chips.map((c) => [c.dataset.tf, c.getAttribute('aria-checked')]));
}

// Presses "Create timer" and waits for the page to be replaced by the widget.
async function create(page) {
  await Promise.all([page.waitForURL(/\/index\.html$/), page.click('#o-create')]);
  await page.waitForFunction(() => typeof TKV !== 'undefined');
}

test('first-run setup page', async (t) => {
  const pages = h.usePages(t);
  const open = (opts = {}) =>
    h.openPage(pages.browser, pages.server, { path: 'onboarding.html', viewport: SETUP, storage: {}, ...opts });

  await t.test('starts on ES, 5m, 08:30, box off, and stores nothing until pressed', async () => {
    const { context, page } = await open();
    assert.equal(await page.title(), 'Tickvane — Set up');
    assert.equal(await page.inputValue('#o-symbol'), 'ES');
    assert.deepEqual(await page.$$eval('#o-symbol option', (o) => o.map((x) => x.value)), [
      'ES',
      'NQ',
      'EURUSD',
      'BTC',
    ]);
    assert.deepEqual(await chipStates(page), [
      ['1', 'false'],
      ['5', 'true'],
      ['15', 'false'],
      ['30', 'false'],
      ['60', 'false'],
      ['240', 'false'],
      ['1440', 'false'],
    ]);
    assert.equal(await page.inputValue('#o-open'), '08:30');
    assert.equal(await page.isChecked('#o-boot'), false);
    await page.click('[data-tf="15"]');
    await page.selectOption('#o-symbol', 'NQ');
    await page.click('.boot-row');
    assert.deepEqual(await chipStates(page), [
      ['1', 'false'],
      ['5', 'false'],
      ['15', 'true'],
      ['30', 'false'],
      ['60', 'false'],
      ['240', 'false'],
      ['1440', 'false'],
    ]);
    assert.equal(await page.isChecked('#o-boot'), true, 'a click on the row checks the hidden box');
    assert.deepEqual(await storedKeys(page), {});
    await h.screenshot(page, 'setup-dark');
    assert.equal(page.__errors, undefined);
    await context.close();
  });

  await t.test('"Create timer" untouched: ES 5m, regular session from 08:30, marker, widget page', async () => {
    const { context, page } = await open({
      storage: {
        'tkv.inst.main': {
          symbol: 'BTC',
          timeframe: 60,
          muted: true,
          dockCorner: 'tr',
          dockTitle: 'Chart',
          x: 40,
          y: 50,
          floatX: 1,
          floatY: 2,
        },
        'tkv.global': {
          theme: 'dark',
          formFactor: 'bar',
          sessionMode: 'extended',
          sessionOpen: '07:00',
          alertThreshold: 30,
        },
      },
    });
    await create(page);
    const kv = await storedKeys(page);
    assert.deepEqual(JSON.parse(kv['tkv.inst.main']), {
      symbol: 'ES',
      timeframe: 5,
      muted: false,
      dockCorner: null,
      dockTitle: null,
      x: null,
      y: null,
      floatX: null,
      floatY: null,
    });
    assert.deepEqual(JSON.parse(kv['tkv.global']), {
      theme: 'dark',
      formFactor: 'bar',
      sessionMode: 'session',
      sessionOpen: '08:30',
      alertThreshold: 30,
    });
    assert.equal(kv['tkv.onboarded'], '1');
    assert.equal('tkv.registry' in kv, false, 'appending "main" to the default list writes nothing');
    assert.equal(await page.textContent('#symbol'), 'ES');
    await context.close();
  });

  // Each row: what the user does, then what "main" and the session become.
  const choices = [
    {
      name: 'BTC, 1m, open emptied',
      act: async (page) => {
        await page.selectOption('#o-symbol', 'BTC');
        await page.click('[data-tf="1"]');
        await page.fill('#o-open', '');
      },
      inst: { symbol: 'BTC', timeframe: 1 },
      global: { sessionMode: 'session', sessionOpen: '09:30' },
    },
    {
      name: 'EURUSD, 60m, open 07:15',
      act: async (page) => {
        await page.selectOption('#o-symbol', 'EURUSD');
        await page.click('[data-tf="60"]');
        await page.fill('#o-open', '07:15');
      },
      inst: { symbol: 'EURUSD', timeframe: 60 },
      global: { sessionMode: 'session', sessionOpen: '07:15' },
    },
  ];
  for (const c of choices) {
    await t.test(`choices are stored: ${c.name}`, async () => {
      const { context, page } = await open({ storage: { 'tkv.registry': ['widget-1765000000000'] } });
      await c.act(page);
      await create(page);
      const kv = await storedKeys(page);
      const inst = JSON.parse(kv['tkv.inst.main']);
      assert.deepEqual({ symbol: inst.symbol, timeframe: inst.timeframe }, c.inst);
      const g = JSON.parse(kv['tkv.global']);
      assert.deepEqual({ sessionMode: g.sessionMode, sessionOpen: g.sessionOpen }, c.global);
      assert.deepEqual(JSON.parse(kv['tkv.registry']), ['widget-1765000000000', 'main']);
      await context.close();
    });
  }

  await t.test('a marker that cannot be written ends the steps: the page stays, nothing more happens', async () => {
    // Storage that refuses just this one key, as a full or locked store would.
    const refuseMarker = () => {
      const real = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        if (key === 'tkv.onboarded') throw new DOMException('refused', 'QuotaExceededError');
        return real.call(this, key, value);
      };
    };
    const { context, page } = await open({ initScripts: [refuseMarker] });
    const errors = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    await page.click('#o-create');
    await page.waitForTimeout(500);
    assert.match(page.url(), /\/onboarding\.html$/);
    const kv = await storedKeys(page);
    assert.equal(JSON.parse(kv['tkv.inst.main']).symbol, 'ES');
    assert.equal(JSON.parse(kv['tkv.global']).sessionMode, 'session');
    assert.equal('tkv.onboarded' in kv, false);
    assert.equal(errors.length, 1, errors.join('\n'));
    await context.close();
  });

  await t.test('takes the stored theme; "auto" follows the system palette', async () => {
    const light = await open({ storage: { 'tkv.global': { theme: 'light' } }, colorScheme: 'dark' });
    assert.equal(await light.page.getAttribute('html', 'data-theme'), 'light');
    const bg = await light.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(242, 243, 247)');
    await h.screenshot(light.page, 'setup-light');
    await light.context.close();
    const auto = await open({ colorScheme: 'light' });
    assert.equal(await auto.page.getAttribute('html', 'data-theme'), null);
    await auto.context.close();
  });

  await t.test('the card and its header band fit the window', async () => {
    const { context, page } = await open();
    const box = await page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      return {
        card: r('.setup-card'),
        head: r('.setup-head'),
        mark: r('.app-mark'),
        create: r('#o-create'),
        scroll: document.scrollingElement.scrollHeight,
      };
    });
    assert.equal(box.card.width, 340);
    assert.equal(box.card.x, 10, 'centred in the 360 px window');
    assert.equal(box.head.height, 76);
    assert.deepEqual([box.mark.width, box.mark.height], [40, 40]);
    assert.ok(box.create.bottom <= SETUP.height, `"Create timer" visible without scrolling: ${box.create.bottom}`);
    await context.close();
  });

  // What the host may add: the tray note (no panel), the dock hint (GNOME
  // without the extension) and the start-at-login refusal. Whatever shows,
  // "Create timer" is in sight; with only the desktop's notes everything is
  // in sight at once; more than that scrolls, and scrolling reaches it all.
  for (const theme of ['dark', 'light']) {
    for (const notes of [[], ['tray'], ['dock'], ['tray', 'dock'], ['login', 'tray', 'dock']]) {
      await t.test(
        `everything fits or scrolls into sight: ${theme}, notes ${notes.join(' + ') || 'none'}`,
        async () => {
          const { context, page } = await open({ storage: { 'tkv.global': { theme } } });
          const out = await page.evaluate(
            async ({ notes, refusal }) => {
              const gnome = { source: 'xwayland', missing: 'gnome-shell-extension' };
              const host = { invoke: async (cmd) => (cmd === 'window_list_source' ? gnome : refusal) };
              for (const n of notes) {
                const el = document.getElementById(`o-${n}-note`);
                if (n === 'dock') await TKVDesktopHints.showDockHint(host, el);
                else if (n === 'login') await TKVDesktopHints.showLoginStartHint(host, el);
                else el.hidden = false;
              }
              // Scrolling goes by whole pixels: a leaf may stay a fraction out.
              const inSight = (el) => {
                const r = el.getBoundingClientRect();
                return r.top > -1 && r.left >= 0 && r.bottom < innerHeight + 1 && r.right <= innerWidth;
              };
              // Every shown leaf or holder of text: a box around others may be
              // taller than the window.
              const text = (el) => Array.from(el.childNodes).some((c) => c.nodeType === 3 && c.data.trim() !== '');
              const all = Array.from(document.querySelectorAll('.setup-card *')).filter(
                (el) =>
                  (el.childElementCount === 0 || text(el)) &&
                  el.getClientRects().length > 0 &&
                  !el.closest('svg, select'),
              );
              const create = inSight(document.getElementById('o-create'));
              const atOnce = all.filter((el) => !inSight(el)).map((el) => el.id || el.className);
              const unreachable = [];
              for (const el of all) {
                el.scrollIntoView({ block: 'nearest' });
                if (!inSight(el)) unreachable.push(`${el.id || el.className}: ${el.getBoundingClientRect().bottom}`);
              }
              return { create, atOnce, unreachable };
            },
            { notes, refusal: LOGIN_REFUSAL },
          );
          assert.equal(out.create, true, '"Create timer" in sight');
          if (!notes.includes('login')) assert.deepEqual(out.atOnce, [], `in sight without scrolling in ${height} px`);
          assert.deepEqual(out.unreachable, []);
          await context.close();
        },
      );
    }
  }
});

test('openers outside the host replace the widget page', async (t) => {
  const pages = h.usePages(t);

  const cases = [
    ['","', (page) => page.keyboard.press(','), /\/settings\.html\?target=widget-1765000000001$/],
    ['"l"', (page) => page.keyboard.press('l'), /\/list\.html$/],
    [
      'the chip settings button',
      (page) => page.evaluate(() => document.getElementById('chip-gear').click()),
      /\/settings\.html\?target=widget-1765000000001$/,
    ],
  ];
  for (const [name, act, url] of cases) {
    await t.test(name, async () => {
      const { context, page } = await h.openPage(pages.browser, pages.server, {
        path: 'index.html?inst=widget-1765000000001',
      });
      await Promise.all([page.waitForURL(url), act(page)]);
      await context.close();
    });
  }

  await t.test('a new timer from the debug handle stores its record and registry entry', async () => {
    const { context, page } = await h.openPage(pages.browser, pages.server, { storage: {} });
    const before = Date.now();
    await page.evaluate(() => Promise.all([TKV.newTimer(), TKV.newTimer()]));
    const kv = await storedKeys(page);
    const registry = JSON.parse(kv['tkv.registry']);
    assert.equal(registry.length, 3);
    assert.equal(registry[0], 'main');
    assert.notEqual(registry[1], registry[2], 'two timers in a row get two ids');
    for (const id of registry.slice(1)) {
      assert.match(id, /^widget-\d{13}$/);
      assert.ok(Number(id.slice(7)) >= before - 1000);
      assert.deepEqual(JSON.parse(kv['tkv.inst.' + id]), {
        symbol: 'ES',
        timeframe: 5,
        muted: false,
        dockCorner: null,
        dockTitle: null,
        x: null,
        y: null,
        floatX: null,
        floatY: null,
      });
    }
    await context.close();
  });
});
