// SPDX-License-Identifier: MIT
// The live controls window: edits one timer (the address's "target") and the
// settings shared by every timer. Each change loads the record afresh, sets
// one field and saves it at once, so that fields the widget wrote meanwhile
// (mute by key, position, dock) are kept. Docking and pause go to the widget
// as the live command "tkv-cmd". The window shows what it loaded at start
// and its own changes; it does not follow other windows' writes.
'use strict';

(() => {
  const S = TKVStore;
  const C = TKVControls;
  const $ = (id) => document.getElementById(id);
  const text = (e) => (e && e.message ? e.message : String(e));

  const target = C.targetOf(globalThis.location.search);
  const global = S.loadGlobal();
  const instance = S.loadInstance(target);
  let paused = false;

  // ---- Writes: load afresh, set one field, save ----
  function setInstanceField(field, value) {
    S.saveInstance(target, C.withField(S.loadInstance(target), field, value));
    instance[field] = value;
  }

  function setGlobalField(field, value) {
    S.saveGlobal(C.withField(S.loadGlobal(), field, value));
    global[field] = value;
  }

  function sendCommand(action, value) {
    if (!S.HOSTED) return;
    try {
      Promise.resolve(tkvHost.emit('tkv-cmd', C.liveCommand(target, action, value))).catch((e) =>
        console.error('tkv-cmd:', text(e)),
      );
    } catch (e) {
      console.error('tkv-cmd:', text(e));
    }
  }

  // ---- Radio groups: chips and segmented controls ----
  // `values` are the choices' values in order; `onPick(value)` writes one.
  // Only the checked choice (or the first, when none is) is in the Tab
  // order; arrow keys, Home and End move the check and the focus.
  function radioGroup(group, values, current, onPick) {
    const buttons = Array.from(group.querySelectorAll('[role="radio"]'));
    let checked = C.checkedIndex(values, current);

    function mark() {
      buttons.forEach((b, i) => {
        b.setAttribute('aria-checked', i === checked ? 'true' : 'false');
        b.tabIndex = i === checked || (checked < 0 && i === 0) ? 0 : -1;
      });
    }

    function pick(i) {
      checked = i;
      mark();
      onPick(values[i]);
    }

    buttons.forEach((b, i) => b.addEventListener('click', () => pick(i)));
    group.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const from = buttons.indexOf(document.activeElement);
      const to = C.radioKeyTarget(e.key, from >= 0 ? from : checked, buttons.length);
      if (to === null) return;
      e.preventDefault();
      pick(to);
      buttons[to].focus();
    });
    mark();
  }

  function showSessionRows(mode) {
    const rows = C.sessionRows(mode);
    $('s-open-row').hidden = !rows.openRow;
    $('s-ext-hint').hidden = !rows.extHint;
    $('s-zone-row').hidden = !rows.zoneRow;
  }

  // The zone the sessions are read in: the open row and the hint name it.
  function showZone(zone) {
    const zones = TKVMarketTime.ZONES;
    $('s-open-label').textContent = C.openLabel(zone, zones);
    $('s-tz-hint').textContent = C.alignHint(zone, zones, global.sessionMode);
  }

  function fillZones(systemZone) {
    const select = $('s-zone');
    const stored = TKVMarketTime.validZone(global.marketZone);
    for (const choice of C.zoneChoices(TKVMarketTime.ZONES, systemZone, stored)) {
      select.append(new Option(choice.label, choice.value));
    }
    select.value = stored || '';
    showZone(stored);
    select.addEventListener('change', () => {
      const zone = TKVMarketTime.validZone(select.value);
      setGlobalField('marketZone', zone);
      showZone(zone);
    });
  }

  // ---- Start ----
  function applyTheme() {
    const root = document.documentElement;
    if (global.theme === 'auto') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', String(global.theme));
  }

  function fill() {
    $('s-ctx').textContent = C.contextText(S.loadRegistry(), target);

    radioGroup($('s-tf-grid'), C.TIMEFRAMES, instance.timeframe, (tf) => setInstanceField('timeframe', tf));

    const symbol = $('s-symbol');
    // A symbol that the list does not offer shows no selection.
    symbol.selectedIndex = C.checkedIndex(C.SYMBOLS, instance.symbol);
    symbol.addEventListener('change', () => setInstanceField('symbol', symbol.value));

    const audio = $('s-audio');
    audio.checked = !instance.muted;
    audio.addEventListener('change', () => setInstanceField('muted', !audio.checked));

    const dock = $('s-dock');
    dock.checked = Boolean(instance.dockCorner);
    dock.addEventListener('change', () => sendCommand('setDock', dock.checked));
    if (S.HOSTED) TKVDesktopHints.showDockHint(tkvHost, $('s-dock-hint'));
    if (S.HOSTED) TKVDesktopHints.showLoginStartHint(tkvHost, $('s-login-hint'));

    // A time applies as it is typed: the engine sends "change" for a time
    // field only when it loses the focus, which a window closed by Escape or
    // by its window manager never sees. Whatever the field holds is stored
    // again as the window goes.
    const open = $('s-open');
    open.value = typeof global.sessionOpen === 'string' ? global.sessionOpen : '';
    const storeOpen = () => {
      const value = C.openTimeToStore(open.value);
      if (open.value !== '' && value !== global.sessionOpen) setGlobalField('sessionOpen', value);
    };
    open.addEventListener('input', storeOpen);
    open.addEventListener('change', () => setGlobalField('sessionOpen', C.openTimeToStore(open.value)));
    globalThis.addEventListener('pagehide', storeOpen);

    radioGroup($('s-session'), C.SESSIONS, global.sessionMode, (mode) => {
      setGlobalField('sessionMode', mode);
      showSessionRows(mode);
      showZone(TKVMarketTime.validZone(global.marketZone));
    });
    showSessionRows(global.sessionMode);

    radioGroup($('s-form'), C.FORMS, global.formFactor, (form) => setGlobalField('formFactor', form));

    // The close tone in this window, whatever the timer's mute.
    $('s-test').addEventListener('click', () => {
      if (TKVAudio.ensure()) TKVAudio.tone();
      TKVAudio.restWhenDone();
    });

    const pause = $('s-pause');
    pause.textContent = C.pauseLabel(paused);
    pause.addEventListener('click', () => {
      paused = !paused;
      pause.textContent = C.pauseLabel(paused);
      sendCommand('pause');
    });
  }

  function closeWindow() {
    if (!S.HOSTED) return;
    Promise.resolve()
      .then(() => tkvHost.currentWindow.close())
      .catch((e) => console.warn('settings window:', text(e)));
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !e.defaultPrevented) closeWindow();
  });

  const systemZone = C.zoneName(() => Intl.DateTimeFormat().resolvedOptions());
  $('s-tz-name').textContent = systemZone;
  applyTheme();
  fill();
  fillZones(systemZone);
})();
