// SPDX-License-Identifier: MIT
// The widget's behaviour in Chromium: the close tone (observed through a
// wrapped AudioContext), mute, pause, keys and buttons, live apply between
// pages, and the tile, chip, pill and bar looks with their live values.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const pages = h.usePages(test);

const EDT = (date, time) => `${date}T${time}-04:00`;
const THU = (time) => EDT('2026-07-23', time);
const ms = (iso) => new Date(iso).getTime();

async function widget(at, opts = {}) {
  const opened = await h.openPage(pages.browser, pages.server, {
    time: ms(at) - 2000,
    pauseAt: at,
    initScripts: [h.audioProbe],
    ...opts,
  });
  // An audio context made during the load starts running after a moment of
  // real time, while the page's clock stands still: render once more then,
  // as the next tick would.
  const state = () => opened.page.evaluate(() => window.__audioContext && window.__audioContext.state);
  if (await state()) {
    for (let i = 0; i < 100 && (await state()) !== 'running'; i++) await new Promise((r) => setTimeout(r, 20));
    await opened.page.evaluate(() => TKV.setState(null));
  }
  return opened;
}
// Runs the page's clock on by `msTotal`, a second at a time. An audio
// context resumes in real time while the page's clock stands still: after
// each second any resume under way is let finish, as it would well within
// the seconds the widget allows for it.
async function run(context, page, msTotal) {
  for (let left = msTotal; left > 0; left -= 1000) {
    await context.clock.runFor(Math.min(1000, left));
    for (let i = 0; i < 100 && (await page.evaluate(() => window.__resuming > 0)); i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}
const tones = (page) => page.evaluate(() => window.__tones);
const text = (page, id) => page.textContent('#' + id);
const bodyHas = (page, cls) => page.evaluate((c) => document.body.classList.contains(c), cls);
const frameHas = (page, cls) => page.evaluate((c) => document.getElementById('frame').classList.contains(c), cls);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

function assertTone(tone) {
  assert.equal(tone.frequency, 880);
  assert.equal(tone.type, 'sine');
  const t = tone.start;
  assert.ok(Math.abs(tone.stop - (t + 0.18)) < 1e-9);
  assert.deepEqual(
    tone.gain.map(([m, v]) => [m, v]),
    [
      ['setValueAtTime', 0.0001],
      ['linearRampToValueAtTime', 0.25],
      ['exponentialRampToValueAtTime', 0.0001],
    ],
  );
  const times = tone.gain.map(([, , time]) => time - t);
  assert.ok(
    Math.abs(times[0]) < 1e-9 && Math.abs(times[1] - 0.01) < 1e-9 && Math.abs(times[2] - 0.17) < 1e-9,
    times.join(),
  );
}

// Tones that were not cancelled again before they could sound.
const standing = (list) => list.filter((x) => !x.cancelled);
const NOW_LEAD_S = 0.05;

// A tone planned for the close `closeIso` in the alert phase before it,
// starting ahead of the audio clock as it read then.
function assertPlanned(tone, closeIso, alertSeconds) {
  assertTone(tone);
  assert.equal(tone.cancelled, false);
  assert.ok(
    tone.dateMs < ms(closeIso) && tone.dateMs >= ms(closeIso) - alertSeconds * 1000,
    `planned at ${new Date(tone.dateMs).toISOString()}`,
  );
  assert.ok(tone.start >= tone.ctxNow + 0.05 - 1e-9, `start ${tone.start} at ${tone.ctxNow}`);
}

// The tones of one close: exactly one standing, planned in the alert phase.
// Any other was a plan moved in the last stretch before the close (the fake
// clock moves the page's clock and leaves the audio clock alone, so the two
// drift apart at every render), cancelled before it could start.
function assertOneClose(list, closeIso, alertSeconds) {
  const left = standing(list);
  assert.equal(left.length, 1, `${left.length} standing tones for ${closeIso}`);
  assertPlanned(left[0], closeIso, alertSeconds);
  for (const x of list.filter((y) => y.cancelled)) {
    assert.equal(x.frequency, 880);
    assert.ok(x.dateMs >= ms(closeIso) - alertSeconds * 1000 && x.dateMs < ms(closeIso), `moved at ${x.dateMs}`);
    assert.ok(x.cancelledCtx < x.start, `cancelled at ${x.cancelledCtx}, after its start ${x.start}`);
  }
}
const between = (list, fromIso, toIso) => list.filter((x) => x.dateMs > ms(fromIso) && x.dateMs <= ms(toIso));

test('close tone', async (t) => {
  await t.test('planned once in the alert phase; the renders at and after the close add none', async () => {
    const { context, page } = await widget(THU('10:34:58.000'));
    // The alert phase is on at load: the tone of 10:35 is planned at once.
    let list = await tones(page);
    assert.equal(list.length, 1);
    assertPlanned(list[0], THU('10:35:00.000'), 2);
    await run(context, page, 2200);
    list = await tones(page);
    assertOneClose(list, THU('10:35:00.000'), 2);
    await run(context, page, 10000);
    assert.deepEqual(await tones(page), list);
    // The next closes of a 1-minute candle, each with one tone, planned in
    // its 30 s alert phase; never more than one audio context open.
    await page.evaluate(() => {
      localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 1 }));
      window.dispatchEvent(new StorageEvent('storage', { key: 'tkv.inst.main' }));
    });
    const seen = list.length;
    await run(context, page, 180000);
    list = (await tones(page)).slice(seen);
    const closes = ['10:36:00.000', '10:37:00.000', '10:38:00.000'].map(THU);
    closes.forEach((close, i) =>
      assertOneClose(between(list, i ? closes[i - 1] : THU('10:35:00.000'), close), close, 30),
    );
    assert.equal(list.length, between(list, THU('10:35:00.000'), closes[2]).length);
    assert.ok((await page.evaluate(() => window.__audioContexts)) <= 4);
    assert.ok((await page.evaluate(() => window.__openContexts())) <= 1);
    await context.close();
  });

  await t.test('an audio context is open only from 3 s before a close until its tone has played', async () => {
    const { context, page } = await widget(THU('10:34:15.000'));
    const state = () => page.evaluate(() => window.__audioContext && window.__audioContext.state);
    // In the alert phase, but the close is still far: no context yet.
    await run(context, page, 30000);
    assert.equal(await page.evaluate(() => window.__audioContexts), 0);
    await run(context, page, 11500);
    assert.equal(await page.evaluate(() => window.__audioContexts), 0, '3.5 s before the close');
    assert.deepEqual(await tones(page), []);
    await run(context, page, 1000);
    assert.equal(await state(), 'running');
    assertPlanned(standing(await tones(page))[0], THU('10:35:00.000'), 10);
    // Past the close the context keeps running while its tone is still to
    // play on the audio clock (which runs in real time, unlike the page's);
    // once the tone is over it is closed, and the next close has a new one.
    await run(context, page, 12000);
    const first = await tones(page);
    assertOneClose(first, THU('10:35:00.000'), 10);
    assert.equal(await state(), 'running');
    // (A cancelled tone's stop is overwritten; each tone lasts 0.18 s.)
    const stop = Math.max(...first.map((x) => x.start + 0.18));
    await page.waitForFunction((end) => window.__audioContext.currentTime > end + 0.3, stop, { timeout: 20000 });
    await run(context, page, 1000);
    await page.waitForFunction(() => window.__audioContext.state === 'closed');
    assert.equal(standing(await tones(page)).length, 1);
    await page.evaluate(() => {
      localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 1 }));
      window.dispatchEvent(new StorageEvent('storage', { key: 'tkv.inst.main' }));
    });
    await run(context, page, 48000);
    assert.equal(await state(), 'running');
    assert.equal(standing(between(await tones(page), THU('10:35:00.000'), THU('10:36:00.000'))).length, 1);
    assert.equal(await page.evaluate(() => window.__audioContexts), 2);
    assert.equal(await page.evaluate(() => window.__openContexts()), 1);
    await context.close();
  });

  await t.test('muted at once: the planned tone is cancelled; unmuted it is planned again', async () => {
    const { context, page } = await widget(THU('10:34:57.000'));
    assert.equal(standing(await tones(page)).length, 1);
    await page.keyboard.press('m');
    let list = await tones(page);
    assert.equal(list.length, 1);
    assert.equal(list[0].cancelled, true);
    await run(context, page, 1000);
    await page.keyboard.press('m');
    await run(context, page, 1000);
    list = await tones(page);
    assert.equal(list.length, 2);
    assertPlanned(list[1], THU('10:35:00.000'), 60);
    await run(context, page, 31000);
    assertOneClose((await tones(page)).slice(1), THU('10:35:00.000'), 60);
    await context.close();
  });

  await t.test(
    'a longer timeframe in the alert phase: cancelled, no tone at the change, the new close planned',
    async () => {
      const { context, page } = await widget(THU('10:34:57.000'));
      await run(context, page, 1000);
      await page.evaluate(() => {
        localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 15 }));
        window.dispatchEvent(new StorageEvent('storage', { key: 'tkv.inst.main' }));
      });
      await run(context, page, 30000);
      let list = await tones(page);
      assert.deepEqual(
        list.map((x) => x.cancelled),
        [true],
      );
      await run(context, page, 14 * 60000);
      list = await tones(page);
      assert.equal(list[0].cancelled, true);
      assertOneClose(list.slice(1), THU('10:45:00.000'), 60);
      await context.close();
    },
  );

  await t.test('muted: alert shown, no tone at the close, T still plays at once and leaves mute on', async () => {
    const { context, page } = await widget(THU('10:34:15.000'), { storage: { 'tkv.inst.main': { muted: true } } });
    assert.equal(await text(page, 'footer'), 'CHIRP \u00b7 45S LEFT');
    await context.clock.runFor(50000);
    assert.deepEqual(await tones(page), []);
    await page.keyboard.press('t');
    const list = await tones(page);
    assert.equal(list.length, 1);
    assertTone(list[0]);
    // At once, yet late enough on the audio clock for the whole envelope.
    // (The probe reads the audio clock a little after the page did, and
    // Chromium's clock may move in between.)
    const lead = list[0].start - list[0].ctxNow;
    assert.ok(lead > 0 && lead <= NOW_LEAD_S + 0.0005, `${list[0].start} at ${list[0].ctxNow}`);
    assert.deepEqual(await stored(page, 'tkv.inst.main'), { muted: true });
    assert.equal(await bodyHas(page, 'muted'), true);
    await context.close();
  });

  await t.test('no tone at the session open after the closed state, one at the first close after it', async () => {
    const storage = { 'tkv.global': { sessionMode: 'session', sessionOpen: '08:30' } };
    const { context, page } = await widget(EDT('2026-07-27', '08:29:58.000'), { storage });
    assert.equal(await frameHas(page, 'market-closed'), true);
    await context.clock.runFor(4000);
    assert.equal(await frameHas(page, 'market-closed'), false);
    assert.equal(await text(page, 'count'), '04:58');
    assert.deepEqual(await tones(page), []);
    await run(context, page, 300000);
    assertOneClose(await tones(page), EDT('2026-07-27', '08:35:00.000'), 60);
    await context.close();
  });

  await t.test("the session's close sounds as its last candle's, a full or a truncated one", async () => {
    // 08:30 + 390 minutes is a 5-minute close; with 60-minute candles from
    // 09:30 the last one runs from 15:30 to the 16:00 close alone.
    for (const [open, timeframe, close] of [
      ['08:30', 5, '15:00:00.000'],
      ['09:30', 60, '16:00:00.000'],
    ]) {
      const storage = {
        'tkv.global': { sessionMode: 'session', sessionOpen: open },
        'tkv.inst.main': { timeframe },
      };
      const closeAt = EDT('2026-07-27', close);
      const { context, page } = await widget(new Date(ms(closeAt) - 30000), { storage });
      assert.equal(await frameHas(page, 'state-alert'), true, `${open} ${timeframe}: alert before the close`);
      await run(context, page, 32000);
      assert.equal(await frameHas(page, 'market-closed'), true);
      assertOneClose(await tones(page), closeAt, 30);
      await run(context, page, 5000);
      assert.equal(standing(await tones(page)).length, 1, 'nothing more once closed');
      await context.close();
    }
  });

  await t.test('a session close too near to plan its tone plays it as the market closes', async () => {
    // 20 ms before 16:00 nothing can be planned ahead; the render at the
    // close, the first of the closed market, plays the tone then.
    const storage = {
      'tkv.global': { sessionMode: 'session', sessionOpen: '09:30' },
      'tkv.inst.main': { timeframe: 60 },
    };
    const closeAt = EDT('2026-07-27', '16:00:00.000');
    const { context, page } = await widget(new Date(ms(closeAt) - 20), { storage });
    assert.deepEqual(standing(await tones(page)), [], 'nothing planned');
    await run(context, page, 1000);
    assert.equal(await frameHas(page, 'market-closed'), true);
    const list = standing(await tones(page));
    assert.equal(list.length, 1, 'one tone at the close');
    assertTone(list[0]);
    assert.ok(list[0].dateMs >= ms(closeAt), `played at ${new Date(list[0].dateMs).toISOString()}`);
    assert.ok(list[0].start - list[0].ctxNow <= NOW_LEAD_S + 0.0005, 'played at once');
    await run(context, page, 3000);
    assert.equal(standing(await tones(page)).length, 1, 'nothing more');
    await context.close();
  });

  await t.test('no tone for a close while the market is closed or the network is down', async () => {
    const { context, page } = await widget(THU('10:34:50.000'));
    await context.setOffline(true);
    await context.clock.runFor(20000);
    await context.setOffline(false);
    await context.clock.runFor(2000);
    assert.deepEqual(standing(await tones(page)), []);
    await page.evaluate(() => TKV.setState('market-closed'));
    await context.clock.runFor(300000);
    await page.evaluate(() => TKV.setState(null));
    await context.clock.runFor(1000);
    assert.deepEqual(standing(await tones(page)), []);
    await context.close();
  });

  await t.test(
    'planned again when the clocks drift apart in the last stretch only; muted then, nothing sounds',
    async () => {
      // Each step of the fake clock moves the page's clock and not the audio
      // clock, held where it stood once the tone was planned: the two drift
      // apart by the step. Left running, a loaded machine could let the
      // audio clock reach the planned start, and a tone about to start is
      // rightly left alone.
      const { context, page } = await widget(THU('10:34:57.000'));
      assert.equal(standing(await tones(page)).length, 1);
      await page.evaluate(() => {
        window.__heldAudioClock = window.__audioContext.currentTime;
      });
      await context.clock.runFor(500);
      assert.equal((await tones(page)).length, 1, 'more than a second before the close the plan stays');
      await context.clock.runFor(1800);
      let list = await tones(page);
      assert.ok(list.length > 1, 'planned again in the last stretch');
      assertOneClose(list, THU('10:35:00.000'), 3);
      await page.keyboard.press('m');
      list = await tones(page);
      assert.deepEqual(standing(list), []);
      await context.clock.runFor(2000);
      assert.deepEqual(await tones(page), list, 'nothing planned again, nothing at the close');
      await context.close();
    },
  );

  await t.test('the first pointer press unlocks audio, once', async () => {
    const { context, page } = await widget(THU('10:32:15.400'));
    assert.equal(await page.evaluate(() => window.__audioContexts), 0);
    await page.mouse.click(88, 112);
    await page.mouse.click(88, 112);
    assert.equal(await page.evaluate(() => window.__audioContexts), 1);
    await context.close();
  });
});

