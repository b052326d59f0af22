// SPDX-License-Identifier: MIT
// Which look the widget page shows and the window size that goes with it:
// the settings' form (tile, pill or bar) on the body as `form-<name>`, or
// the chip, which the user folds the widget into and out of. Window size
// changes run one after another: each is read back and retried until it
// holds (TKVForms), and a retry of an older one must not undo a newer one
// (a style picked while the tile was still settling after the chip).
//
//   const looks = TKVLookSwitch.create({ body, form: () => 'tile', resize: (w, h) => Promise<bool> });
//   looks.apply(); looks.toggleChip(); looks.exitChip(); looks.reassert();
'use strict';

var TKVLookSwitch = (() => {
  const F = typeof TKVForms !== 'undefined' ? TKVForms : require('./forms.js');

  // `body`: the page's body; `form()`: the form the settings name now;
  // `resize(w, h)`: the verified resize of the window in logical pixels.
  function create({ body, form, resize }) {
    let chipMode = false;
    // The form whose size the window has (null: size it at the next apply).
    let currentForm = null;
    let sizing = Promise.resolve();

    function queue(task) {
      const next = sizing.then(task, task);
      sizing = next.catch(() => {});
      return next;
    }

    async function applyNow() {
      const name = form();
      const wanted = 'form-' + name;
      for (const c of Array.from(body.classList)) {
        if (c.startsWith('form-') && c !== wanted) body.classList.remove(c);
      }
      body.classList.toggle(wanted, true);
      if (chipMode) {
        currentForm = name;
        return;
      }
      if (name === currentForm) return;
      const size = F.sizeOf(name);
      if (await resize(size.w, size.h)) currentForm = name;
    }

    const apply = () => queue(applyNow);

    function enterChip() {
      chipMode = true;
      body.classList.toggle('chip-mode', true);
      return queue(() => resize(F.CHIP_SIZE.w, F.CHIP_SIZE.h));
    }

    function exitChip() {
      chipMode = false;
      body.classList.toggle('chip-mode', false);
      currentForm = null;
      return apply();
    }

    return Object.freeze({
      apply,
      exitChip,
      toggleChip: () => (chipMode ? exitChip() : enterChip()),
      // Sizes the window again, whatever size it was given last.
      reassert: () => {
        currentForm = null;
        return apply();
      },
    });
  }

  return Object.freeze({ create });
})();

if (typeof module !== 'undefined') module.exports = TKVLookSwitch;
