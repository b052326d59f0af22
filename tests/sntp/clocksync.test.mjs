// SPDX-License-Identifier: MIT
// The widget page's clock correction: the offset arithmetic, the 45 s merge
// and what syncClock() does with an answer, a refusal or a bad answer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const C = require('../../pages/clocksync.js');

const T0 = 1765800000000; // 2025-12-15, local clock when the query goes out

test('offset from one exchange', () => {
  const cases = [
    // [name, server time, t0, t1, offset]
    ['2.6 s ahead, 200 ms round trip', T0 + 2600, T0, T0 + 200, 2500],
    ['800 ms is below a second and counts as none', T0 + 900, T0, T0 + 200, 0],
    ['exactly one second is corrected', T0 + 1100, T0, T0 + 200, 1000],
    ['just under a second behind counts as none', T0 - 899, T0, T0 + 200, 0],
    ['behind by a minute', T0 - 60000, T0, T0 + 40, -60020],
    ['half a millisecond rounds up', T0 + 5000, T0, T0 + 1, 5000],
    ['negative halves round towards positive infinity', T0 - 3000, T0, T0 + 1, -3000],
    ['first plausible instant', C.PLAUSIBLE_FLOOR_MS, T0, T0, C.PLAUSIBLE_FLOOR_MS - T0],
  ];
  for (const [name, server, t0, t1, expected] of cases) {
    assert.equal(C.offsetFromSample(server, t0, t1), expected, name);
  }
});

test('implausible answers leave the offset alone', () => {
  const answers = [
    ['a 2017 time', Date.UTC(2017, 5, 1)],
    ['just before 13 September 2020', C.PLAUSIBLE_FLOOR_MS - 1],
    ['zero', 0],
    ['missing', undefined],
    ['null', null],
    ['text', '1765800000000'],
    ['not a number', NaN],
    ['infinite', Infinity],
  ];
  for (const [name, answer] of answers) {
    assert.equal(C.offsetFromSample(answer, T0, T0 + 100), null, name);
  }
});

test('at most one query per 45 s', () => {
  const cases = [
    ['never synced', T0, 0, true],
    ['44.999 s later', T0 + 44999, T0, false],
    ['45 s later', T0 + 45000, T0, true],
    ['same instant', T0, T0, false],
    ['local clock set back since', T0 - 3600000, T0, true],
  ];
  for (const [name, now, lastSync, expected] of cases) {
    assert.equal(C.shouldSync(now, lastSync), expected, name);
  }
});

// syncClock() over a local clock the test moves and a host call it settles.
function harness() {
  const h = { clock: T0, calls: [], offsets: [], stored: [] };
  h.sync = C.createSyncClock({
    invoke: (command) => new Promise((resolve, reject) => h.calls.push({ command, resolve, reject })),
    now: () => h.clock,
    setOffset: (ms) => h.offsets.push(ms),
    storeText: (text) => h.stored.push(text),
  });
  return h;
}

test('syncClock stores the measured offset as integer text', async () => {
  const h = harness();
  const done = h.sync();
  assert.equal(h.calls.length, 1);
  assert.equal(h.calls[0].command, 'ntp_time_ms');
  h.clock = T0 + 200;
  h.calls[0].resolve(T0 + 2600);
  await done;
  assert.deepEqual(h.offsets, [2500]);
  assert.deepEqual(h.stored, ['2500']);

  // A later measurement within a second of the local clock drops the offset.
  h.clock = T0 + 60000;
  const again = h.sync();
  h.clock += 100;
  h.calls[1].resolve(h.clock + 50);
  await again;
  assert.deepEqual(h.offsets, [2500, 0]);
  assert.deepEqual(h.stored, ['2500', '0']);
});

test('triggers within 45 s are merged, even while a query is running', async () => {
  const h = harness();
  const first = h.sync();
  await h.sync(); // still waiting for the host: merged
  h.clock += 44999;
  await h.sync();
  assert.equal(h.calls.length, 1);
  h.calls[0].resolve(T0 + 5000);
  await first;
  h.clock = T0 + 45000;
  const later = h.sync();
  assert.equal(h.calls.length, 2);
  h.calls[1].resolve(h.clock + 5000);
  await later;
});