test('close tone on the real clock: planned at the close less the output latency', async () => {
  // A stored clock offset puts a 1-minute close 5 s after the page loads
  // (or, on a slow machine, the next one).
  const nowMs = Date.now();
  const offset = (Math.floor(nowMs / 60000) + 2) * 60000 - (nowMs + 5000);
  const { context, page } = await h.openPage(pages.browser, pages.server, {
    initScripts: [h.audioProbe],
    storage: { 'tkv.clockOffset': String(offset), 'tkv.inst.main': { timeframe: 1 } },
  });
  // A page that loaded too slowly plays that close at once, unplanned; the
  // next one is planned.
  const planned = () => (window.__tones || []).find((x) => x.start - x.ctxNow > 0.1);
  await page.waitForFunction(planned, null, { timeout: 120000 });
  const tone = await page.evaluate(planned);
  const latency = await page.evaluate(() => {
    const c = window.__audioContext;
    return (c.outputLatency > 0 ? c.outputLatency : 0) + c.baseLatency;
  });
  // The corrected clock read `corrected` when the audio clock read ctxNow.
  const corrected = tone.dateMs + offset;
  const close = Math.ceil(corrected / 60000) * 60000;
  const expected = tone.ctxNow + (close - corrected) / 1000 - latency;
  // The plan pairs the clocks by the median of the recent readings, so on
  // a busy machine it may differ from this one pairing by a stall.
  assert.ok(Math.abs(tone.start - expected) < 0.06, `start ${tone.start}, expected ${expected}`);
  await context.close();
});

