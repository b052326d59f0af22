// SPDX-License-Identifier: MIT
// One answer for a timer in every window: the widget page, the timers list
// page and the tray tooltip (the manager page's tray script), each as
// shipped, in Chromium on one paused fake clock with the same storage. At
// each instant of the table the three must show the same count, alert and
// closed market, and the count the table expects; at each instant of the
// second table, what an independent model of the candles works out (the
// session's last candle ending at its close, 2H/4H/1D grids, desks off the
// hour with a UTC market, the weeks the clocks change).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const pages = h.usePages(test);

// 2026-07-23 is a Thursday, 2026-07-25 a Saturday; New York time.
const EDT = (date, time) => new Date(`${date}T${time}-04:00`);
const THU = (time) => EDT('2026-07-23', time);

// what, local instant, stored offset, global fields, timeframe, count or "closed", alert
const CASES = [
  ['no offset, 24/7', THU('10:32:15.400'), null, {}, 5, '02:45', false],
  ['clock 7 s behind the network', THU('10:32:15.400'), '7000', {}, 5, '02:38', false],
  ['clock 58 s ahead of the network', THU('10:32:15.400'), '-58000', {}, 5, '03:43', false],
  [
    'regular session from 09:45, 60-minute',
    THU('10:10:00'),
    null,
    { sessionMode: 'session', sessionOpen: '09:45' },
    60,
    '35:00',
    false,
  ],
  ['extended session grid from 03:00, 7-minute', THU('03:05:00'), null, { sessionMode: 'extended' }, 7, '02:00', false],
  ['threshold capped at half a 1-minute candle: 40 s left, no alert', THU('10:00:20'), null, {}, 1, '00:40', false],
  ['... 25 s left: alert', THU('10:00:35'), null, {}, 1, '00:25', true],
  ['threshold 90 on a 5-minute candle', THU('10:03:31'), null, { alertThreshold: 90 }, 5, '01:29', true],
  ['before the open', THU('08:29:58'), null, { sessionMode: 'session', sessionOpen: '08:30' }, 5, 'closed', false],
  [
    '... an offset carries it into the session',
    THU('08:29:58'),
    '3000',
    { sessionMode: 'session', sessionOpen: '08:30' },
    5,
    '04:59',
    false,
  ],
  ['Saturday', EDT('2026-07-25', '11:00:00'), null, { sessionMode: 'session' }, 5, 'closed', false],
  [
    'a market zone: London opens 08:00, 03:00 in New York',
    THU('03:10:00'),
    null,
    { sessionMode: 'session', sessionOpen: '08:00', marketZone: 'Europe/London' },
    15,
    '05:00',
    false,
  ],
  [
    '... and closes 14:30 London time',
    THU('09:31:00'),
    null,
    { sessionMode: 'session', sessionOpen: '08:00', marketZone: 'Europe/London' },
    15,
    'closed',
    false,
  ],
];

async function shown(context, at, storage) {
  const widget = await context.newPage();
  const list = await context.newPage();
  for (const [page, path] of [
    [widget, 'index.html'],
    [list, 'list.html'],
  ]) {
    await page.goto(pages.server.url + '/__blank.html');
    await page.evaluate((entries) => {
      localStorage.clear();
      for (const [k, v] of entries) localStorage.setItem(k, v);
    }, Object.entries(storage));
    await page.goto(`${pages.server.url}/${path}`);
  }
  await context.clock.pauseAt(at);
  // A render and a rebuild at the paused instant.
  await widget.evaluate(() => TKV.setState(null));
  await list.evaluate(() => window.dispatchEvent(new StorageEvent('storage', { key: 'tkv.x' })));
  const w = await widget.evaluate(() => {
    const frame = document.getElementById('frame');
    const closed = frame.classList.contains('market-closed');
    return {
      count: closed ? 'closed' : document.getElementById('count').textContent,
      alert: frame.classList.contains('state-alert'),
      tooltip: TKVTray.tooltipText(TKVTray.mostUrgent()),
    };
  });
  const row = await list.evaluate(() => {
    const r = document.querySelector('.list-row');
    return { count: r.querySelector('.row-count').textContent, alert: r.classList.contains('alert') };
  });
  return { widget: { count: w.count, alert: w.alert }, row, tooltip: w.tooltip };
}