test('a refused call or an old answer keeps the offset and stores nothing', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const h = harness();
  const refused = h.sync();
  h.calls[0].reject(new Error('time.windows.com:123: Resource temporarily unavailable (os error 11)'));
  await refused;

  h.clock += 45000;
  const old = h.sync();
  h.calls[1].resolve(Date.UTC(2017, 0, 1));
  await old;

  assert.deepEqual(h.offsets, []);
  assert.deepEqual(h.stored, []);
  // The refusal still counts as an attempt: nothing is asked for 45 s.
  await h.sync();
  assert.equal(h.calls.length, 2);
});

test('outside the host nothing starts', () => {
  assert.equal(typeof globalThis.tkvHost, 'undefined');
  assert.equal(C.start({ setOffset: () => assert.fail('no offset outside the host') }), null);
});

// The schedule over a syncClock whose outcomes the test gives, and timers it
// fires by hand: each planned wait is recorded.
function scheduleHarness(outcomes, due = () => 0) {
  const h = { waits: [], timer: null, pending: [] };
  const syncClock = () => new Promise((resolve) => h.pending.push(() => resolve(outcomes.shift())));
  syncClock.dueIn = due;
  h.schedule = C.createSchedule({
    syncClock,
    setTimer: (fn, ms) => {
      h.waits.push(ms);
      h.timer = fn;
      return h.waits.length;
    },
    clearTimer: () => {
      h.timer = null;
    },
    onError: () => {},
  });
  // Fires the planned run and settles its query.
  h.step = async () => {
    const fn = h.timer;
    h.timer = null;
    const done = fn();
    h.pending.shift()();
    await done;
  };
  return h;
}

test('after failures the next query comes sooner: 45 s, 90 s, then every 5 minutes', async () => {
  const cases = [
    // [outcomes in order, waits planned after each]
    [
      ['measured', 'measured'],
      [300000, 300000],
    ],
    [
      ['failed', 'failed', 'failed', 'failed'],
      [45000, 90000, 300000, 300000],
    ],
    [
      ['failed', 'measured', 'failed'],
      [45000, 300000, 45000],
    ],
  ];
  for (const [outcomes, waits] of cases) {
    const h = scheduleHarness([...outcomes]);
    h.schedule.now();
    for (let i = 0; i < outcomes.length; i++) await h.step();
    assert.deepEqual(h.waits, [0, ...waits], outcomes.join(' '));
  }
});

test('a wish for a query (network back, wake) comes at the earliest the 45 s allow', async () => {
  let due = 0;
  const h = scheduleHarness(['failed', 'measured'], () => due);
  h.schedule.now();
  const first = h.timer();
  // Asked again while the first query still runs: it may start 45 s after it.
  due = 45000;
  h.schedule.now();
  h.pending.shift()();
  await first;
  assert.deepEqual(h.waits, [0, 45000, 45000], 'the wish is kept after the failed query, not the retry step');
  due = 0;
  await h.step();
  assert.deepEqual(h.waits.slice(-1), [300000]);
  // Asked in the middle of the period: at once.
  h.schedule.now();
  assert.deepEqual(h.waits.slice(-1), [0]);
});

test('the network back after a failure asks at once; after an answer it waits its turn', async () => {
  const forced = [];
  const outcomes = ['failed', 'measured'];
  const h = { waits: [], timer: null, pending: [] };
  const syncClock = (force) => {
    forced.push(force);
    return Promise.resolve(outcomes.shift());
  };
  syncClock.dueIn = () => 30000;
  const schedule = C.createSchedule({
    syncClock,
    setTimer: (fn, ms) => {
      h.waits.push(ms);
      h.timer = fn;
      return 1;
    },
    clearTimer: () => {},
    onError: () => {},
  });
  await (schedule.now(), h.timer());
  assert.deepEqual(h.waits, [30000, 45000], 'first query failed: retry in 45 s');
  schedule.online();
  assert.deepEqual(h.waits.slice(-1), [0], 'online after a failure: at once');
  await h.timer();
  assert.deepEqual(forced, [false, true], 'and past the 45 s merge');
  schedule.online();
  assert.deepEqual(h.waits.slice(-1), [30000], 'online after an answer: when the 45 s allow');
});

test('a forced query still merges with one under way', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const h = harness();
  const first = h.sync();
  assert.equal(await h.sync(true), 'merged');
  h.calls[0].reject(new Error('Network is unreachable'));
  assert.equal(await first, 'failed');
  const again = h.sync(true);
  assert.equal(h.calls.length, 2, 'within 45 s of the failure, asked at once');
  h.calls[1].resolve(h.clock + 5000);
  assert.equal(await again, 'measured');
});