test('close tone too late to plan: played by the render at the close', async () => {
  // Unmuted 10 ms before the close, the widget makes its audio context only
  // then: no time to plan on its clock.
  const { context, page } = await widget(THU('10:34:59.990'), { storage: { 'tkv.inst.main': { muted: true } } });
  assert.equal(await page.evaluate(() => window.__audioContexts), 0);
  await page.keyboard.press('m');
  await context.clock.runFor(300);
  let list = await tones(page);
  assert.equal(list.length, 1);
  assertTone(list[0]);
  assert.equal(list[0].dateMs, ms(THU('10:35:00.000')));
  // Without the render scheduled for the close the render of the second plays it.
  await page.evaluate(() => TKV.setBoundaryRenders(false));
  await page.keyboard.press('m');
  await context.clock.runFor(299700);
  await page.keyboard.press('m');
  await context.clock.runFor(1000);
  list = (await tones(page)).slice(1);
  assert.equal(list.length, 1);
  assert.ok(list[0].dateMs >= ms(THU('10:40:00.000')) && list[0].dateMs <= ms(THU('10:40:00.250')));
  await context.close();
});

test('pause', async (t) => {
  await t.test('freezes the count while the close time advances; resuming shows the live value', async () => {
    const { context, page } = await widget(THU('10:33:20.000'));
    await page.keyboard.press('p');
    assert.equal(await frameHas(page, 'paused'), true);
    await context.clock.runFor(10000);
    assert.equal(await text(page, 'count'), '01:40');
    assert.equal(await text(page, 'footer'), 'close 10:35:10');
    // A close passes while paused: nothing sounds.
    await context.clock.runFor(100000);
    assert.deepEqual(await tones(page), []);
    assert.equal(await text(page, 'count'), '01:40');
    await page.keyboard.press('P');
    assert.equal(await frameHas(page, 'paused'), false);
    assert.equal(await text(page, 'count'), '04:50');
    assert.equal(await text(page, 'footer'), 'close 10:40:00');
    // The close that passed during the pause sounds nothing, not even on
    // resuming.
    await context.clock.runFor(5000);
    assert.deepEqual(await tones(page), []);
    await context.close();
  });

  await t.test('in the alert phase: pausing cancels the planned tone, resuming plans it again', async () => {
    const { context, page } = await widget(THU('10:34:57.000'));
    await page.keyboard.press('p');
    assert.deepEqual(
      (await tones(page)).map((x) => x.cancelled),
      [true],
    );
    await run(context, page, 1000);
    await page.keyboard.press('p');
    await run(context, page, 20000);
    const list = await tones(page);
    assert.equal(list[0].cancelled, true);
    assertOneClose(list.slice(1), THU('10:35:00.000'), 60);
    await context.close();
  });

  await t.test('Space pauses and resumes, its default action suppressed', async () => {
    const { context, page } = await widget(THU('10:33:20.000'));
    await page.evaluate(() => {
      window.__spaceDefaults = [];
      window.addEventListener('keydown', (e) => window.__spaceDefaults.push(e.defaultPrevented));
    });
    await page.keyboard.press('Space');
    assert.equal(await frameHas(page, 'paused'), true);
    await page.keyboard.press('Space');
    assert.equal(await frameHas(page, 'paused'), false);
    assert.deepEqual(await page.evaluate(() => window.__spaceDefaults), [true, true]);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    // Other keys keep their default action.
    await page.keyboard.press('x');
    assert.deepEqual(await page.evaluate(() => window.__spaceDefaults), [true, true, false]);
    await context.close();
  });
});

