// SPDX-License-Identifier: MIT
// The settings store: every persistent record of Tickvane lives in the
// origin's localStorage as JSON under a "tkv." key, shared by all windows.
// Loads always read afresh and overlay the defaults; saves write the whole
// record. Storage errors are swallowed: a load falls back, a save is lost.
// Runs before every page script, so the legacy migration at the bottom has
// happened before any page reads its settings.
'use strict';

var TKVStore = (() => {
  const GLOBAL_KEY = 'tkv.global';
  const REGISTRY_KEY = 'tkv.registry';
  const LEGACY_KEY = 'tkv.settings';
  const INSTANCE_PREFIX = 'tkv.inst.';
  const CLOCK_OFFSET_KEY = 'tkv.clockOffset';
  const ONBOARDED_KEY = 'tkv.onboarded';
  const DEBUG_PREFIX = 'tkv.debug.';
  const KEY_PREFIX = 'tkv.';

  const GLOBAL_DEFAULTS = Object.freeze({
    theme: 'auto',
    alertThreshold: 60,
    sessionMode: 'midnight',
    sessionOpen: '08:30',
    formFactor: 'tile',
  });

  const INSTANCE_DEFAULTS = Object.freeze({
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

  const HOSTED = typeof tkvHost !== 'undefined';

  // Even touching `localStorage` may throw (storage disabled, sandboxed page).
  function storage() {
    try {
      return globalThis.localStorage || null;
    } catch (e) {
      return null;
    }
  }

  function rawGet(key) {
    try {
      const s = storage();
      return s ? s.getItem(key) : null;
    } catch (e) {
      return null;
    }
  }

  function rawSet(key, text) {
    try {
      const s = storage();
      if (s) s.setItem(key, text);
    } catch (e) {
      // Quota or access errors: the write is lost, the caller carries on.
    }
  }

  // The stored JSON value of `key`, or `fallback` when the key is missing,
  // empty, unparsable or the storage fails.
  function readJSON(key, fallback) {
    const text = rawGet(key);
    if (text === null || text === undefined || text === '') return fallback;
    try {
      return JSON.parse(text);
    } catch (e) {
      return fallback;
    }
  }

  function writeJSON(key, value) {
    let text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      return;
    }
    if (text !== undefined) rawSet(key, text);
  }

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // Defaults overlaid by every stored field, null and unknown fields included.
  function merged(defaults, key) {
    const out = Object.assign({}, defaults);
    const stored = readJSON(key, {});
    if (isPlainObject(stored)) Object.assign(out, stored);
    return out;
  }

  function loadGlobal() {
    return merged(GLOBAL_DEFAULTS, GLOBAL_KEY);
  }

  function saveGlobal(record) {
    writeJSON(GLOBAL_KEY, record);
  }

  function loadInstance(id) {
    return merged(INSTANCE_DEFAULTS, INSTANCE_PREFIX + id);
  }

  function saveInstance(id, record) {
    writeJSON(INSTANCE_PREFIX + id, record);
  }

  // The network clock offset as stored (decimal text of milliseconds), or
  // null; the countdown engine parses it. A lost write leaves the window
  // with its offset in memory only.
  function loadClockOffsetText() {
    return rawGet(CLOCK_OFFSET_KEY);
  }

  function saveClockOffsetText(text) {
    rawSet(CLOCK_OFFSET_KEY, text);
  }

  // The first-run marker: set once the setup has stored the first timer.
  function loadOnboarded() {
    return rawGet(ONBOARDED_KEY);
  }

  // The one write whose failure the caller must see (the setup stops there),
  // so its errors are not swallowed.
  function saveOnboarded() {
    const s = storage();
    if (!s) throw new Error('no storage');
    s.setItem(ONBOARDED_KEY, '1');
  }

  // A debug switch "tkv.debug.<name>" that is on when stored as "1".
  function debugFlag(name) {
    return rawGet(DEBUG_PREFIX + name) === '1';
  }

  // Calls `onChange()` whenever another window changes a stored record (or
  // clears the storage); `target` is the page's window.
  function watchChanges(target, onChange) {
    target.addEventListener('storage', (e) => {
      if (e.key === null || (typeof e.key === 'string' && e.key.startsWith(KEY_PREFIX))) onChange();
    });
  }

  function loadRegistry() {
    const list = readJSON(REGISTRY_KEY, undefined);
    if (!Array.isArray(list) || list.length === 0) return ['main'];
    return list;
  }

  function saveRegistry(list) {
    writeJSON(REGISTRY_KEY, list);
  }

  function registryAdd(id) {
    const list = loadRegistry();
    if (list.includes(id)) return list;
    list.push(id);
    saveRegistry(list);
    return list;
  }

  function registryRemove(id) {
    let list = loadRegistry().filter((x) => x !== id);
    if (list.length === 0) list = ['main'];
    saveRegistry(list);
    return list;
  }

  // What a timer runs on: its Instance record under the Global record. The
  // Global record's optional `marketZone` (an IANA zone name) reads sessions
  // on that zone's clock; absent, null or unknown means the local zone.
  function effectiveOf(g, i) {
    return {
      symbol: i.symbol,
      timeframe: i.timeframe,
      muted: i.muted,
      dockCorner: i.dockCorner,
      x: i.x,
      y: i.y,
      theme: g.theme,
      alertThreshold: g.alertThreshold,
      sessionMode: g.sessionMode,
      sessionOpen: g.sessionOpen,
      marketZone: typeof g.marketZone === 'string' ? g.marketZone : null,
      formFactor: g.formFactor,
    };
  }

  function effective(id) {
    return effectiveOf(loadGlobal(), loadInstance(id));
  }

  function queryInstanceId() {
    try {
      const inst = new URLSearchParams(globalThis.location.search).get('inst');
      if (inst) return inst;
    } catch (e) {
      // No usable page address: fall through to "main".
    }
    return 'main';
  }

  function currentInstanceId() {
    if (HOSTED) {
      try {
        const label = tkvHost.currentWindow.label;
        if (typeof label === 'string' && label !== '') return label;
      } catch (e) {
        // A broken page interface: use the address like a browser does.
      }
    }
    return queryInstanceId();
  }

  // Copies a legacy single-timer record into the Global record and the
  // Instance record of "main", once: only while "tkv.global" does not exist.
  function migrateLegacy() {
    const legacy = readJSON(LEGACY_KEY, null);
    if (!legacy) return;
    const current = rawGet(GLOBAL_KEY);
    if (current !== null && current !== '') return;
    const pick = (fields) => {
      const out = {};
      if (isPlainObject(legacy)) {
        for (const f of fields) if (f in legacy) out[f] = legacy[f];
      }
      return out;
    };
    saveGlobal(pick(['theme', 'alertThreshold', 'sessionMode', 'sessionOpen']));
    saveInstance('main', pick(['symbol', 'timeframe', 'muted']));
  }

  migrateLegacy();

  return Object.freeze({
    HOSTED,
    GLOBAL_DEFAULTS,
    INSTANCE_DEFAULTS,
    currentInstanceId,
    loadGlobal,
    saveGlobal,
    loadInstance,
    saveInstance,
    loadRegistry,
    loadClockOffsetText,
    saveClockOffsetText,
    loadOnboarded,
    saveOnboarded,
    debugFlag,
    watchChanges,
    saveRegistry,
    registryAdd,
    registryRemove,
    effective,
    effectiveOf,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVStore;
