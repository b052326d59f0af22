// SPDX-License-Identifier: MIT
// What reaches one widget page from outside: its keys and buttons, the live
// commands other windows address to it, the host's wake, the stored
// settings changing in another window, the network coming and going and the
// desktop's colour scheme. The choice of action is pure (keyAction,
// liveCommand); attach() only hangs the page's handlers on the events.
//
//   keyAction(keys, key, target)   the action of a key press, or null
//   liveCommand(payload, id)       {action, value} of a command to widget `id`, or null
//   TKVWidgetInput.attach({ doc, win, keys, buttons, ... })   see there
'use strict';

var TKVWidgetInput = (() => {
  function isTextEntry(target) {
    if (!target || target.nodeType !== 1) return false;
    const tag = target.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || target.isContentEditable === true;
  }

  // `keys`: lower-case key to action; typing in a text field is no command.
  function keyAction(keys, key, target) {
    if (isTextEntry(target)) return null;
    const k = typeof key === 'string' ? key.toLowerCase() : '';
    return Object.prototype.hasOwnProperty.call(keys, k) ? keys[k] : null;
  }

  // The live command of another window, when addressed to widget `id`.
  function liveCommand(payload, id) {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (p.target !== id) return null;
    if (p.action === 'pause') return { action: 'pause' };
    if (p.action === 'setDock') return { action: 'setDock', value: p.value === true };
    return null;
  }

  const text = (e) => (e && e.message ? e.message : e);

  // `keys`: key to action; `buttons`: element id to action; `host`: the page
  // interface, or null outside the host; `hostEvents`: host event name to
  // handler; `storage(refresh)`: watches the stored settings; `firstTouch`,
  // `network` and `scheme`: handlers of the first pointer press, of going
  // on- or offline and of a change of the preferred colour scheme.
  function attach({ doc, win, keys, buttons, host, hostEvents, storage, firstTouch, network, scheme }) {
    doc.addEventListener('keydown', (e) => {
      const action = keyAction(keys, e.key, e.target);
      if (!action) return;
      if (e.key === ' ') e.preventDefault();
      action();
    });
    for (const [id, action] of Object.entries(buttons)) {
      const b = doc.getElementById(id);
      if (b) b.addEventListener('click', () => action());
    }
    storage();
    if (host) {
      for (const [event, handler] of Object.entries(hostEvents)) {
        try {
          Promise.resolve(host.listen(event, handler)).catch((e) => console.warn(event + ' listener:', text(e)));
        } catch (e) {
          console.warn(event + ' listener:', text(e));
        }
      }
    }
    win.addEventListener('pointerdown', firstTouch, { once: true });
    // The clock sync measures again on `online` by itself (clocksync.js).
    win.addEventListener('online', network);
    win.addEventListener('offline', network);
    try {
      win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', scheme);
    } catch (e) {
      // No media queries: the palette never changes under us.
    }
  }

  return Object.freeze({ keyAction, liveCommand, attach });
})();

if (typeof module !== 'undefined') module.exports = TKVWidgetInput;