test('keys and buttons', async (t) => {
  await t.test('m, Shift+M and every bell toggle the stored mute', async () => {
    const { context, page } = await widget(THU('10:32:15.400'), {
      storage: { 'tkv.inst.main': { symbol: 'NQ', dockTitle: 'kept' } },
    });
    const muted = async () => (await stored(page, 'tkv.inst.main')).muted;
    await page.keyboard.press('m');
    assert.equal(await muted(), true);
    assert.equal(await bodyHas(page, 'muted'), true);
    await page.keyboard.press('Shift+M');
    assert.equal(await muted(), false);
    await page.click('#bell');
    assert.equal(await muted(), true);
    const record = await stored(page, 'tkv.inst.main');
    assert.deepEqual(
      [record.symbol, record.dockTitle, record.muted],
      ['NQ', 'kept', true],
      'the rest of the record is kept',
    );
    for (const [form, bell] of [
      ['pill', 'pill-bell'],
      ['bar', 'bar-bell'],
    ]) {
      await page.evaluate((f) => {
        localStorage.setItem('tkv.global', JSON.stringify({ formFactor: f }));
        TKV.refresh();
      }, form);
      const before = await muted();
      await page.click('#' + bell);
      assert.equal(await muted(), !before, bell);
    }
    await page.keyboard.press('i');
    const before = await muted();
    await page.click('#chip-bell');
    assert.equal(await muted(), !before, 'chip-bell');
    await context.close();
  });

  await t.test('keys in text fields and editable content do nothing', async () => {
    const { context, page } = await widget(THU('10:32:15.400'));
    await page.evaluate(() => {
      for (const html of [
        '<input id="in">',
        '<textarea id="ta"></textarea>',
        '<div id="ed" contenteditable="true">x</div>',
      ]) {
        document.body.insertAdjacentHTML('beforeend', html);
      }
    });
    for (const id of ['in', 'ta', 'ed']) {
      await page.focus('#' + id);
      await page.keyboard.type('mpi ');
    }
    assert.equal(await page.inputValue('#in'), 'mpi ');
    assert.equal(await bodyHas(page, 'muted'), false);
    assert.equal(await frameHas(page, 'paused'), false);
    assert.equal(await bodyHas(page, 'chip-mode'), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('tkv.inst.main')), null);
    await context.close();
  });

  await t.test('I, min, bar-min and chip-restore switch the chip', async () => {
    const { context, page } = await widget(THU('10:32:15.400'), { storage: { 'tkv.global': { formFactor: 'bar' } } });
    await page.keyboard.press('i');
    assert.equal(await bodyHas(page, 'chip-mode'), true);
    await page.keyboard.press('I');
    assert.equal(await bodyHas(page, 'chip-mode'), false);
    await page.click('#bar-min');
    assert.equal(await bodyHas(page, 'chip-mode'), true);
    await page.click('#chip-restore');
    assert.equal(await bodyHas(page, 'chip-mode'), false);
    await page.evaluate(() => {
      localStorage.setItem('tkv.global', JSON.stringify({ formFactor: 'tile' }));
      TKV.refresh();
    });
    await page.click('#min');
    assert.equal(await bodyHas(page, 'chip-mode'), true);
    // Docking is not available in a browser: its key changes nothing.
    await page.keyboard.press('d');
    assert.equal(await bodyHas(page, 'chip-mode'), true);
    assert.equal(page.__errors, undefined);
    // The chip's gear opens the live controls for this widget (in a browser,
    // in place of the widget page).
    await Promise.all([page.waitForURL(/settings\.html\?target=main$/), page.click('#chip-gear')]);
    await context.close();
  });

  await t.test('the debug handle', async () => {
    const { context, page } = await widget(THU('10:32:15.400'));
    const info = await page.evaluate(() => ({
      inst: TKV.INST,
      tf: TKV.settings().timeframe,
      remaining: TKV.compute(new Date(2026, 6, 23, 10, 33, 0)).remaining,
      keys: Object.keys(TKV).sort(),
    }));
    assert.equal(info.inst, 'main');
    assert.equal(info.tf, 5);
    assert.equal(info.remaining, 120);
    for (const k of ['INST', 'settings', 'refresh', 'compute', 'newTimer', 'openSettings', 'openList', 'setState']) {
      assert.ok(info.keys.includes(k), k);
    }
    await page.evaluate(() => TKV.setState('no-feed'));
    assert.equal(await text(page, 'oh-label'), 'No feed');
    await page.evaluate(() => TKV.setState(null));
    assert.equal(await frameHas(page, 'no-feed'), false);
    await context.close();
  });
});