// What the three windows show at `at` (a Date) on a desk in `desk`.
async function shownOnDesk(desk, at, offset, global, timeframe) {
  const context = await pages.browser.newContext({ timezoneId: desk, locale: 'en-US' });
  try {
    await context.clock.install({ time: new Date(at.getTime() - 2000) });
    await context.clock.pauseAt(at.getTime() - 1500);
    const storage = {
      'tkv.onboarded': '1',
      'tkv.registry': '["main"]',
      'tkv.global': JSON.stringify(global),
      'tkv.inst.main': JSON.stringify({ symbol: 'ES', timeframe }),
    };
    if (offset !== null) storage['tkv.clockOffset'] = offset;
    return await shown(context, at, storage);
  } finally {
    await context.close();
  }
}

function expected(tag, count, alert) {
  const head = `ES ${tag} \u00b7 `;
  const tooltip =
    count === 'closed' ? head + 'market closed' : head + count + (alert ? ' \u00b7 closing soon' : ' to close');
  return { widget: { count, alert }, row: { count, alert }, tooltip };
}

test('widget, list row and tray tooltip agree at every instant', async (t) => {
  for (const [what, at, offset, global, timeframe, count, alert] of CASES) {
    await t.test(what, async () => {
      const got = await shownOnDesk('America/New_York', at, offset, global, timeframe);
      assert.deepEqual(got, expected(`${timeframe}M`, count, alert));
    });
  }
});

// ---- An independent model of the candles ----
// Offsets from UTC in minutes, by each region's statute, and a candle's
// open and close found by walking the wall clock a minute at a time: a
// close is a minute at which the clock shows a grid time, or jumps forward
// over one, or falls back onto one. Nothing here calls the pages' code.
const MIN = 60000;
function nthSunday(year, month, n) {
  if (n > 0) {
    const first = new Date(Date.UTC(year, month - 1, 1)).getUTCDay();
    return 1 + ((7 - first) % 7) + 7 * (n - 1);
  }
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return days - new Date(Date.UTC(year, month - 1, days)).getUTCDay();
}
const OFFSETS = {
  UTC: () => 0,
  'Asia/Kolkata': () => 330,
  'Asia/Kathmandu': () => 345,
  'America/New_York': (ms) => {
    const y = new Date(ms).getUTCFullYear();
    const start = Date.UTC(y, 2, nthSunday(y, 3, 2), 2) + 300 * MIN;
    const end = Date.UTC(y, 10, nthSunday(y, 11, 1), 2) + 240 * MIN;
    return ms >= start && ms < end ? -240 : -300;
  },
  'Europe/Berlin': (ms) => {
    const y = new Date(ms).getUTCFullYear();
    const start = Date.UTC(y, 2, nthSunday(y, 3, -1), 1);
    const end = Date.UTC(y, 9, nthSunday(y, 10, -1), 1);
    return ms >= start && ms < end ? 120 : 60;
  },
  // Summer time ends the first Sunday of April 03:00 local (+10:30), starts
  // the first Sunday of October 02:00 local (+09:30).
  'Australia/Adelaide': (ms) => {
    const y = new Date(ms).getUTCFullYear();
    const end = Date.UTC(y, 3, nthSunday(y, 4, 1), 3) - 630 * MIN;
    const start = Date.UTC(y, 9, nthSunday(y, 10, 1), 2) - 570 * MIN;
    return ms >= end && ms < start ? 570 : 630;
  },
};

// Wall minutes since the epoch on `zone`'s clock at whole minute u.
const wallMinutes = (u, zone) => u / MIN + OFFSETS[zone](u);

