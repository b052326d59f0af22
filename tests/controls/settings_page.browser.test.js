// SPDX-License-Identifier: MIT
// The live controls page in Chromium, outside the host: what each control
// shows and stores (and what it leaves alone), the rows that follow the
// trading session, the theme, the tone, and keyboard use.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('../pages/lib/harness');
const { shot } = require('./lib/artifacts');

const WINDOW = { width: 300, height: 516 };
const W1 = 'widget-1765000000001';
const W2 = 'widget-1765000000002';
// A timer as the widget leaves it: position, dock and a field of its own.
const W1_RECORD = {
  symbol: 'NQ',
  timeframe: 15,
  muted: false,
  dockCorner: 'tr',
  dockTitle: 'Chart',
  x: 40,
  y: 60,
  floatX: 5,
  floatY: 6,
  note: 'kept',
};
const GLOBAL = {
  theme: 'dark',
  alertThreshold: 30,
  sessionMode: 'session',
  sessionOpen: '09:45',
  formFactor: 'bar',
  extra: 7,
};
const THREE = { 'tkv.registry': ['main', W1, W2], [`tkv.inst.${W1}`]: W1_RECORD, 'tkv.global': GLOBAL };

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const checked = (page, group) =>
  page.$$eval(`#${group} [role="radio"]`, (bs) =>
    bs.filter((b) => b.getAttribute('aria-checked') === 'true').map((b) => b.textContent),
  );
const visible = (page, id) => page.isVisible('#' + id);

// Loads `path` afresh in the same page over the given storage: cheaper than
// a new browser context for every case.
async function reload(page, storage, path = `settings.html?target=${W1}`) {
  await page.evaluate((entries) => {
    localStorage.clear();
    for (const [k, v] of entries) localStorage.setItem(k, JSON.stringify(v));
  }, Object.entries(storage));
  await page.goto(new URL(path, page.url()).href);
}