test('live apply between pages of the origin', async () => {
  const { context, page } = await widget(THU('10:32:15.400'));
  const second = await context.newPage();
  await second.goto(pages.server.url + '/index.html');
  // Mute on the second widget page of the same instance: the first follows at once.
  await second.keyboard.press('m');
  await page.waitForFunction(() => document.body.classList.contains('muted'));
  // A key outside "tkv." is ignored; a cleared store refreshes to the defaults.
  await second.evaluate(() => localStorage.setItem('other', '1'));
  await second.evaluate(() => localStorage.clear());
  await page.waitForFunction(() => !document.body.classList.contains('muted'));
  // A Global record change switches the look of every widget.
  await second.evaluate(() => localStorage.setItem('tkv.global', JSON.stringify({ formFactor: 'pill' })));
  await page.waitForFunction(() => document.body.classList.contains('form-pill'));
  await context.close();
});

async function looks(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const visible = ['frame', 'chip', 'pill', 'bar'].filter((id) => getComputedStyle($(id)).display !== 'none');
    return {
      visible,
      body: [...document.body.classList].sort().join(' '),
      chip: [
        $('chip-tf').textContent,
        $('chip-count').textContent,
        $('chip-close').textContent,
        $('chip-date').textContent,
      ],
      pill: [
        $('pill-tag').textContent,
        $('pill-sym').textContent,
        $('pill-sub').textContent,
        $('pill-count').textContent,
        $('pill-fill').getAttribute('stroke-dashoffset'),
      ],
      bar: [
        $('bar-tag').textContent,
        $('bar-sym').textContent,
        $('bar-name').textContent,
        $('bar-count').textContent,
        $('bar-fill').style.width,
        $('bar-sub').textContent,
      ],
    };
  });
}

