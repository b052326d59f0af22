// SPDX-License-Identifier: MIT
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { MemoryStorage, loadPages, plain } = require('./lib/load');

function store(entries = {}, extra = {}) {
  const localStorage = new MemoryStorage(
    Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)])),
  );
  const { TKVStore } = loadPages(['store.js'], { localStorage, location: { search: '' }, ...extra });
  return { S: TKVStore, storage: localStorage };
}

const GLOBAL_DEFAULTS = {
  theme: 'auto',
  alertThreshold: 60,
  sessionMode: 'midnight',
  sessionOpen: '08:30',
  formFactor: 'tile',
};
const INSTANCE_DEFAULTS = {
  symbol: 'ES',
  timeframe: 5,
  muted: false,
  dockCorner: null,
  dockTitle: null,
  x: null,
  y: null,
  floatX: null,
  floatY: null,
};

test('loads overlay stored fields on the defaults', async (t) => {
  const cases = [
    ['empty storage', {}, GLOBAL_DEFAULTS, INSTANCE_DEFAULTS],
    [
      'one global field',
      { 'tkv.global': { sessionMode: 'session' } },
      { ...GLOBAL_DEFAULTS, sessionMode: 'session' },
      INSTANCE_DEFAULTS,
    ],
    [
      'null is kept, not defaulted',
      { 'tkv.inst.w1': { muted: null } },
      GLOBAL_DEFAULTS,
      { ...INSTANCE_DEFAULTS, muted: null },
    ],
    [
      'unknown fields are carried',
      { 'tkv.inst.w1': { symbol: 'NQ', extra: [1] } },
      GLOBAL_DEFAULTS,
      { ...INSTANCE_DEFAULTS, symbol: 'NQ', extra: [1] },
    ],
    [
      'wrong types are returned unchanged',
      { 'tkv.inst.w1': { timeframe: 'abc' } },
      GLOBAL_DEFAULTS,
      { ...INSTANCE_DEFAULTS, timeframe: 'abc' },
    ],
    ['text that is not JSON', { 'tkv.global': '{nope', 'tkv.inst.w1': 'x' }, GLOBAL_DEFAULTS, INSTANCE_DEFAULTS],
    ['empty text', { 'tkv.global': '', 'tkv.inst.w1': '' }, GLOBAL_DEFAULTS, INSTANCE_DEFAULTS],
    [
      'JSON that is not an object',
      { 'tkv.global': '[1,2]', 'tkv.inst.w1': '"ES"' },
      GLOBAL_DEFAULTS,
      INSTANCE_DEFAULTS,
    ],
    ['JSON null', { 'tkv.global': 'null', 'tkv.inst.w1': '7' }, GLOBAL_DEFAULTS, INSTANCE_DEFAULTS],
  ];
  for (const [name, entries, g, i] of cases) {
    await t.test(name, () => {
      const { S, storage } = store(entries);
      assert.deepEqual(plain(S.loadGlobal()), g);
      assert.deepEqual(plain(S.loadInstance('w1')), i);
      assert.deepEqual(storage.writes, []);
    });
  }
});

test('loads return fresh records; the defaults cannot be changed', () => {
  const { S } = store();
  const a = S.loadGlobal();
  a.theme = 'dark';
  assert.equal(S.loadGlobal().theme, 'auto');
  assert.throws(() => {
    S.GLOBAL_DEFAULTS.theme = 'x';
  }, TypeError);
  assert.throws(() => {
    S.INSTANCE_DEFAULTS.symbol = 'x';
  }, TypeError);
  assert.deepEqual(plain(S.GLOBAL_DEFAULTS), GLOBAL_DEFAULTS);
  assert.deepEqual(plain(S.INSTANCE_DEFAULTS), INSTANCE_DEFAULTS);
});

test('saves write the whole record, leaving out fields without a value', () => {
  const { S, storage } = store({ 'tkv.inst.w1': { symbol: 'NQ', keep: 1 } });
  S.saveInstance('w1', { symbol: 'BTC', timeframe: 15, gone: undefined });
  assert.equal(storage.getItem('tkv.inst.w1'), '{"symbol":"BTC","timeframe":15}');
  S.saveGlobal({ theme: 'light' });
  assert.deepEqual(storage.json('tkv.global'), { theme: 'light' });
});

