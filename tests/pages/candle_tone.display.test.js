// SPDX-License-Identifier: MIT
// The close tone of the candles a session ends with and of candles past the
// hour, heard in the real host: a private PulseAudio server's null sink is
// recorded throughout (bench/pa_capture.py). First a New York session whose
// last 60-minute candle is cut short by the 16:00 close, within the test's
// minute on a clock set to that Wednesday; then, on a clock skewed to a
// minute before a UTC 2-hour boundary, a 2H candle aligned to UTC midnight.
// Each close must sound once, at its time, and nothing else.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const xs = require('../lib/xsession');
const { startPulse, startCapture, onsets } = require('../lib/pulse');
const storage = require('../lib/webstorage');
const { startControl } = require('../host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const RATE = 48000;
const LEAD_MS = 24000; // start to the session's close: time to load on a busy machine
const SECOND_LEAD_MS = 14000; // the new settings to the 2H close
// Wednesday 2027-01-06, 16:00 in New York (EST): the regular session's
// close, half an hour into the 15:30 candle.
const SESSION_CLOSE = Date.parse('2027-01-06T21:00:00Z');
// 22:00 UTC the same day: a 2-hour boundary from UTC midnight.
const TWO_HOUR_CLOSE = Date.parse('2027-01-06T22:00:00Z');

test('the close tone sounds at a truncated session close and at a 2H close on a skewed clock', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-candle-tone-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const pulse = await startPulse(root, { sink: 'tkvcandle', rate: RATE });
  t.after(() => pulse.stop());
  const s = await xs.startSession({ width: 800, height: 600 });
  t.after(() => s.stop());
  const ctl = await startControl();
  t.after(() => ctl.close());
  const raw = path.join(root, 'sink.raw');
  const cap = startCapture(pulse.server, 'tkvcandle', raw);

  const firstClose = Date.now() + LEAD_MS;
  storage.seed(s.dirs.data, {
    'tkv.onboarded': '1',
    'tkv.clockOffset': String(SESSION_CLOSE - firstClose),
    'tkv.global': { sessionMode: 'session', sessionOpen: '09:30', marketZone: 'America/New_York' },
    'tkv.inst.main': { timeframe: 60 },
  });
  const app = xs.startApp(s, HOSTED, { env: { PULSE_SERVER: pulse.server, TKV_HARNESS_PORT: String(ctl.port) } });
  t.after(() => app.stop());
  const run = (code) => ctl.run('main', code);
  try {
    await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: LEAD_MS - 6000 });
    await xs.waitFor(async () => (await run('return TKV.INST').catch(() => null)) === 'main', {
      timeout: LEAD_MS - 6000,
      what: 'the widget page',
    });
    // The last candle is half an hour long and ends at the close.
    const before = await run('return [TKV.compute().remaining, TKV.compute().period]');
    assert.ok(before[0] < LEAD_MS / 1000 && before[1] === 1800, `the last candle: ${before}`);
    await xs.sleep(firstClose + 1500 - Date.now());
    assert.equal(await run("return document.getElementById('frame').classList.contains('market-closed')"), true);

    // A clock skewed to SECOND_LEAD_MS before 22:00 UTC, 24/7 on UTC, 2H.
    const secondClose = Date.now() + SECOND_LEAD_MS;
    await run(`
      localStorage.setItem('tkv.clockOffset', '${TWO_HOUR_CLOSE - secondClose}');
      localStorage.setItem('tkv.global', JSON.stringify({ sessionMode: 'midnight', marketZone: 'UTC' }));
      localStorage.setItem('tkv.inst.main', JSON.stringify({ timeframe: 120 }));
      TKV.refresh();`);
    assert.match(await run("return document.getElementById('tf').textContent"), /^2H$/);
    await xs.sleep(secondClose + 1500 - Date.now());
    await cap.stop();

    const heard = onsets(raw, cap.stamps, RATE);
    const from = (at) => heard.map((h) => ((h - at) / 1000).toFixed(3)).join(', ');
    console.log(`tkv-candle-tone: tones at ${from(firstClose)} s from the session close`);
    for (const [what, at] of [
      ['the session close', firstClose],
      ['the 2H close', secondClose],
    ]) {
      const near = heard.filter((h) => Math.abs(h - at) < 500);
      assert.equal(near.length, 1, `one tone at ${what} (heard at ${from(at)} s from it)`);
      console.log(`tkv-candle-tone: ${what}'s tone ${(near[0] - at).toFixed(1)} ms from the close`);
      // Sound leaves the null sink with its buffer's delay; far beyond that
      // is a tone played by the render after the close instead of planned.
      assert.ok(Math.abs(near[0] - at) < 150, `${what}: the tone at its close (${(near[0] - at).toFixed(1)} ms)`);
    }
    const others = heard.filter((h) => Math.abs(h - firstClose) >= 500 && Math.abs(h - secondClose) >= 500);
    assert.deepEqual(
      others.map((h) => `${((h - firstClose) / 1000).toFixed(2)} s`),
      [],
      'no other tone',
    );
  } finally {
    await app.stop();
  }
});