test('tile, chip, pill and bar', async (t) => {
  const VIEWPORTS = { tile: [176, 224], pill: [234, 82], bar: [358, 70], chip: [248, 64] };
  const viewport = (name) => ({ width: VIEWPORTS[name][0], height: VIEWPORTS[name][1] });

  await t.test('live and static values at 164.6 s of 300', async () => {
    const { context, page } = await widget(THU('10:32:15.400'));
    const l = await looks(page);
    assert.deepEqual(l.visible, ['frame']);
    assert.deepEqual(l.chip, ['5M', '02:45', '10:35', 'Jul 23']);
    assert.deepEqual(l.pill, ['5M', 'ES', 'close 10:35', '02:45', '62.05']);
    assert.deepEqual(l.bar, ['5M', 'ES', 'S&P 500', '02:45', '45.1%', 'next close 10:35:00']);
    await context.close();
  });

  const forms = [
    // formFactor, chip mode, visible element, screenshot viewport
    ['tile', false, 'frame', 'tile'],
    ['pill', false, 'pill', 'pill'],
    ['bar', false, 'bar', 'bar'],
    ['xyz', false, 'frame', 'tile'],
    ['bar', true, 'chip', 'chip'],
    ['pill', true, 'chip', 'chip'],
  ];
  for (const [form, chip, visible, vp] of forms) {
    await t.test(`${form}${chip ? ' in chip mode' : ''} shows the ${visible}`, async () => {
      for (const [phase, at] of [
        ['default', THU('10:32:15.400')],
        ['alert', THU('10:34:15.000')],
      ]) {
        const { context, page } = await widget(at, {
          storage: { 'tkv.global': { formFactor: form } },
          viewport: viewport(vp),
        });
        if (chip) await page.keyboard.press('i');
        const l = await looks(page);
        assert.deepEqual(l.visible, [visible]);
        assert.match(l.body, new RegExp(`\\bform-${form}\\b`));
        assert.equal(/\bchip-mode\b/.test(l.body), chip);
        const alert = phase === 'alert';
        assert.equal(/\bis-alert\b/.test(l.body), alert);
        assert.equal(/\bchip-alert\b/.test(l.body), alert);
        if (alert) {
          assert.equal(l.pill[2], 'closing');
          assert.equal(l.bar[5], 'closing soon');
        }
        await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
        if (alert && visible !== 'frame') {
          // The chip's border pulses itself; the pill's and bar's through
          // the copy laid over them.
          const border = await page.evaluate(
            (id) =>
              getComputedStyle(id === 'chip' ? document.getElementById(id) : document.querySelector(`#${id} .edge > i`))
                .animationName,
            visible,
          );
          assert.equal(border, visible === 'chip' ? 'border-pulse' : 'edge-pulse', visible);
        }
        await h.screenshot(page, `form-${form}${chip ? '-chip' : ''}-${phase}`);
        await context.close();
      }
    });
  }

  // The style sheet's pulse is the page's drawing outside the host: it
  // holds the opacities the host's track does at the same times (the
  // table the host's tests read too). The tile's copy over its steady
  // border at the low point, and the chip's own border colour.
  await t.test("the style sheet's pulse steps as the host's track", async () => {
    const table = JSON.parse(
      require('node:fs').readFileSync(
        require('node:path').join(__dirname, '..', 'fixtures', 'alert_tracks.json'),
        'utf8',
      ),
    );
    const pulse = table.cases.find((c) => c.css && c.css.selector === '.edge > i');
    const { context, page } = await widget(THU('10:34:15.000'));
    await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
    const at = (name, ms, read) =>
      page.evaluate(
        ([n, t, r]) => {
          const anim = document.getAnimations().find((a) => a.animationName === n);
          anim.pause();
          anim.currentTime = t;
          const cs = getComputedStyle(anim.effect.target);
          if (r === 'opacity') return Number(cs.opacity);
          // rgba(r, g, b, a) or color(srgb r g b / a); opaque without an alpha.
          const alpha = /(?:,|\/)\s*([\d.]+)\)$/.exec(cs.borderTopColor);
          return alpha && /rgba|\//.test(cs.borderTopColor) ? Number(alpha[1]) : 1;
        },
        [name, ms, read],
      );
    const low = pulse.css.low;
    for (const [ms, opacity] of pulse.samples) {
      const copy = await at('edge-pulse', ms, 'opacity');
      assert.ok(Math.abs(low + (1 - low) * copy - opacity) < 1e-3, `tile at ${ms} ms: copy at ${copy}, not ${opacity}`);
    }
    await page.keyboard.press('i');
    await page.waitForFunction(() => document.getAnimations().some((a) => a.animationName === 'border-pulse'));
    for (const [ms, opacity] of pulse.samples) {
      const alpha = await at('border-pulse', ms, 'colour');
      assert.ok(Math.abs(alpha - opacity) < 0.01, `chip at ${ms} ms: border at ${alpha}, not ${opacity}`);
    }
    await context.close();
  });

  await t.test('alert styling of the pill, bar and chip, and reduced motion', async () => {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      const { context, page } = await widget(THU('10:34:15.000'), {
        reducedMotion,
        storage: { 'tkv.global': { formFactor: 'bar' } },
      });
      const read = (sel, prop) =>
        page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [sel, prop]);
      await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
      const steady = reducedMotion === 'reduce';
      assert.equal(await read('#bar', 'animationName'), 'none');
      assert.equal(await read('#bar .edge', 'display'), steady ? 'none' : 'block');
      assert.equal(await read('#bar .edge > i', 'animationName'), 'edge-pulse');
      assert.equal(await read('#bar-count', 'animationName'), steady ? 'none' : 'count-blink');
      if (steady) assert.equal(await read('#bar', 'borderTopColor'), 'rgb(224, 168, 106)');
      assert.equal(await read('#bar-count', 'color'), 'rgb(232, 189, 138)');
      assert.equal(await read('#bar-fill', 'backgroundColor'), 'rgb(224, 168, 106)');
      await page.keyboard.press('i');
      await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
      assert.equal(await read('#chip', 'animationName'), steady ? 'none' : 'border-pulse');
      assert.equal(await read('#chip-count', 'color'), 'rgb(224, 168, 106)');
      await context.close();
    }
  });

  await t.test(
    "the count blinks on the style sheet's rhythm, stepped by a timer, and is steady after the alert",
    async () => {
      for (const [formFactor, count] of [
        ['tile', '#count'],
        ['pill', '#pill-count'],
        ['bar', '#bar-count'],
      ]) {
        const { context, page } = await widget(THU('10:33:59.500'), { storage: { 'tkv.global': { formFactor } } });
        const opacity = () => page.evaluate((s) => getComputedStyle(document.querySelector(s)).opacity, count);
        const running = () =>
          page.evaluate(() => document.getAnimations().filter((a) => a.animationName === 'count-blink').length);
        // The alert begins at 10:34:00: 1 for 56 % of each 1.2 s, then 0.55.
        await context.clock.runFor(500);
        const seen = [];
        for (const at of [100, 600, 700, 1100, 1300, 1800, 1900, 2500]) {
          await context.clock.runFor(at - (seen.length ? seen[seen.length - 1][0] : 0));
          seen.push([at, await opacity()]);
        }
        assert.deepEqual(
          seen,
          [
            [100, '1'],
            [600, '1'],
            [700, '0.55'],
            [1100, '0.55'],
            [1300, '1'],
            [1800, '1'],
            [1900, '0.55'],
            [2500, '1'],
          ],
          formFactor,
        );
        assert.equal(await running(), 0, 'no animation of the blink runs');
        await context.clock.runFor(60000);
        assert.equal(await frameHas(page, 'state-alert'), false);
        assert.equal(await opacity(), '1');
        assert.equal(await page.evaluate((s) => document.querySelector(s).style.opacity, count), '');
        await context.close();
      }
    },
  );

  await t.test('off-hours keeps the last live values of chip, pill and bar', async () => {
    const { context, page } = await widget(THU('10:32:15.400'), { storage: { 'tkv.global': { formFactor: 'pill' } } });
    const live = await looks(page);
    await page.evaluate(() => TKV.setState('market-closed'));
    await page.evaluate(() => document.getElementById('frame').classList.contains('market-closed'));
    const closed = await looks(page);
    assert.deepEqual(closed.pill, live.pill);
    assert.deepEqual(closed.bar, live.bar);
    assert.equal(/\bis-alert\b/.test(closed.body), false);
    await context.close();
  });

  await t.test('muted shows the crossed speaker in every look', async () => {
    const { context, page } = await widget(THU('10:32:15.400'), { storage: { 'tkv.inst.main': { muted: true } } });
    const shown = await page.evaluate(() =>
      [
        '#bell .ic-bell-off',
        '#pill-bell .ic-bell-off',
        '#bar-bell .ic-bell-off',
        '#chip-bell .ic-vol-off',
        '#bell .ic-bell',
        '#chip-bell .ic-vol',
      ].map((s) => getComputedStyle(document.querySelector(s)).display),
    );
    assert.deepEqual(shown, ['block', 'block', 'block', 'block', 'none', 'none']);
    await context.close();
  });

  await t.test('outside the host the looks switch by class only, and no resize is attempted', async () => {
    const { context, page } = await widget(THU('10:32:15.400'));
    assert.equal(await page.evaluate(() => typeof tkvHost), 'undefined');
    await page.keyboard.press('i');
    await page.keyboard.press('i');
    assert.equal(page.__errors, undefined);
    await context.close();
  });
});