test('the first-run marker, the clock offset and the debug switches', () => {
  const { S, storage } = store({ 'tkv.clockOffset': '-1250', 'tkv.debug.startup': '1', 'tkv.debug.other': 'yes' });
  assert.equal(S.loadOnboarded(), null);
  S.saveOnboarded();
  assert.equal(storage.getItem('tkv.onboarded'), '1');
  assert.equal(S.loadOnboarded(), '1');
  assert.equal(S.loadClockOffsetText(), '-1250');
  S.saveClockOffsetText('340');
  assert.equal(storage.getItem('tkv.clockOffset'), '340');
  assert.deepEqual(['startup', 'other', 'absent'].map(S.debugFlag), [true, false, false]);
});

test("other windows' changes: any stored record of ours, or the whole storage cleared", () => {
  const { S } = store();
  const target = new EventTarget();
  let changes = 0;
  S.watchChanges(target, () => changes++);
  const keys = [
    ['tkv.inst.widget-1', 1],
    ['tkv.global', 1],
    [null, 1],
    ['other.app', 0],
    ['TKV.global', 0],
    ['', 0],
  ];
  for (const [key, counted] of keys) {
    const before = changes;
    target.dispatchEvent(Object.assign(new Event('storage'), { key }));
    assert.equal(changes - before, counted, String(key));
  }
  target.dispatchEvent(new Event('resize'));
  assert.equal(changes, 3, 'other events are not changes');
});

test('registry', async (t) => {
  const cases = [
    // name, stored registry, operation, result, stored afterwards, whether it writes
    ['missing reads as main', undefined, (S) => S.loadRegistry(), ['main'], undefined, false],
    ['empty array reads as main', [], (S) => S.loadRegistry(), ['main'], [], false],
    ['not an array reads as main', { a: 1 }, (S) => S.loadRegistry(), ['main'], { a: 1 }, false],
    [
      'elements are not validated',
      ['main', 3, null],
      (S) => S.loadRegistry(),
      ['main', 3, null],
      ['main', 3, null],
      false,
    ],
    [
      'adding main to a missing registry writes nothing',
      undefined,
      (S) => S.registryAdd('main'),
      ['main'],
      undefined,
      false,
    ],
    [
      'adding to a missing registry keeps main first',
      undefined,
      (S) => S.registryAdd('widget-1'),
      ['main', 'widget-1'],
      ['main', 'widget-1'],
      true,
    ],
    [
      'adding a present id writes nothing',
      ['main', 'widget-1'],
      (S) => S.registryAdd('widget-1'),
      ['main', 'widget-1'],
      ['main', 'widget-1'],
      false,
    ],
    [
      'removing drops every occurrence',
      ['main', 'w', 'x', 'w'],
      (S) => S.registryRemove('w'),
      ['main', 'x'],
      ['main', 'x'],
      true,
    ],
    ['removing the last id saves main', ['main'], (S) => S.registryRemove('main'), ['main'], ['main'], true],
    [
      'removing an absent id still saves',
      ['main', 'Widget-1'],
      (S) => S.registryRemove('widget-1'),
      ['main', 'Widget-1'],
      ['main', 'Widget-1'],
      true,
    ],
  ];
  for (const [name, stored, op, result, after, writes] of cases) {
    await t.test(name, () => {
      const { S, storage } = store(stored === undefined ? {} : { 'tkv.registry': stored });
      assert.deepEqual(plain(op(S)), result);
      assert.deepEqual(storage.json('tkv.registry'), after);
      assert.deepEqual(storage.writes, writes ? ['tkv.registry'] : []);
    });
  }
});

test('effective view carries exactly its fields', () => {
  const { S } = store({
    'tkv.global': { theme: 'light', formFactor: 'bar', extraGlobal: 1 },
    'tkv.inst.w1': { symbol: 'NQ', dockCorner: 'tr', dockTitle: 'Chart', floatX: 5, floatY: 6, x: 10, y: 20, extra: 2 },
  });
  assert.deepEqual(plain(S.effective('w1')), {
    symbol: 'NQ',
    timeframe: 5,
    muted: false,
    dockCorner: 'tr',
    x: 10,
    y: 20,
    theme: 'light',
    alertThreshold: 60,
    sessionMode: 'midnight',
    sessionOpen: '08:30',
    marketZone: null,
    formFactor: 'bar',
  });
});

