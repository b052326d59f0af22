// SPDX-License-Identifier: MIT
// What a page says about the desktop it runs on, from what the host knows:
// how to let docking see every window where the desktop needs the
// program's Shell extension turned on (GNOME on Wayland), and why start at
// login is refused for a copy that others could change.
//
//   dockHint(source)                  the hint for a window_list_source answer, or null
//   showDockHint(host, element)       asks the host and shows the hint in `element`
//   showLoginStartHint(host, element) shows the host's start_at_login_refusal, if any
'use strict';

var TKVDesktopHints = (() => {
  const DOCK_COMMAND = 'gnome-extensions enable tickvane-windows@tickvane.com';
  const DOCK_EXTENSION =
    'To dock onto other programs, turn on the "Tickvane window list" extension in Extensions, ' +
    `or run: ${DOCK_COMMAND}`;

  // source: {source, missing} as window_list_source answers it.
  function dockHint(source) {
    return source && source.missing === 'gnome-shell-extension' ? DOCK_EXTENSION : null;
  }

  async function showDockHint(host, element) {
    try {
      const hint = dockHint(await host.invoke('window_list_source'));
      if (hint) {
        // The command on a line of its own, selectable for copying.
        const at = hint.indexOf(DOCK_COMMAND);
        const command = document.createElement('span');
        command.className = 'hint-command';
        command.textContent = DOCK_COMMAND;
        element.replaceChildren(hint.slice(0, at), command, hint.slice(at + DOCK_COMMAND.length));
        element.hidden = false;
      }
    } catch (e) {
      console.warn('window_list_source:', e && e.message ? e.message : String(e));
    }
  }

  // The host's text names the folder; shown as it comes, never as markup.
  async function showLoginStartHint(host, element) {
    try {
      const refusal = await host.invoke('start_at_login_refusal');
      if (typeof refusal === 'string' && refusal !== '') {
        element.textContent = refusal;
        element.hidden = false;
      }
    } catch (e) {
      console.warn('start_at_login_refusal:', e && e.message ? e.message : String(e));
    }
  }

  return Object.freeze({ DOCK_EXTENSION, dockHint, showDockHint, showLoginStartHint });
})();

if (typeof module !== 'undefined') module.exports = TKVDesktopHints;