test('live controls page', async (t) => {
  const pages = h.usePages(t);
  const open = (opts = {}) =>
    h.openPage(pages.browser, pages.server, {
      path: `settings.html?target=${W1}`,
      viewport: WINDOW,
      storage: THREE,
      time: '2026-07-23T10:00:00-04:00',
      ...opts,
    });

  await t.test('shows the target timer and the shared settings as stored', async () => {
    const { context, page } = await open({ initScripts: [h.audioProbe] });
    assert.equal(await page.title(), 'Tickvane — Live controls');
    assert.equal(await page.textContent('#s-ctx'), 'Timer 2 of 3');
    assert.deepEqual(await checked(page, 's-tf-grid'), ['15m']);
    assert.deepEqual(
      await page.$$eval('#s-tf-grid .tf-chip', (cs) => cs.map((c) => c.dataset.tf + '=' + c.textContent)),
      [
        '1=1m',
        '2=2m',
        '3=3m',
        '4=4m',
        '5=5m',
        '10=10m',
        '15=15m',
        '20=20m',
        '30=30m',
        '60=60m',
        '120=2h',
        '240=4h',
        '1440=1D',
      ],
    );
    assert.equal(await page.inputValue('#s-symbol'), 'NQ');
    assert.deepEqual(await page.$$eval('#s-symbol option', (o) => o.map((x) => x.value)), [
      'ES',
      'NQ',
      'EURUSD',
      'BTC',
    ]);
    assert.equal(await page.textContent('#s-tz-name'), 'America/New_York');
    assert.equal(await page.isChecked('#s-audio'), true, 'chirp on: not muted');
    assert.equal(await page.isChecked('#s-dock'), true, 'docked at a corner');
    assert.deepEqual(await checked(page, 's-session'), ['Regular']);
    assert.equal(await page.inputValue('#s-open'), '09:45');
    assert.deepEqual([await visible(page, 's-open-row'), await visible(page, 's-ext-hint')], [true, false]);
    assert.deepEqual(await checked(page, 's-form'), ['Bar']);
    assert.equal(await page.textContent('#s-pause'), 'Pause');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    await shot(page, 'settings-dark');
    assert.equal(page.__errors, undefined);
    await context.close();
  });

  // Each row: a change, then the fields it stores. Everything else of both
  // records must stay as stored.
  const writes = [
    ['a chip', (p) => p.click('[data-tf="60"]'), { inst: { timeframe: 60 } }],
    ['the instrument', (p) => p.selectOption('#s-symbol', 'BTC'), { inst: { symbol: 'BTC' } }],
    ['the chirp switch off', (p) => p.click('#s-audio'), { inst: { muted: true } }],
    ['"24 / 7"', (p) => p.click('#s-session [data-value="midnight"]'), { global: { sessionMode: 'midnight' } }],
    ['"Extended"', (p) => p.click('#s-session [data-value="extended"]'), { global: { sessionMode: 'extended' } }],
    ['the open time', (p) => p.fill('#s-open', '07:15'), { global: { sessionOpen: '07:15' } }],
    ['the open time emptied', (p) => p.fill('#s-open', ''), { global: { sessionOpen: '08:30' } }],
    [
      'the market zone',
      (p) => p.selectOption('#s-zone', 'America/New_York'),
      { global: { marketZone: 'America/New_York' } },
    ],
    ['the market zone back to local', (p) => p.selectOption('#s-zone', ''), { global: { marketZone: null } }],
    ['"Pill"', (p) => p.click('#s-form [data-value="pill"]'), { global: { formFactor: 'pill' } }],
    ['the dock switch (a live command only)', (p) => p.click('#s-dock'), {}],
    ['"Pause" (a live command only)', (p) => p.click('#s-pause'), {}],
    ['"Test chirp"', (p) => p.click('#s-test'), {}],
  ];
  await t.test('each control writes one field at once and leaves everything else', async (tt) => {
    const { context, page } = await open();
    for (const [what, act, want] of writes) {
      await tt.test(what, async () => {
        await reload(page, THREE);
        await act(page);
        assert.deepEqual(await stored(page, `tkv.inst.${W1}`), { ...W1_RECORD, ...want.inst });
        assert.deepEqual(await stored(page, 'tkv.global'), { ...GLOBAL, ...want.global });
        assert.deepEqual(await stored(page, 'tkv.registry'), ['main', W1, W2]);
        assert.equal(await stored(page, 'tkv.inst.main'), null, 'no other timer is written');
      });
    }
    assert.equal(page.__errors, undefined);
    await context.close();
  });

  await t.test("a mute set by the widget's key survives a timeframe change here", async () => {
    const { context, page } = await open();
    // The widget writes its record while this window is open.
    await page.evaluate((key) => {
      const r = JSON.parse(localStorage.getItem(key));
      localStorage.setItem(key, JSON.stringify({ ...r, muted: true, x: 300, y: 200 }));
    }, `tkv.inst.${W1}`);
    await page.click('[data-tf="30"]');
    assert.deepEqual(await stored(page, `tkv.inst.${W1}`), {
      ...W1_RECORD,
      muted: true,
      x: 300,
      y: 200,
      timeframe: 30,
    });
    assert.equal(await page.isChecked('#s-audio'), true, 'the switch still shows what the window loaded');
    assert.deepEqual(await checked(page, 's-tf-grid'), ['30m']);
    await context.close();
  });

  await t.test('the trading session shows and hides the open time and the hint', async () => {
    const { context, page } = await open({
      storage: { ...THREE, 'tkv.global': { ...GLOBAL, sessionMode: 'midnight' } },
    });
    const rows = async () => [await visible(page, 's-open-row'), await visible(page, 's-ext-hint')];
    assert.deepEqual(await rows(), [false, false], '24 / 7');
    await page.click('#s-session [data-value="extended"]');
    assert.deepEqual(await rows(), [false, true]);
    assert.equal(await page.textContent('#s-ext-hint'), 'Pre-market 3:00 AM · after-hours close 7:00 PM.');
    await page.click('#s-session [data-value="session"]');
    assert.deepEqual(await rows(), [true, false]);
    assert.equal(await page.inputValue('#s-open'), '09:45', 'the stored open time');
    await page.click('#s-session [data-value="midnight"]');
    assert.deepEqual(await rows(), [false, false]);
    assert.equal((await stored(page, 'tkv.global')).sessionOpen, '09:45', 'hiding the row keeps the open time');
    await context.close();
  });

  await t.test('a market zone: offered beside the session, named by the open time and the hint', async () => {
    const { context, page } = await open({
      storage: { ...THREE, 'tkv.global': { ...GLOBAL, sessionMode: 'midnight' } },
    });
    // 24/7 candles align to the zone's midnight too (crypto on UTC).
    assert.equal(await visible(page, 's-zone-row'), true, 'midnight alignment follows the zone too');
    await page.selectOption('#s-zone', 'UTC');
    assert.equal(
      await page.textContent('#s-tz-hint'),
      'Intervals align to midnight in UTC; close times show in your local time.',
    );
    await page.selectOption('#s-zone', '');
    await page.click('#s-session [data-value="session"]');
    assert.equal(await visible(page, 's-zone-row'), true);
    const options = await page.$$eval('#s-zone option', (os) => os.map((o) => o.textContent));
    assert.deepEqual(options, [
      'Local (America/New_York)',
      'UTC',
      'New York',
      'Chicago',
      'London',
      'Frankfurt',
      'Zurich',
      'Tokyo',
      'Hong Kong',
      'Singapore',
      'Sydney',
    ]);
    assert.equal(await page.inputValue('#s-zone'), '', 'Local by default');
    await page.selectOption('#s-zone', 'Europe/London');
    assert.equal((await stored(page, 'tkv.global')).marketZone, 'Europe/London');
    assert.equal(await page.textContent('#s-open-label'), 'Market open (London)');
    assert.equal(
      await page.textContent('#s-tz-hint'),
      'Intervals align to market open in London time; close times show in your local time.',
    );
    await shot(page, 'settings-zone-dark');
    await context.close();
    // Opened again, the window shows the stored zone.
    const again = await open({ storage: { ...THREE, 'tkv.global': { ...GLOBAL, marketZone: 'Asia/Tokyo' } } });
    assert.equal(await again.page.inputValue('#s-zone'), 'Asia/Tokyo');
    assert.equal(await again.page.textContent('#s-open-label'), 'Market open (Tokyo)');
    await again.context.close();
  });

  await t.test('an emptied open time stores 08:30 and the field stays empty', async () => {
    const { context, page } = await open();
    await page.fill('#s-open', '');
    assert.equal((await stored(page, 'tkv.global')).sessionOpen, '08:30');
    assert.equal(await page.inputValue('#s-open'), '');
    await context.close();
  });

  await t.test('values no control offers: no chip checked, no instrument selected, until one is picked', async () => {
    const { context, page } = await open({
      storage: { 'tkv.registry': ['main', W1], [`tkv.inst.${W1}`]: { symbol: 'XAUUSD', timeframe: 7 } },
    });
    assert.deepEqual(await checked(page, 's-tf-grid'), []);
    assert.equal(await page.$eval('#s-symbol', (s) => s.selectedIndex), -1);
    await page.click('[data-tf="2"]');
    assert.deepEqual(await checked(page, 's-tf-grid'), ['2m']);
    assert.equal((await stored(page, `tkv.inst.${W1}`)).symbol, 'XAUUSD', 'the odd symbol stays until chosen');
    await context.close();
  });

  await t.test(
    'without a target, or an empty one, the window edits "main"; an unregistered one has no context',
    async () => {
      const { context, page } = await open();
      for (const path of ['settings.html', 'settings.html?target=']) {
        await reload(page, {}, path);
        assert.equal(await page.textContent('#s-ctx'), 'Timer 1 of 1');
        await page.click('[data-tf="1"]');
        assert.deepEqual(await stored(page, 'tkv.inst.main'), {
          symbol: 'ES',
          timeframe: 1,
          muted: false,
          dockCorner: null,
          dockTitle: null,
          x: null,
          y: null,
          floatX: null,
          floatY: null,
        });
      }
      await reload(page, THREE, 'settings.html?target=widget-9');
      assert.equal(await page.textContent('#s-ctx'), '');
      await page.click('#s-audio');
      assert.equal((await stored(page, 'tkv.inst.widget-9')).muted, true, 'the first change stores the record');
      await context.close();
    },
  );

  await t.test('"Pause" flips its label on every click; the dock switch stays as turned', async () => {
    const { context, page } = await open();
    await page.click('#s-pause');
    assert.equal(await page.textContent('#s-pause'), 'Resume');
    await page.click('#s-pause');
    assert.equal(await page.textContent('#s-pause'), 'Pause');
    await page.click('#s-dock');
    assert.equal(await page.isChecked('#s-dock'), false);
    assert.equal(page.__errors, undefined);
    await context.close();
  });

  await t.test('"Test chirp" plays the close tone here, even for a muted timer', async () => {
    const { context, page } = await open({
      initScripts: [h.audioProbe],
      storage: { ...THREE, [`tkv.inst.${W1}`]: { ...W1_RECORD, muted: true } },
    });
    assert.equal(await page.isChecked('#s-audio'), false);
    assert.equal(await page.evaluate(() => window.__audioContexts), 0, 'no audio until asked');
    await page.click('#s-test');
    await page.click('#s-test');
    const tones = await page.evaluate(() => window.__tones);
    assert.equal(await page.evaluate(() => window.__audioContexts), 1, 'one context for both');
    assert.equal(tones.length, 2);
    const [tone] = tones;
    assert.deepEqual([tone.type, tone.frequency], ['sine', 880]);
    const rel = tone.gain.map(([m, v, at]) => [m, v, Math.round((at - tone.start) * 1000)]);
    assert.deepEqual(rel, [
      ['setValueAtTime', 0.0001, 0],
      ['linearRampToValueAtTime', 0.25, 10],
      ['exponentialRampToValueAtTime', 0.0001, 170],
    ]);
    assert.equal(Math.round((tone.stop - tone.start) * 1000), 180);
    // At once: 50 ms after the audio clock's reading, so that the audio
    // thread has not passed the start and the attack plays whole. The probe
    // reads the clock a little later than the page did, and Chromium's
    // clock may move in between.
    const lead = (tone.start - tone.ctxNow) * 1000;
    assert.ok(lead > 0 && lead <= 50.5, `start ${lead.toFixed(1)} ms ahead of the audio clock`);
    assert.equal((await stored(page, `tkv.inst.${W1}`)).muted, true, 'the mute stays');
    // The context is closed once the tone has played, as the widget's is.
    await page.waitForFunction(() => window.__audioContext.state === 'closed', null, { timeout: 5000 });
    await context.close();
  });

  await t.test('theme: forced light or dark whatever the system, "auto" follows it', async () => {
    const cases = [
      ['light', 'dark', 'light', 'rgb(242, 243, 247)'],
      ['dark', 'light', 'dark', 'rgb(30, 32, 48)'],
      ['auto', 'light', null, 'rgb(242, 243, 247)'],
      ['auto', 'dark', null, 'rgb(30, 32, 48)'],
    ];
    const { context, page } = await open();
    for (const [theme, colorScheme, attr, background] of cases) {
      await page.emulateMedia({ colorScheme });
      await reload(page, { ...THREE, 'tkv.global': { ...GLOBAL, theme } });
      assert.equal(await page.getAttribute('html', 'data-theme'), attr, `${theme} on ${colorScheme}`);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), background);
      if (theme === 'light') await shot(page, 'settings-light');
    }
    await context.close();
  });

  await t.test('the look: a 276 px card, switch, chips and segmented controls as drawn', async () => {
    const { context, page } = await open({
      storage: { ...THREE, [`tkv.inst.${W1}`]: { ...W1_RECORD, dockCorner: null } },
    });
    // On, the knob sits 16 px to the right once its move has eased in.
    await page.waitForFunction(
      () =>
        getComputedStyle(document.querySelector('#s-audio + .switch-track .switch-knob')).transform ===
        'matrix(1, 0, 0, 1, 16, 0)',
    );
    await page.waitForTimeout(200);
    const m = await page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        panel: r('.panel').width,
        icon: [r('.head-icon').width, r('.head-icon').height],
        chip: r('.tf-chip').width,
        switch: [r('#s-audio').width, r('#s-audio').height],
        knobOn: cs('#s-audio + .switch-track .switch-knob').backgroundColor,
        trackOn: cs('#s-audio + .switch-track').backgroundColor,
        knobOff: cs('#s-dock + .switch-track .switch-knob').backgroundColor,
        chipOn: cs('.tf-chip[aria-checked="true"]').color,
        segOn: [cs('#s-form [aria-checked="true"]').color, cs('#s-form [aria-checked="true"]').backgroundColor],
        open: r('#s-open').width,
        scrolls: document.body.scrollHeight > document.body.clientHeight && cs('body').overflowY === 'auto',
      };
    });
    assert.equal(m.panel, 276, 'the 300 px window less 12 px padding each side');
    assert.deepEqual(m.icon, [20, 20]);
    assert.equal(m.chip, 40);
    assert.deepEqual(m.switch, [38, 22], 'the invisible checkbox covers the whole switch');
    assert.equal(m.knobOff, 'rgb(147, 151, 171)');
    assert.equal(m.knobOn, 'rgb(145, 132, 217)');
    assert.match(m.trackOn, /^color\(srgb 0\.56\d* 0\.51\d* 0\.85\d* \/ 0\.55\)$|^rgba\(145, 132, 217, 0\.55\)$/);
    assert.equal(m.chipOn, 'rgb(145, 132, 217)');
    assert.deepEqual(m.segOn, ['rgb(255, 255, 255)', 'rgb(145, 132, 217)']);
    assert.equal(m.open, 112);
    assert.equal(m.scrolls, true, 'the page scrolls to the legend');
    await context.close();
  });

  await t.test('keyboard: Tab in visual order, arrows move the radio groups, Space toggles switches', async () => {
    const { context, page } = await open();
    await page.focus('body');
    const order = [];
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press('Tab');
      const id = await page.evaluate(() => {
        const a = document.activeElement;
        return a.id || (a.dataset.tf ? 'chip-' + a.dataset.tf : a.dataset.value ? 'seg-' + a.dataset.value : a.tagName);
      });
      // A time field may take one Tab stop per part (hours, minutes, AM/PM).
      if (order[order.length - 1] !== id) order.push(id);
      if (id === 's-pause') break;
    }
    assert.deepEqual(order, [
      'chip-15',
      's-symbol',
      's-audio',
      's-dock',
      'seg-session',
      's-zone',
      's-open',
      'seg-bar',
      's-test',
      's-pause',
    ]);

    // Arrows in the chip grid check the next chip and store it; they wrap.
    await page.focus('[data-tf="15"]');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await checked(page, 's-tf-grid'), ['20m']);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.tf), '20');
    assert.equal((await stored(page, `tkv.inst.${W1}`)).timeframe, 20);
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await checked(page, 's-tf-grid'), ['1m']);
    assert.deepEqual(
      await page.$$eval('#s-tf-grid .tf-chip', (cs) => cs.map((c) => c.tabIndex)),
      [0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1],
    );

    // The session group: Left from "Regular" is "24 / 7", which hides the open time.
    await page.focus('#s-session [data-value="session"]');
    await page.keyboard.press('ArrowLeft');
    assert.equal((await stored(page, 'tkv.global')).sessionMode, 'midnight');
    assert.equal(await visible(page, 's-open-row'), false);

    // Space on a focused switch toggles the real checkbox.
    await page.focus('#s-audio');
    await page.keyboard.press('Space');
    assert.equal((await stored(page, `tkv.inst.${W1}`)).muted, true);
    assert.equal(await page.isChecked('#s-audio'), false);

    // Enter on a focused segmented button picks it.
    await page.focus('#s-form [data-value="tile"]');
    await page.keyboard.press('Enter');
    assert.equal((await stored(page, 'tkv.global')).formFactor, 'tile');

    // Switches are named by their labels, as a screen reader reads them.
    const names = await page.evaluate(() =>
      ['s-audio', 's-dock', 's-symbol', 's-open'].map((id) => document.getElementById(id).labels[0].textContent),
    );
    assert.deepEqual(names, ['Audio chirp at close', 'Dock to chart corner', 'Instrument', 'Market open (local)']);
    assert.deepEqual(
      await page.$$eval('[role="radiogroup"]', (gs) =>
        gs.map((g) => document.getElementById(g.getAttribute('aria-labelledby')).textContent),
      ),
      ['Candle timeframe', 'Trading session', 'Widget style'],
    );
    // Escape outside the host leaves the page as it is.
    await page.keyboard.press('Escape');
    assert.equal(page.__errors, undefined);
    await context.close();
  });
});