test('legacy settings migrate once into the Global record and main', () => {
  const legacy = { theme: 'light', symbol: 'NQ', timeframe: 15 };
  const { S, storage } = store({ 'tkv.settings': legacy, 'tkv.inst.main': { symbol: 'BTC', dockCorner: 'tl' } });
  assert.deepEqual(storage.json('tkv.global'), { theme: 'light' });
  assert.deepEqual(storage.json('tkv.inst.main'), { symbol: 'NQ', timeframe: 15 });
  assert.deepEqual(storage.json('tkv.settings'), legacy);
  assert.deepEqual(plain(S.loadGlobal()), { ...GLOBAL_DEFAULTS, theme: 'light' });
  assert.deepEqual(plain(S.loadInstance('main')), { ...INSTANCE_DEFAULTS, symbol: 'NQ', timeframe: 15 });

  // The next page load finds "tkv.global" and changes nothing.
  const again = loadPages(['store.js'], { localStorage: storage, location: { search: '' } });
  storage.writes.length = 0;
  loadPages(['store.js'], { localStorage: storage, location: { search: '' } });
  assert.ok(again.TKVStore);
  assert.deepEqual(storage.writes, []);
});

test('legacy migration carries the four global fields, null included, and drops formFactor', () => {
  const { storage } = store({
    'tkv.settings': {
      theme: null,
      alertThreshold: 90,
      sessionMode: 'session',
      sessionOpen: '09:30',
      formFactor: 'bar',
      muted: true,
    },
    'tkv.global': '',
  });
  assert.deepEqual(storage.json('tkv.global'), {
    theme: null,
    alertThreshold: 90,
    sessionMode: 'session',
    sessionOpen: '09:30',
  });
  assert.deepEqual(storage.json('tkv.inst.main'), { muted: true });
});

test('legacy values that do not migrate', async (t) => {
  for (const [name, entries] of [
    ['global already there', { 'tkv.settings': { theme: 'light' }, 'tkv.global': { theme: 'dark' } }],
    ['legacy null', { 'tkv.settings': 'null' }],
    ['legacy false', { 'tkv.settings': 'false' }],
    ['legacy 0', { 'tkv.settings': '0' }],
    ['legacy empty text', { 'tkv.settings': '""' }],
    ['legacy unparsable', { 'tkv.settings': '{' }],
  ]) {
    await t.test(name, () => {
      const { storage } = store(entries);
      assert.deepEqual(storage.writes, []);
    });
  }
});

test('storage that throws: loads fall back, saves are lost, nothing escapes', () => {
  const storage = new MemoryStorage({}, { throwing: true });
  const { TKVStore: S } = loadPages(['store.js'], { localStorage: storage, location: { search: '' } });
  assert.deepEqual(plain(S.loadGlobal()), GLOBAL_DEFAULTS);
  assert.deepEqual(plain(S.loadInstance('main')), INSTANCE_DEFAULTS);
  assert.deepEqual(plain(S.loadRegistry()), ['main']);
  S.saveGlobal({ theme: 'dark' });
  S.saveInstance('main', {});
  S.saveClockOffsetText('5');
  assert.equal(S.loadOnboarded(), null);
  assert.equal(S.debugFlag('startup'), false);
  // The marker's write is the one whose failure the caller sees.
  assert.throws(() => S.saveOnboarded(), /storage is disabled/);
  assert.deepEqual(plain(S.registryAdd('w')), ['main', 'w']);
  assert.deepEqual(plain(S.registryRemove('w')), ['main']);
  assert.equal(S.effective('main').theme, 'auto');
});

test('a localStorage getter that throws behaves like throwing storage', () => {
  const ctx = { location: { search: '' } };
  Object.defineProperty(ctx, 'localStorage', {
    get() {
      throw new Error('SecurityError');
    },
  });
  const { TKVStore: S } = loadPages(['store.js'], ctx);
  assert.deepEqual(plain(S.loadGlobal()), GLOBAL_DEFAULTS);
  S.saveGlobal({ theme: 'dark' });
});

test('instance id and hosting', async (t) => {
  const cases = [
    ['browser, no query', {}, '', false, 'main'],
    ['browser, inst query', {}, '?inst=widget-17', false, 'widget-17'],
    ['browser, empty inst', {}, '?inst=', false, 'main'],
    [
      'host label wins over the query',
      { tkvHost: { currentWindow: { label: 'widget-5' } } },
      '?inst=widget-17',
      true,
      'widget-5',
    ],
    [
      'broken host interface falls back to the query',
      {
        tkvHost: {
          get currentWindow() {
            throw new Error('gone');
          },
        },
      },
      '?inst=widget-9',
      true,
      'widget-9',
    ],
    ['broken host interface without query', { tkvHost: {} }, '', true, 'main'],
  ];
  for (const [name, extra, search, hosted, id] of cases) {
    await t.test(name, () => {
      const { S } = store({}, { location: { search }, ...extra });
      assert.equal(S.HOSTED, hosted);
      assert.equal(S.currentInstanceId(), id);
    });
  }
});
