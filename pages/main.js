// SPDX-License-Identifier: MIT
// The widget page: wires its parts together in order. The render
// (TKVWidgetRender) draws what the engine (TKVEngine, TKVTimerState) and the
// view values (TKVView) say of the clock; the tone (TKVWidgetTone) sounds
// the closes; the looks (TKVLookSwitch) size the window to the look that
// shows; the input (TKVWidgetInput) takes keys, buttons and the events of
// the host and the other windows; the debug handle TKV, published once
// everything is running, serves the start-up trace and the tests.
//
// The widget starts once its style sheet has loaded. This engine can run
// the deferred scripts before it has (a few starts in a hundred under a
// busy machine): a widget started then rendered unstyled, read no alert
// figures from the style sheet and took the alert border back from the
// host for good, and that border's fade at the close repainted the shadow
// over itself, doubled until the engine next repainted the window whole.
'use strict';
/* exported TKV */

// The debug handle, once the widget runs.
var TKV = null;

// Starts the widget (the function given: it returns the debug handle) once
// every style sheet of the page has loaded or failed to, at the latest at
// the window's load.
((startWidget) => {
  const start = () => {
    TKV = startWidget();
  };
  const pending = Array.from(document.querySelectorAll('link[rel="stylesheet"]')).filter((link) => !link.sheet);
  if (pending.length === 0) {
    start();
    return;
  }
  let left = pending.length;
  let started = false;
  const go = () => {
    if (started) return;
    started = true;
    start();
  };
  for (const link of pending) {
    const settled = () => {
      left -= 1;
      if (left === 0) go();
    };
    link.addEventListener('load', settled, { once: true });
    link.addEventListener('error', settled, { once: true });
  }
  window.addEventListener('load', go, { once: true });
})(() => {
  const S = TKVStore;
  const E = TKVEngine;
  const V = TKVView;
  const F = TKVForms;
  const T = TKVTimerState;
  const W = TKVTimerWindows;
  const AUX = TKVAuxWindows;

  const REASSERT_MS = 450;
  // While a close's tone is armed the plan is checked against the audio
  // clock this often, whatever the count shows.
  const ARMED_RENDER_MS = 250;

  // ---- State ----
  const INST = S.currentInstanceId();
  let view = S.effective(INST);
  // The offset every window counts on: read at load and again whenever
  // another window stores a new one, so that this widget, the other widgets,
  // the timers list and the tray show one time.
  let clockOffset = T.clockOffset(S);
  const pause = { on: false, remaining: 0, period: 60 };
  let forceState = null;
  // With the stored key tkv.debug.renders set to "1" (the widget benches
  // set it), each live render logs one console line: "tkv-render <instance>
  // <epoch ms> <count shown>", from which a bench reads whether every second
  // was drawn.
  const traceRenders = S.debugFlag('renders');

  function hostWindow() {
    try {
      return tkvHost.currentWindow;
    } catch (e) {
      return null;
    }
  }

  // ---- Render ----
  const draw = TKVWidgetRender.create(document);
  const el = draw.el;

  function offHoursState(timer) {
    if (forceState) return forceState;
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
    tone.wake();
    draw.forget();
    if (clockSync) clockSync.now();
  }

  function render() {
    if (wakeWatch(Date.now(), performance.now())) onWake();
    const now = E.nowDate(clockOffset);
    const nowMs = now.getTime();
    const timer = T.stateAt(nowMs, view);
    const state = offHoursState(timer);
    draw.marketState(state);
    if (state) {
      const sessionClosed = state === 'market-closed' && timer.closed;
      tone.offHours({ sessionClosed, nowMs, muted: view.muted, offsetMs: clockOffset });
      draw.offHours(V.offHoursModel(state, view, now));
    } else {
      const { remaining, period } = pause.on ? pause : timer;
      const m = V.liveModel(now, remaining, period, view, draw.docked());
      tone.live({ nowMs, remaining, alert: m.alert, paused: pause.on, muted: view.muted, offsetMs: clockOffset });
      draw.live(m, pause.on);
      if (traceRenders) console.log('tkv-render ' + INST + ' ' + Date.now() + ' ' + m.count);
    }
    tone.armClose(pause.on);
  }

  function refresh() {
    view = S.effective(INST);
    clockOffset = T.clockOffset(S);
    draw.forget();
    draw.theme(view.theme);
    draw.labels(view);
    render();
    looks.apply();
  }

  // A new offset measured against network time; the next render uses it.
  function setClockOffset(ms) {
    clockOffset = Number.isFinite(ms) ? Math.round(ms) : 0;
    draw.forget();
    render();
  }

  // ---- Tone ----
  // The tone of the coming close, planned on the audio clock.
  // In the host, the output latency the sound server measures for our
  // streams replaces the engine's own figure, which leaves the server out.
  const closeTone = TKVCloseTone.create(
    TKVAudio,
    () => E.nowMs(0),
    S.HOSTED ? () => tkvHost.invoke('audio_output_latency') : undefined,
  );
  const tone = TKVWidgetTone.create({
    audio: TKVAudio,
    plan: closeTone,
    closedAt: (ms) => E.marketClosedNow(new Date(ms), view),
    msToClose: () => E.compute(E.nowDate(clockOffset), view).remaining * 1000,
    render,
  });

  // ---- Looks ----
  const looks = TKVLookSwitch.create({
    body: document.body,
    form: () => F.formOf(view),
    resize: (w, h) => (S.HOSTED ? F.setWindowSize(hostWindow(), w, h) : Promise.resolve(false)),
  });

  // ---- Input ----
  function toggleMute() {
    const record = S.loadInstance(INST);
    record.muted = !record.muted;
    S.saveInstance(INST, record);
    refresh();
  }

  function togglePause() {
    if (!pause.on) {
      const candle = E.compute(E.nowDate(clockOffset), view);
      Object.assign(pause, { on: true, remaining: candle.remaining, period: candle.period });
    } else {
      pause.on = false;
    }
    render();
  }

  // Chart docking, inside the host only.
  const dock = S.HOSTED ? TKVDock.createDocking({ id: INST, store: S, host: tkvHost, frame: el.frame }) : null;

  function toggleDock() {
    if (!dock) return undefined;
    return dock.toggleDock().catch((e) => console.warn('dock:', e && e.message ? e.message : e));
  }

  function onLiveCommand(payload) {
    const c = TKVWidgetInput.liveCommand(payload, INST);
    if (!c) return;
    if (c.action === 'pause') togglePause();
    else if (c.value !== Boolean(S.loadInstance(INST).dockCorner)) toggleDock();
  }

  TKVWidgetInput.attach({
    doc: document,
    win: window,
    keys: {
      m: toggleMute,
      p: togglePause,
      ' ': togglePause,
      t: tone.test,
      i: looks.toggleChip,
      d: toggleDock,
      l: AUX.openList,
      ',': AUX.openSettings,
    },
    buttons: {
      bell: toggleMute,
      pin: toggleDock,
      min: looks.toggleChip,
      'close-btn': W.hideWindow,
      'chip-restore': looks.exitChip,
      'chip-gear': AUX.openSettings,
      'chip-bell': toggleMute,
      'pill-bell': toggleMute,
      'bar-bell': toggleMute,
      'bar-min': looks.toggleChip,
      'bar-close': W.hideWindow,
    },
    host: S.HOSTED ? tkvHost : null,
    hostEvents: {
      'tkv-cmd': onLiveCommand,
      'tkv-wake': () => {
        onWake();
        render();
      },
    },
    storage: () => S.watchChanges(window, refresh),
    firstTouch: tone.unlock,
    network: render,
    scheme: () => {
      if (view.theme === 'auto') {
        draw.forget();
        render();
      }
    },
  });

  // ---- Start-up ----
  // The first look shows as it stands, with no fade from the page's
  // defaults (the system palette's shadow, the calm state's border).
  draw.atOnce();
  draw.theme(view.theme);
  draw.labels(view);
  render();
  looks.apply();
  F.trackDrawnBorder(document.documentElement, el.frame, window);
  // Inside the host the alert (the border's pulse, the count's blink) is
  // drawn above the page; the count's blink steps by a timer rather than
  // ticking the engine, and goes to the host at its next change.
  const alert =
    S.HOSTED && typeof TKVAlert !== 'undefined' && hostWindow()
      ? TKVAlert.attach({ doc: document, win: window, host: hostWindow() })
      : null;
  if (alert) alert.update();
  TKVBlink.attach({
    doc: document,
    win: window,
    watch: [document.body, el.frame],
    hand: alert ? alert.hand : null,
  }).update();

  // ---- Debug ----
  // With the stored key tkv.debug.startup set to "1" (the start-up benchmark
  // sets it), one console line gives the page's own start-up marks.
  if (S.debugFlag('startup')) TKVStartupTrace.trace(INST);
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
    () => (tone.armed() ? ARMED_RENDER_MS : 0),
  );
  // Network clock sync: the first measurement now, then every 5 minutes
  // (sooner after a failure), on each `online` event and after a wake; new
  // offsets go to setClockOffset().
  clockSync = TKVClockSync.start({ setOffset: setClockOffset });
  if (S.HOSTED) setTimeout(looks.reassert, REASSERT_MS);

  return Object.freeze({
    INST,
    settings: () => view,
    refresh,
    compute: (date) => E.compute(date || E.nowDate(clockOffset), view),
    newTimer: W.newTimer,
    openSettings: AUX.openSettings,
    openList: AUX.openList,
    setState: (state) => {
      forceState = state || null;
      draw.forget();
      render();
    },
    // Turns the render scheduled at each candle close on or off (the render
    // of each second alone then detects closes); for measuring the tone's
    // latency.
    setBoundaryRenders: (on) => {
      tone.setCloseRenders(on);
      render();
    },
    // Whether the host draws the alert pulse (given true or false: hands it
    // to the host or back to the page), and holding the pulse at a point of
    // its cycle (ms; null runs it again), for comparing looks.
    pulseHostDrawn: (on) => {
      if (alert && on !== undefined) alert.useHost('border', on);
      return Boolean(alert && alert.hostDrawn('border'));
    },
    holdPulse: (ms) => (alert ? alert.hold('border', ms) : undefined),
    // The same for the count's blink (true while the host draws one): a
    // blink the page steps goes to the host at its next change.
    blinkHostDrawn: (on) => {
      if (alert && on !== undefined) alert.useHost('count', on);
      return Boolean(alert && alert.hostDrawn('count'));
    },
    holdBlink: (ms) => (alert ? alert.hold('count', ms) : undefined),
  });
});
