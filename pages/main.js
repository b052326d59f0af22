// SPDX-License-Identifier: MIT
// The widget page: wires the engine (TKVEngine), the view values (TKVView),
// the looks and resizing (TKVForms) and the tone (TKVAudio, planned ahead by
// TKVCloseTone) to the clock, the
// DOM, the keyboard, storage events and the host. Publishes the debug handle
// TKV once everything is running.
'use strict';
/* exported TKV */

var TKV = (() => {
  const S = TKVStore;
  const E = TKVEngine;
  const V = TKVView;
  const F = TKVForms;
  const A = TKVAudio;
  const C = TKVCloseTone;
  const T = TKVTimerState;
  const W = TKVTimerWindows;

  const REASSERT_MS = 450;
  // While a close's tone is armed the plan is checked against the audio
  // clock this often, whatever the count shows.
  const ARMED_RENDER_MS = 250;
  const CHIP = F.CHIP_SIZE;

  // ---- State ----
  const INST = S.currentInstanceId();
  let view = S.effective(INST);
  // With the stored key tkv.debug.renders set to "1" (the widget benches
  // set it), each live render logs one console line: "tkv-render <instance>
  // <epoch ms> <count shown>", from which a bench reads whether every second
  // was drawn.
  const traceRenders = S.debugFlag('renders');

  const rt = {
    paused: false,
    pausedRemaining: 0,
    lastRemaining: null,
    // The close the previous live render counted down to (corrected clock,
    // ms); null after an off-hours render or a pause.
    lastClose: null,
    audioUnlocked: false,
    forceState: null,
    // The live model whose geometry is on screen (null: write it next render).
    lastDrawn: null,
    // Whether the coming close's tone is armed (renders come faster then).
    armed: false,
  };
  let clockOffset = readClockOffset();
  let chipMode = false;
  let currentForm = null;
  // One render scheduled for the next candle close on the corrected clock, so
  // that the tone starts at the close rather than at the next tick.
  let boundaryTimer = 0;
  let boundaryRenders = true;
  // The tone of the coming close, planned on the audio clock.
  // In the host, the output latency the sound server measures for our
  // streams replaces the engine's own figure, which leaves the server out.
  const closeTone = C.create(A, () => E.nowMs(0), S.HOSTED ? () => tkvHost.invoke('audio_output_latency') : undefined);

  // The offset every window counts on: read at load and again whenever
  // another window stores a new one, so that this widget, the other widgets,
  // the timers list and the tray show one time.
  function readClockOffset() {
    return T.clockOffset(S);
  }

  // ---- DOM ----
  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;
  const body = document.body;
  const el = {
    frame: $('frame'),
    symbol: $('symbol'),
    tf: $('tf'),
    ringFill: $('ring-fill'),
    candleBody: $('candle-body'),
    count: $('count'),
    caption: $('caption'),
    ohLabel: $('oh-label'),
    ohSub: $('oh-sub'),
    footer: $('footer'),
    chipTf: $('chip-tf'),
    chipCount: $('chip-count'),
    chipClose: $('chip-close'),
    chipDate: $('chip-date'),
    pillFill: $('pill-fill'),
    pillTag: $('pill-tag'),
    pillSym: $('pill-sym'),
    pillSub: $('pill-sub'),
    pillCount: $('pill-count'),
    barTag: $('bar-tag'),
    barSym: $('bar-sym'),
    barName: $('bar-name'),
    barCount: $('bar-count'),
    barFill: $('bar-fill'),
    barSub: $('bar-sub'),
  };

  // Writers that touch the DOM only when the value differs.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function setClass(node, name, on) {
    if (node.classList.contains(name) !== on) node.classList.toggle(name, on);
  }
  let ringStroke = '';
  function setRingStroke(colour) {
    const value = colour || '';
    if (value === ringStroke) return;
    ringStroke = value;
    // The approach colour moves in small steps of its own; a transition on
    // each step would only keep the window repainting between them.
    el.ringFill.style.transition = value ? 'none' : '';
    el.ringFill.style.stroke = value;
  }
  let barWidth = '';
  function setBarWidth(width) {
    if (width === barWidth) return;
    barWidth = width;
    el.barFill.style.width = width;
  }

  function token(name) {
    return getComputedStyle(root).getPropertyValue(name).trim();
  }

  function hostWindow() {
    try {
      return tkvHost.currentWindow;
    } catch (e) {
      return null;
    }
  }

  // ---- Theme ----
  function applyTheme() {
    const theme = view.theme;
    if (theme === 'auto') {
      if (root.hasAttribute('data-theme')) root.removeAttribute('data-theme');
    } else {
      setAttr(root, 'data-theme', String(theme));
    }
  }

  // ---- Render ----
  function offHoursState(timer) {
    if (rt.forceState) return rt.forceState;
    if (navigator.onLine === false) return 'no-feed';
    if (timer.closed) return 'market-closed';
    return null;
  }

  // After a sleep or a stop (seen by the clocks at the next render, or said
  // by the host as "tkv-wake" when the system wakes): a close that passed
  // meanwhile does not sound, the planned tone is dropped, and the clock is
  // measured again.
  const wakeWatch = TKVWake.createWatch();
  let clockSync = null;
  function onWake() {
    closeTone.reset();
    A.rest();
    rt.lastRemaining = null;
    rt.lastClose = null;
    rt.lastDrawn = null;
    if (clockSync) clockSync.now();
  }

  function render() {
    if (wakeWatch(Date.now(), performance.now())) onWake();
    const now = E.nowDate(clockOffset);
    const timer = T.stateAt(now.getTime(), view);
    const state = offHoursState(timer);
    setClass(el.frame, 'market-closed', state === 'market-closed');
    setClass(el.frame, 'no-feed', state === 'no-feed');

    if (state) {
      setClass(el.frame, 'state-alert', false);
      setClass(el.frame, 'state-default', false);
      setClass(body, 'chip-alert', false);
      setClass(body, 'is-alert', false);
      setRingStroke(null);
      const m = V.offHoursModel(state, view, now);
      setText(el.ohLabel, m.label);
      setText(el.ohSub, m.sub);
      setText(el.footer, m.footer);
      rt.lastRemaining = null;
      rt.lastClose = null;
      rt.lastDrawn = null;
      rt.armed = false;
      closeTone.update({ armed: false, closeMs: null, offsetMs: clockOffset });
      A.rest();
      armBoundaryRender();
      return;
    }

    let remaining;
    let period;
    if (rt.paused) {
      remaining = rt.pausedRemaining;
      period = E.periodSeconds(view.timeframe);
    } else {
      ({ remaining, period } = timer);
    }
    const m = V.liveModel(now, remaining, period, view, el.frame.classList.contains('docked'));

    // A close: the remaining time jumped back up since the previous render
    // and the close it counted down to has come. Its tone was planned ahead
    // on the audio clock; only when that could not be done does it play now.
    const nowMs = now.getTime();
    const closeMs = Math.round(nowMs + remaining * 1000);
    const last = { remaining: rt.lastRemaining, closeMs: rt.lastClose };
    if (!rt.paused && C.closePassed(last, { remaining, nowMs })) {
      if (!closeTone.atClose(nowMs)) chirp();
    }
    rt.lastRemaining = remaining;
    rt.lastClose = rt.paused ? null : closeMs;
    // In the alert phase the tone of the coming close is planned, moved when
    // the clock or the candle changes, and cancelled by mute or pause. The
    // context is made ready first: it must be running to plan on its clock;
    // it rests while no tone is armed.
    const armed = C.toneArmed({ alert: m.alert, remaining, paused: rt.paused, muted: view.muted, closeMs }, (ms) =>
      E.marketClosedNow(new Date(ms), view),
    );
    rt.armed = armed;
    if (armed) ensureAudio();
    else A.rest();
    closeTone.update({ armed, closeMs, offsetMs: clockOffset });

    if (V.geometryDue(rt.lastDrawn, m)) {
      rt.lastDrawn = m;
      setAttr(el.ringFill, 'stroke-dashoffset', m.ringOffset);
      setAttr(el.candleBody, 'height', m.candleHeight);
      setAttr(el.candleBody, 'y', m.candleY);
      setRingStroke(m.mix === null ? null : V.mixColour(token('--accent'), token('--amber'), m.mix));
      setAttr(el.pillFill, 'stroke-dashoffset', m.pillOffset);
      setBarWidth(m.barWidth);
    }
    setText(el.count, m.count);
    if (traceRenders) console.log('tkv-render ' + INST + ' ' + Date.now() + ' ' + m.count);
    setText(el.caption, m.caption);
    setText(el.footer, m.footer);
    setClass(el.frame, 'state-alert', m.alert);
    setClass(el.frame, 'state-default', !m.alert);
    setClass(el.frame, 'paused', rt.paused);

    setText(el.chipCount, m.count);
    setText(el.chipClose, m.chipClose);
    setClass(body, 'chip-alert', m.alert);
    setText(el.pillCount, m.count);
    setText(el.pillSub, m.pillSub);
    setClass(body, 'is-alert', m.alert);
    setText(el.barCount, m.count);
    setText(el.barSub, m.barSub);

    setAttr(el.frame, 'aria-label', m.label);
    armBoundaryRender();
  }

  // Re-armed after every render, so changes of settings, pause or clock
  // offset (all of which render) move it. Not armed while paused or off-hours:
  // no tone can sound then.
  function armBoundaryRender() {
    if (boundaryTimer) {
      clearTimeout(boundaryTimer);
      boundaryTimer = 0;
    }
    if (!boundaryRenders || rt.paused || rt.lastRemaining === null) return;
    boundaryTimer = setTimeout(onBoundaryTimer, C.closeWait(msToClose()));
  }

  function msToClose() {
    return E.compute(E.nowDate(clockOffset), view).remaining * 1000;
  }

  function onBoundaryTimer() {
    boundaryTimer = 0;
    const rest = C.closeWaitAgain(msToClose());
    if (rest !== null) {
      boundaryTimer = setTimeout(onBoundaryTimer, rest);
      return;
    }
    render();
  }

  function renderStatic() {
    const tag = V.tfTag(view.timeframe);
    const symbol = String(view.symbol);
    setText(el.symbol, symbol);
    setText(el.pillSym, symbol);
    setText(el.barSym, symbol);
    setText(el.tf, tag);
    setText(el.chipTf, tag);
    setText(el.pillTag, tag);
    setText(el.barTag, tag);
    setText(el.barName, V.instrumentName(view.symbol));
    setText(el.chipDate, V.chipDate(new Date()));
    setClass(el.frame, 'muted', view.muted === true);
    setClass(body, 'muted', view.muted === true);
  }

  function refresh() {
    view = S.effective(INST);
    clockOffset = readClockOffset();
    rt.lastDrawn = null;
    applyTheme();
    renderStatic();
    render();
    applyForm();
  }

  // ---- Looks and window size ----
  function setWindowSize(w, h) {
    if (!S.HOSTED) return Promise.resolve(false);
    return F.setWindowSize(hostWindow(), w, h);
  }

  // Window size changes run one after another: each is read back and retried
  // until it holds, and a retry of an older one must not undo a newer one
  // (a style picked while the tile was still settling after the chip).
  let sizing = Promise.resolve();
  function queueSizing(task) {
    const next = sizing.then(task, task);
    sizing = next.catch(() => {});
    return next;
  }

  function applyForm() {
    return queueSizing(applyFormNow);
  }

  async function applyFormNow() {
    const form = F.formOf(view);
    const wanted = 'form-' + form;
    for (const c of Array.from(body.classList)) {
      if (c.startsWith('form-') && c !== wanted) body.classList.remove(c);
    }
    setClass(body, wanted, true);
    if (chipMode) {
      currentForm = form;
      return;
    }
    if (form === currentForm) return;
    const size = F.sizeOf(form);
    if (await setWindowSize(size.w, size.h)) currentForm = form;
  }

  function enterChip() {
    chipMode = true;
    setClass(body, 'chip-mode', true);
    return queueSizing(() => setWindowSize(CHIP.w, CHIP.h));
  }

  function exitChip() {
    chipMode = false;
    setClass(body, 'chip-mode', false);
    currentForm = null;
    return applyForm();
  }

  function toggleChip() {
    return chipMode ? exitChip() : enterChip();
  }

  // ---- Tone ----
  function ensureAudio() {
    rt.audioUnlocked = A.ensure();
    return rt.audioUnlocked;
  }

  function chirp() {
    if (view.muted === true) return;
    if (!ensureAudio()) return;
    A.tone();
  }

  function testChirp() {
    if (ensureAudio()) A.tone();
  }

  // ---- Actions ----
  function toggleMute() {
    const record = S.loadInstance(INST);
    record.muted = !record.muted;
    S.saveInstance(INST, record);
    refresh();
  }

  function togglePause() {
    if (!rt.paused) {
      rt.pausedRemaining = E.compute(E.nowDate(clockOffset), view).remaining;
      rt.paused = true;
    } else {
      rt.paused = false;
    }
    render();
  }

  // Chart docking, inside the host only.
  const dock = S.HOSTED ? TKVDock.createDocking({ id: INST, store: S, host: tkvHost, frame: el.frame }) : null;

  function toggleDock() {
    if (!dock) return undefined;
    return dock.toggleDock().catch((e) => console.warn('dock:', e && e.message ? e.message : e));
  }

  // A new offset measured against network time; the next render uses it.
  function setClockOffset(ms) {
    clockOffset = Number.isFinite(ms) ? Math.round(ms) : 0;
    rt.lastDrawn = null;
    render();
  }

  // ---- Listeners ----
  const KEY_ACTIONS = {
    m: toggleMute,
    p: togglePause,
    ' ': togglePause,
    t: testChirp,
    i: toggleChip,
    d: toggleDock,
    l: W.openList,
    ',': W.openSettings,
  };

  function isTextEntry(target) {
    if (!target || target.nodeType !== 1) return false;
    const tag = target.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || target.isContentEditable === true;
  }

  function onKeyDown(e) {
    if (isTextEntry(e.target)) return;
    const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
    const action = Object.prototype.hasOwnProperty.call(KEY_ACTIONS, key) ? KEY_ACTIONS[key] : null;
    if (!action) return;
    if (key === ' ') e.preventDefault();
    action();
  }

  const BUTTONS = {
    bell: toggleMute,
    pin: toggleDock,
    min: toggleChip,
    'close-btn': W.hideWindow,
    'chip-restore': exitChip,
    'chip-gear': W.openSettings,
    'chip-bell': toggleMute,
    'pill-bell': toggleMute,
    'bar-bell': toggleMute,
    'bar-min': toggleChip,
    'bar-close': W.hideWindow,
  };

  // The live command of another window, addressed to one widget.
  function onLiveCommand(payload) {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (p.target !== INST) return;
    if (p.action === 'pause') {
      togglePause();
    } else if (p.action === 'setDock') {
      const docked = Boolean(S.loadInstance(INST).dockCorner);
      if ((p.value === true) !== docked) toggleDock();
    }
  }

  function unlockAudio() {
    if (!rt.audioUnlocked) ensureAudio();
  }

  function registerListeners() {
    document.addEventListener('keydown', onKeyDown);
    for (const [id, action] of Object.entries(BUTTONS)) {
      const b = $(id);
      if (b) b.addEventListener('click', () => action());
    }
    S.watchChanges(window, refresh);
    if (S.HOSTED) {
      const wake = () => {
        onWake();
        render();
      };
      for (const [event, handler] of [
        ['tkv-cmd', onLiveCommand],
        ['tkv-wake', wake],
      ]) {
        try {
          Promise.resolve(tkvHost.listen(event, handler)).catch((e) =>
            console.warn(event + ' listener:', e && e.message ? e.message : e),
          );
        } catch (e) {
          console.warn(event + ' listener:', e && e.message ? e.message : e);
        }
      }
    }
    window.addEventListener('pointerdown', unlockAudio, { once: true });
    // The clock sync measures again on `online` by itself (clocksync.js).
    window.addEventListener('online', render);
    window.addEventListener('offline', render);
    try {
      const dark = window.matchMedia('(prefers-color-scheme: dark)');
      dark.addEventListener('change', () => {
        if (view.theme === 'auto') {
          rt.lastDrawn = null;
          render();
        }
      });
    } catch (e) {
      // No media queries: the palette never changes under us.
    }
  }

  // ---- Start-up trace ----
  // With the stored key tkv.debug.startup set to "1" (the start-up benchmark
  // sets it), one console line gives the page's own start-up marks in ms
  // since its navigation began: the page received, the scripts run up to
  // the first render, the fonts ready and the first frame drawn after it.
  function traceStartup() {
    if (!S.debugFlag('startup')) return;
    const marks = { inst: INST, origin: performance.timeOrigin, scripts: performance.now() };
    const nav =
      typeof performance.getEntriesByType === 'function' ? performance.getEntriesByType('navigation')[0] : null;
    if (nav) {
      marks.responseEnd = nav.responseEnd;
      marks.domInteractive = nav.domInteractive;
    }
    const fonts = (document.fonts ? document.fonts.ready : Promise.resolve()).then(() => {
      marks.fonts = performance.now();
    });
    const frame = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))).then(() => {
      marks.frame = performance.now();
      marks.frameWall = Date.now();
    });
    Promise.all([fonts, frame]).then(() => {
      const out = {};
      for (const [k, v] of Object.entries(marks)) out[k] = typeof v === 'number' ? Math.round(v * 10) / 10 : v;
      console.log('tkv-startup ' + JSON.stringify(out));
    });
  }

  // ---- Start-up ----
  registerListeners();
  applyTheme();
  renderStatic();
  render();
  applyForm();
  F.trackDrawnBorder(document.documentElement, el.frame, window);
  // Inside the host the alert pulse is drawn above the page.
  const pulse =
    S.HOSTED && typeof TKVPulse !== 'undefined' && hostWindow()
      ? TKVPulse.attach({ doc: document, win: window, host: hostWindow() })
      : null;
  if (pulse) pulse.update();
  // The count's blink steps by a timer rather than ticking the engine, and
  // inside the host is drawn above the page.
  const blinkHost =
    S.HOSTED && typeof TKVBlinkHost !== 'undefined' && hostWindow()
      ? TKVBlinkHost.attach({ doc: document, win: window, host: hostWindow() })
      : null;
  TKVBlink.attach({
    doc: document,
    win: window,
    watch: [document.body, el.frame],
    hand: blinkHost ? blinkHost.hand : null,
  }).update();
  traceStartup();
  // Window management (first run, position, docking, other timers), not awaited.
  W.bootstrap(dock, () => E.nowDate(clockOffset)).catch((e) =>
    console.error('bootstrap:', e && e.message ? e.message : e),
  );
  // The count changes only on whole seconds of the corrected clock: one
  // render at each (where a fixed tick would render several times a second
  // for nothing and show each second up to a tick late), more often only
  // while a tone is armed.
  T.everyCount(
    render,
    () => E.nowMs(clockOffset),
    () => (rt.armed ? ARMED_RENDER_MS : 0),
  );
  // Network clock sync: the first measurement now, then every 5 minutes
  // (sooner after a failure), on each `online` event and after a wake; new
  // offsets go to setClockOffset().
  clockSync = TKVClockSync.start({ setOffset: setClockOffset });
  if (S.HOSTED) {
    setTimeout(() => {
      currentForm = null;
      applyForm();
    }, REASSERT_MS);
  }

  return Object.freeze({
    INST,
    settings: () => view,
    refresh,
    compute: (date) => E.compute(date || E.nowDate(clockOffset), view),
    newTimer: W.newTimer,
    openSettings: W.openSettings,
    openList: W.openList,
    setState: (state) => {
      rt.forceState = state || null;
      rt.lastDrawn = null;
      render();
    },
    // Turns the render scheduled at each candle close on or off (the render
    // of each second alone then detects closes); for measuring the tone's
    // latency.
    setBoundaryRenders: (on) => {
      boundaryRenders = Boolean(on);
      render();
    },
    // Whether the host draws the alert pulse (given true or false: hands it
    // to the host or back to the page), and holding the pulse at a point of
    // its cycle (ms; null runs it again), for comparing looks.
    pulseHostDrawn: (on) => {
      if (pulse && on !== undefined) pulse.useHost(on);
      return Boolean(pulse && pulse.hostDrawn());
    },
    holdPulse: (ms) => (pulse ? pulse.hold(ms) : undefined),
    // The same for the count's blink (true while the host draws one): a
    // blink the page steps goes to the host at its next change.
    blinkHostDrawn: (on) => {
      if (blinkHost && on !== undefined) blinkHost.useHost(on);
      return Boolean(blinkHost && blinkHost.hostDrawn());
    },
    holdBlink: (ms) => (blinkHost ? blinkHost.hold(ms) : undefined),
  });
})();
