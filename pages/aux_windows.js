// SPDX-License-Identifier: MIT
// The auxiliary windows a widget opens: the live controls of one timer
// (settings.html, one window at a time, for the widget that asked last),
// the timers list and the first-run setup (each raised when it is open).
// Outside the host the widget's page is replaced by the window's page.
//
//   settingsAddress(id)               "settings.html?target=<encoded id>"
//   SETTINGS_WINDOW, LIST_WINDOW, ONBOARDING_WINDOW  their definitions
//   openSettings(), openList(), openOnboarding()
'use strict';

var TKVAuxWindows = (() => {
  const SETTINGS_REOPEN_MS = 120;
  const LIST_PAGE = 'list.html';
  const ONBOARDING_PAGE = 'onboarding.html';

  // Every auxiliary window is a decorated, opaque window kept above the
  // widgets and opened in the middle of the screen; they differ in their
  // title, size and whether the user may resize them.
  function options(title, width, height, resizable) {
    return Object.freeze({
      title: 'Tickvane \u2014 ' + title,
      width,
      height,
      resizable,
      maximizable: false,
      decorations: true,
      transparent: false,
      alwaysOnTop: true,
      center: true,
    });
  }

  const SETTINGS_WINDOW = Object.freeze({ label: 'settings', options: options('Settings', 300, 516, false) });

  const LIST_WINDOW = Object.freeze({
    label: 'list',
    url: LIST_PAGE,
    failure: 'list window:',
    options: options('Timers', 320, 380, true),
  });

  const ONBOARDING_WINDOW = Object.freeze({
    label: 'onboarding',
    url: ONBOARDING_PAGE,
    failure: 'onboarding window:',
    options: options('Set up', 360, 496, false),
  });

  // ---- Rules ----

  function settingsAddress(id) {
    return 'settings.html?target=' + encodeURIComponent(id);
  }

  // ---- Host side ----

  const S = typeof TKVStore !== 'undefined' ? TKVStore : null;
  const hosted = () => Boolean(S && S.HOSTED);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function currentId() {
    return S ? S.currentInstanceId() : 'main';
  }

  function replacePage(url) {
    globalThis.location.assign(url);
  }

  // Finds `def.label`; raises it if it exists, else creates it.
  async function openOrRaise(def) {
    if (!hosted()) {
      replacePage(def.url);
      return;
    }
    try {
      const existing = await tkvHost.getWindow(def.label);
      if (existing) {
        await existing.show();
        await existing.setFocus();
        return;
      }
      const w = tkvHost.createWindow(def.label, def.url, def.options);
      w.once('creation-failed', (message) => console.error(def.failure, message));
    } catch (e) {
      console.error(e);
    }
  }

  function openList() {
    return openOrRaise(LIST_WINDOW);
  }

  function openOnboarding() {
    return openOrRaise(ONBOARDING_WINDOW);
  }

  // One live controls window at a time, always for the widget that opened it
  // last: an open one is closed and replaced by a fresh one.
  async function openSettings() {
    const url = settingsAddress(currentId());
    if (!hosted()) {
      replacePage(url);
      return;
    }
    try {
      const existing = await tkvHost.getWindow(SETTINGS_WINDOW.label);
      if (existing) {
        await existing.close();
        await sleep(SETTINGS_REOPEN_MS);
      }
      const w = tkvHost.createWindow(SETTINGS_WINDOW.label, url, SETTINGS_WINDOW.options);
      w.once('creation-failed', (message) => console.error('settings window:', message));
    } catch (e) {
      console.error(e);
    }
  }

  return Object.freeze({
    SETTINGS_WINDOW,
    LIST_WINDOW,
    ONBOARDING_WINDOW,
    settingsAddress,
    openSettings,
    openList,
    openOnboarding,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVAuxWindows;
