// SPDX-License-Identifier: MIT
// The timers' windows: every widget window runs this page and is labelled
// with its instance id ("main" for the manager, "widget-<ms>" for the
// others). Here live the widget's start-up sequence (first run, registry,
// the stored position and docking handed to dock.js, and for the manager
// the restore of the other timers, the tray events and the live tray
// image), and the creation of new timers; the auxiliary windows open from
// aux_windows.js. The deciding rules are pure functions for the Node tests; the
// host calls stay thin around them.
//
//   instanceIdFor(nowMs, taken)       "widget-<ms>", one ms later while taken
//   newTimerRecord(defaults, pos)     copy of the defaults, at pos + (28, 28)
//   hasPosition(record)               both x and y are usable numbers
//   isFirstRun(id, marker)            manager without the first-run marker
//   isWidgetId(id)                    "widget-" and 1 to 16 digits
//   restoreIds(registry)              ids the manager creates, in order
//   strayIds(registry)                entries that are no timer's id
//   widgetWindowOptions(record)       createWindow options of a widget
'use strict';

var TKVTimerWindows = (() => {
  const L = typeof TKVLooks !== 'undefined' ? TKVLooks : require('./looks.js');
  const AUX = typeof TKVAuxWindows !== 'undefined' ? TKVAuxWindows : require('./aux_windows.js');

  const MANAGER_ID = 'main';
  const WIDGET_PREFIX = 'widget-';
  const CASCADE_PX = 28;

  const WIDGET_PAGE = 'index.html';

  const WIDGET_WINDOW = Object.freeze({
    title: 'Tickvane',
    width: L.LOOKS.tile.window.w,
    height: L.LOOKS.tile.window.h,
    resizable: false,
    maximizable: false,
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    skipTaskbar: false,
  });

  // ---- Rules ----

  // The id of a timer created at `nowMs` on the local clock. Two timers made
  // within the same millisecond would share an id and one would overwrite
  // the other's record, so a taken id moves on to the next millisecond.
  function instanceIdFor(nowMs, taken = []) {
    const used = new Set(taken);
    let ms = Math.floor(Number(nowMs));
    if (!Number.isFinite(ms)) ms = 0;
    while (used.has(WIDGET_PREFIX + ms)) ms += 1;
    return WIDGET_PREFIX + ms;
  }

  function isCoordinate(v) {
    return typeof v === 'number' && Number.isFinite(v);
  }

  // A saved position is used only when both coordinates are numbers; 0 is a
  // position like any other.
  function hasPosition(record) {
    return Boolean(record) && isCoordinate(record.x) && isCoordinate(record.y);
  }

  // A fresh copy of the defaults, placed 28 physical pixels right of and
  // below `managerPos`; without a readable position it opens centred.
  function newTimerRecord(defaults, managerPos) {
    const record = Object.assign({}, defaults);
    if (hasPosition(managerPos)) {
      record.x = Math.round(managerPos.x) + CASCADE_PX;
      record.y = Math.round(managerPos.y) + CASCADE_PX;
    }
    return record;
  }

  function isFirstRun(id, marker) {
    return id === MANAGER_ID && (marker === null || marker === undefined || marker === '');
  }

  // A timer's id as this page makes them. The registry is shared storage
  // that any window may write: an entry of another form would become the
  // label of a widget window (another kind's label, such as the dock
  // outline's or the live controls'), so it is never restored.
  const WIDGET_ID = /^widget-[0-9]{1,16}$/;

  function isWidgetId(id) {
    return typeof id === 'string' && WIDGET_ID.test(id);
  }

  // The manager restores every registered timer but itself, in registry
  // order; each id once, even if the stored list repeats it.
  function restoreIds(registry) {
    const out = [];
    for (const id of Array.isArray(registry) ? registry : []) {
      if (!isWidgetId(id) || out.includes(id)) continue;
      out.push(id);
    }
    return out;
  }

  function strayIds(registry) {
    return (Array.isArray(registry) ? registry : []).filter((id) => id !== MANAGER_ID && !isWidgetId(id));
  }

  function widgetWindowOptions(record) {
    const options = Object.assign({}, WIDGET_WINDOW);
    if (hasPosition(record)) {
      options.x = Math.round(record.x);
      options.y = Math.round(record.y);
    } else {
      options.center = true;
    }
    return options;
  }

  // ---- Host side ----

  const S = typeof TKVStore !== 'undefined' ? TKVStore : null;
  const hosted = () => Boolean(S && S.HOSTED);
  const text = (e) => (e && e.message ? e.message : String(e));

  function currentId() {
    return S ? S.currentInstanceId() : MANAGER_ID;
  }

  async function showAndFocus(w) {
    await w.show();
    await w.setFocus();
  }

  // Makes sure the widget window `id` exists and is shown; returns its handle
  // (a new window may still be under way).
  async function createWidgetWindow(id) {
    if (!hosted()) return null;
    const existing = await tkvHost.getWindow(id);
    if (existing) {
      await showAndFocus(existing);
      return existing;
    }
    const record = S.loadInstance(id);
    const w = tkvHost.createWindow(id, WIDGET_PAGE, widgetWindowOptions(record));
    w.once('creation-failed', (message) => console.error('widget window', id, message));
    return w;
  }

  // Ids handed out by this page, so that quick successive timers differ even
  // before the first one reaches the registry.
  const issued = [];

  async function newTimer() {
    const id = instanceIdFor(Date.now(), issued.concat(S.loadRegistry()));
    issued.push(id);
    let managerPos = null;
    if (hosted()) {
      try {
        managerPos = await tkvHost.currentWindow.outerPosition();
      } catch (e) {
        managerPos = null;
      }
    }
    S.saveInstance(id, newTimerRecord(S.INSTANCE_DEFAULTS, managerPos));
    S.registryAdd(id);
    return createWidgetWindow(id);
  }

  async function hideWindow() {
    if (!hosted()) return;
    try {
      await tkvHost.currentWindow.hide();
    } catch (e) {
      console.warn('hide window:', text(e));
    }
  }

  // `now` is the manager's own corrected clock: the tray shows what the
  // manager's widget shows, whatever offset other windows store meanwhile.
  function startTrayImage(now) {
    if (typeof TKVTray === 'undefined') return;
    try {
      TKVTray.startTrayChip(now ? { now } : {});
    } catch (e) {
      console.warn('set_tray:', text(e));
    }
  }

  function subscribe(event, handler) {
    try {
      Promise.resolve(tkvHost.listen(event, () => handler())).catch((e) => console.warn(event + ':', text(e)));
    } catch (e) {
      console.warn(event + ':', text(e));
    }
  }

  function restoreOthers() {
    const registry = S.loadRegistry();
    for (const stray of strayIds(registry)) {
      console.warn('registry: dropped an entry that is no timer:', JSON.stringify(stray));
      S.registryRemove(stray);
    }
    return Promise.all(
      restoreIds(registry).map((other) =>
        Promise.resolve()
          .then(() => createWidgetWindow(other))
          .catch((e) => console.error(e)),
      ),
    );
  }

  // The widget page's start-up, run once at load and not awaited. `dock`
  // is the page's docking (dock.js createDocking); `now`: () => Date on this
  // window's corrected clock (for the tray image).
  async function bootstrap(dock, now = null) {
    if (!hosted()) return;
    const id = currentId();
    const me = tkvHost.currentWindow;
    const manager = id === MANAGER_ID;
    const firstRun = isFirstRun(id, S.loadOnboarded());

    if (firstRun) {
      try {
        await me.hide();
      } catch (e) {
        // The setup window opens either way.
      }
      AUX.openOnboarding();
    } else if (manager) {
      try {
        await me.show();
      } catch (e) {
        // Stays as the host made it.
      }
    }

    S.registryAdd(id);

    // Where it was, unless that is on no monitor now (then on the nearest).
    const record = S.loadInstance(id);
    if (hasPosition(record)) await dock.restorePosition(Math.round(record.x), Math.round(record.y));

    // The manager brings back every other timer now, all at once: their
    // pages load side by side in the one web process while this page goes
    // on. The creations still reach the host in registry order.
    const restoring = manager && !firstRun ? restoreOthers() : Promise.resolve();

    await dock.start();

    if (!manager) return;
    await restoring;
    subscribe('tkv-new-timer', newTimer);
    subscribe('tkv-open-list', AUX.openList);
    // What the program's start asked for before this page listened.
    Promise.resolve()
      .then(() => tkvHost.invoke('launch_events'))
      .catch((e) => console.warn('launch_events:', text(e)));
    startTrayImage(now);
  }

  return Object.freeze({
    MANAGER_ID,
    CASCADE_PX,
    WIDGET_WINDOW,
    instanceIdFor,
    isWidgetId,
    strayIds,
    hasPosition,
    newTimerRecord,
    isFirstRun,
    restoreIds,
    widgetWindowOptions,
    bootstrap,
    createWidgetWindow,
    newTimer,
    hideWindow,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVTimerWindows;
