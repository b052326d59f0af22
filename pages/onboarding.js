// SPDX-License-Identifier: MIT
// The first-run setup window: asks for the first timer's instrument,
// timeframe and market open, and whether to start at login. "Create timer"
// stores the answers as the manager's timer and the shared session, marks
// the first run as done, shows the manager and closes this window.
//
//   mainRecord(defaults, symbol, timeframe)   the manager's new Instance record
//   sessionGlobal(global, open)               Global record on the regular session
//   createTimer(answers, env)                 the whole "Create timer" sequence
'use strict';

var TKVOnboarding = (() => {
  const EMPTY_OPEN = '09:30';
  const INITIAL_TF = 5;

  // Replaces whatever "main" had: position, dock and mute go back to defaults.
  function mainRecord(defaults, symbol, timeframe) {
    return Object.assign({}, defaults, { symbol, timeframe });
  }

  function sessionGlobal(global, open) {
    return Object.assign({}, global, { sessionMode: 'session', sessionOpen: open || EMPTY_OPEN });
  }

  const text = (e) => (e && e.message ? e.message : String(e));

  // answers: {symbol, timeframe, open, boot}.
  // env: {store, hosted, host, replacePage(url)}.
  // Resolves true once everything is stored (the window may stay open if the
  // host fails to show the manager or close it), false if the marker could
  // not be written.
  async function createTimer(answers, env) {
    const S = env.store;
    const open = answers.open || EMPTY_OPEN;
    S.saveInstance('main', mainRecord(S.INSTANCE_DEFAULTS, answers.symbol, answers.timeframe));
    S.saveGlobal(sessionGlobal(S.loadGlobal(), open));
    S.registryAdd('main');
    try {
      S.saveOnboarded();
    } catch (e) {
      console.error('onboarded:', text(e));
      return false;
    }
    if (!env.hosted) {
      env.replacePage('index.html');
      return true;
    }
    if (answers.boot) {
      try {
        await env.host.invoke('plugin:autostart|enable');
      } catch (e) {
        console.warn('autostart:', text(e));
      }
    }
    try {
      const manager = await env.host.getWindow('main');
      if (manager) {
        await manager.show();
        await manager.setFocus();
      }
      await env.host.currentWindow.close();
    } catch (e) {
      console.error('onboarding:', text(e));
    }
    return true;
  }

  // Calls show() when the host says no panel shows the tray icon; asks again
  // while the host does not know yet (just after start).
  async function noteMissingTray(host, show, tries = 10) {
    for (let i = 0; i < tries; i++) {
      let shown;
      try {
        shown = await host.invoke('tray_shown');
      } catch (e) {
        console.warn('tray_shown:', text(e));
        return;
      }
      if (shown === false) show();
      if (shown !== null) return;
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  }

  // ---- Page ----
  function mount() {
    const S = TKVStore;
    const $ = (id) => document.getElementById(id);
    const root = document.documentElement;
    const chips = Array.from(document.querySelectorAll('#o-tf [data-tf]'));
    let timeframe = INITIAL_TF;
    let busy = false;

    const theme = S.loadGlobal().theme;
    if (theme === 'auto') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', String(theme));

    function markChips() {
      for (const chip of chips) {
        chip.setAttribute('aria-checked', Number(chip.dataset.tf) === timeframe ? 'true' : 'false');
      }
    }
    for (const chip of chips) {
      chip.addEventListener('click', () => {
        timeframe = Number(chip.dataset.tf);
        markChips();
      });
    }
    markChips();
    if (S.HOSTED) {
      noteMissingTray(tkvHost, () => ($('o-tray-note').hidden = false));
      TKVDesktopHints.showDockHint(tkvHost, $('o-dock-note'));
      TKVDesktopHints.showLoginStartHint(tkvHost, $('o-login-note'));
    }

    $('o-create').addEventListener('click', async () => {
      // A second press while the host is still answering would repeat it all.
      if (busy) return;
      busy = true;
      try {
        await createTimer(
          {
            symbol: $('o-symbol').value,
            timeframe,
            open: $('o-open').value,
            boot: $('o-boot').checked,
          },
          {
            store: S,
            hosted: S.HOSTED,
            host: S.HOSTED ? tkvHost : null,
            replacePage: (url) => globalThis.location.assign(url),
          },
        );
      } catch (e) {
        console.error('onboarding:', text(e));
      } finally {
        busy = false;
      }
    });
  }

  if (typeof document !== 'undefined' && document.getElementById('o-create')) mount();

  return Object.freeze({ EMPTY_OPEN, INITIAL_TF, mainRecord, sessionGlobal, createTimer });
})();

if (typeof module !== 'undefined') module.exports = TKVOnboarding;
