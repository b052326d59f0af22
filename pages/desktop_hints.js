// SPDX-License-Identifier: MIT
// What a page says about the desktop it runs on, from what the host knows:
// how to let docking see every window where the desktop needs the
// program's Shell extension turned on (GNOME on Wayland).
//
//   dockHint(source)             the hint for a window_list_source answer, or null
//   showDockHint(host, element)  asks the host and shows the hint in `element`
'use strict';

var TKVDesktopHints = (() => {
  const DOCK_EXTENSION =
    'To dock onto the windows of other programs on GNOME, turn on the "Tickvane window list" ' +
    'extension in the Extensions app (or run: gnome-extensions enable tickvane-windows@tickvane.com).';

  // source: {source, missing} as window_list_source answers it.
  function dockHint(source) {
    return source && source.missing === 'gnome-shell-extension' ? DOCK_EXTENSION : null;
  }

  async function showDockHint(host, element) {
    try {
      const hint = dockHint(await host.invoke('window_list_source'));
      if (hint) {
        element.textContent = hint;
        element.hidden = false;
      }
    } catch (e) {
      console.warn('window_list_source:', e && e.message ? e.message : String(e));
    }
  }

  return Object.freeze({ DOCK_EXTENSION, dockHint, showDockHint });
})();

if (typeof module !== 'undefined') module.exports = TKVDesktopHints;