function model(atMs, desk, global, timeframe) {
  const zone = global.marketZone || desk;
  const mode = global.sessionMode || 'midnight';
  const tf = timeframe;
  let anchor = 0;
  let close = null;
  if (mode === 'session') {
    const [h, m] = global.sessionOpen.split(':').map(Number);
    anchor = h * 60 + m;
    close = anchor + 390;
  } else if (mode === 'extended') {
    anchor = 180;
    close = 1140;
  }
  const onGrid = (g) => {
    const m = ((g % 1440) + 1440) % 1440;
    return m === 0 || (((m - anchor) % tf) + tf) % tf === 0 || (close !== null && close < 1440 && m === close);
  };
  const closesAt = (u) => {
    const was = wallMinutes(u - MIN, zone);
    const is = wallMinutes(u, zone);
    if (is < was + 1) return onGrid(is); // fell back
    for (let g = Math.floor(was) + 1; g <= is; g++) if (onGrid(g)) return true;
    return false;
  };
  const nowWall = wallMinutes(Math.floor(atMs / MIN) * MIN, zone);
  const minuteOfDay = ((nowWall % 1440) + 1440) % 1440;
  const weekday = new Date(Math.floor(nowWall) * MIN).getUTCDay();
  const closed = close !== null && (weekday === 0 || weekday === 6 || minuteOfDay < anchor || minuteOfDay >= close);
  let end = Math.floor(atMs / MIN) * MIN + MIN;
  while (!closesAt(end)) end += MIN;
  let start = Math.floor(atMs / MIN) * MIN;
  while (!closesAt(start)) start -= MIN;
  const remaining = (end - atMs) / 1000;
  const period = (end - start) / 1000;
  const threshold = Math.min(global.alertThreshold || 60, Math.round(period / 2));
  const s = Math.ceil(remaining);
  const two = (n) => String(n).padStart(2, '0');
  const count =
    s > 3600
      ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`
      : `${two(Math.floor(s / 60))}:${two(s % 60)}`;
  const tag = { 120: '2H', 240: '4H', 1440: '1D' }[tf] || `${tf}M`;
  return closed ? expected(tag, 'closed', false) : expected(tag, count, remaining <= threshold);
}

const REGULAR = { sessionMode: 'session', sessionOpen: '09:30' };
const EXTENDED = { sessionMode: 'extended' };
const NY = { marketZone: 'America/New_York' };
const UTC_MARKET = { marketZone: 'UTC' };
// Wednesday 2026-07-22 on the desk's own clock, and the instant of a UTC text.
const Z = (iso) => new Date(iso);

// what, desk zone, instant, global fields, timeframe
const MODEL_CASES = [];
// Every length's last candle of the day: 25 s and 100 s before the close,
// regular (16:00) and extended (19:00), the desk's own clock or a market
// zone's (New York, from a Berlin desk).
for (const tf of [1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 45, 60, 120, 240, 1440]) {
  for (const [name, desk, global, closeIso] of [
    ['regular', 'America/New_York', REGULAR, '2026-07-22T20:00:00Z'],
    ['extended', 'America/New_York', EXTENDED, '2026-07-22T23:00:00Z'],
    ['regular, New York from Berlin', 'Europe/Berlin', { ...REGULAR, ...NY }, '2026-07-22T20:00:00Z'],
    ['extended, New York from Berlin', 'Europe/Berlin', { ...EXTENDED, ...NY }, '2026-07-22T23:00:00Z'],
  ]) {
    const before = tf === 1 || tf === 2 || tf === 4 ? 25 : 100;
    MODEL_CASES.push([
      `${tf}M ${name}, ${before} s before the close`,
      desk,
      new Date(Date.parse(closeIso) - before * 1000),
      global,
      tf,
    ]);
  }
}
for (const [desk, global] of [
  ['America/New_York', REGULAR],
  ['Europe/Berlin', { ...EXTENDED, ...NY }],
]) {
  const closeIso = global === REGULAR ? '2026-07-22T20:00:00Z' : '2026-07-22T23:00:00Z';
  MODEL_CASES.push([
    `60M ${desk}, ${global.sessionMode}, just after the close`,
    desk,
    new Date(Date.parse(closeIso) + 1500),
    global,
    60,
  ]);
}
// 2H, 4H and 1D grids in each alignment.
for (const tf of [120, 240, 1440]) {
  for (const [name, global, iso] of [
    ['midnight', {}, '2026-07-22T14:32:15.400Z'],
    ['midnight, UTC market', UTC_MARKET, '2026-07-22T14:32:15.400Z'],
    ['session', REGULAR, '2026-07-22T17:10:00Z'],
    ['session, first candle', REGULAR, '2026-07-22T13:31:00Z'],
    ['extended', EXTENDED, '2026-07-22T10:10:00Z'],
    ['extended, late', EXTENDED, '2026-07-22T21:40:30Z'],
  ]) {
    MODEL_CASES.push([`${tf}M ${name}`, 'America/New_York', Z(iso), global, tf]);
  }
}
// Desks half an hour and 45 minutes off the hour, with a UTC market and on
// their own midnight.
for (const desk of ['Asia/Kolkata', 'Asia/Kathmandu', 'Australia/Adelaide']) {
  for (const tf of [60, 240, 1440]) {
    MODEL_CASES.push([`${desk}, UTC market, ${tf}M`, desk, Z('2026-07-22T10:20:15Z'), UTC_MARKET, tf]);
    MODEL_CASES.push([`${desk}, own midnight, ${tf}M`, desk, Z('2026-07-22T10:20:15Z'), {}, tf]);
  }
  MODEL_CASES.push([`${desk}, UTC market, 15M`, desk, Z('2026-07-22T10:20:15Z'), UTC_MARKET, 15]);
}
// The weeks the clocks change: candles across the change and just after.
for (const [desk, isos] of [
  [
    'America/New_York',
    [
      '2026-03-08T06:30:00Z',
      '2026-03-08T07:30:00Z',
      '2026-03-08T16:00:00Z',
      '2026-11-01T05:30:00Z',
      '2026-11-01T06:30:00Z',
      '2026-11-01T16:00:00Z',
    ],
  ],
  [
    'Australia/Adelaide',
    ['2026-04-04T16:00:00Z', '2026-04-04T17:00:00Z', '2026-10-03T16:00:00Z', '2026-10-03T17:00:00Z'],
  ],
]) {
  for (const iso of isos) {
    for (const tf of [60, 120, 240, 1440]) MODEL_CASES.push([`${desk} ${iso}, ${tf}M`, desk, Z(iso), {}, tf]);
  }
}
// A New York session read from Berlin in the weeks their clocks disagree.
for (const iso of ['2026-03-10T19:40:00Z', '2026-03-10T19:59:30Z', '2026-10-28T20:59:30Z', '2026-10-28T21:10:00Z']) {
  for (const tf of [60, 240])
    MODEL_CASES.push([
      `Berlin desk, New York session, ${iso}, ${tf}M`,
      'Europe/Berlin',
      Z(iso),
      { ...REGULAR, ...NY },
      tf,
    ]);
}

test('an independent model of the candles agrees with the widget, the list row and the tray', async (t) => {
  const seen = new Set();
  for (const [what, desk, at, global, timeframe] of MODEL_CASES) {
    await t.test(what, async () => {
      const want = model(at.getTime(), desk, global, timeframe);
      const c = want.widget.count;
      seen.add(c === 'closed' ? 'closed' : c.split(':').length > 2 ? 'hours' : 'minutes');
      if (want.widget.alert) seen.add('alert');
      assert.deepEqual(await shownOnDesk(desk, at, null, global, timeframe), want);
    });
  }
  assert.deepEqual([...seen].sort(), ['alert', 'closed', 'hours', 'minutes'], 'every kind of count is covered');
});
