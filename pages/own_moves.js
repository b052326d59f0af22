// SPDX-License-Identifier: MIT
// The widget's own moves of its window (to its start position, dock, undock,
// follow) are reported by the host like a drag. Each move is remembered
// with its target until a guard time after the host answered, so that its
// notification (its echo) is not taken for the user's hand.
//
//   isOwnMoveNotice(moves, x, y, t, scale)  a move notification is the echo of one of `moves`
//   const moves = TKVOwnMoves.create({ win: tkvHost.currentWindow, now: () => Date.now() });
//   await moves.moveTo(x, y);               moves the window, remembering the move
//   moves.isEcho(x, y, scale)               a notification at (x, y) now is an echo
'use strict';

var TKVOwnMoves = (() => {
  const G = typeof TKVDockGeometry !== 'undefined' ? TKVDockGeometry : require('./dock_geometry.js');

  const MOVE_GUARD_MS = 400;
  // The move to the stored position at start comes while the page is still
  // loading: its echo may take longer.
  const START_GUARD_MS = 1000;

  // `moves` are the recent ones, each { x, y, until }: a notification at
  // one's target, before its `until`, is its echo. Any other position is a
  // hand on the window, even one that grabs it at once (GTK places windows
  // at a scale of 2 on even pixels, so the target is matched within
  // `scale`).
  function isOwnMoveNotice(moves, x, y, t, scale) {
    return (moves || []).some((own) => t <= own.until && Math.abs(x - own.x) <= scale && Math.abs(y - own.y) <= scale);
  }

  // `win`: the window's page-interface handle; `now()` in ms.
  function create({ win, now }) {
    let recent = [];

    async function moveTo(winX, winY, guardMs = MOVE_GUARD_MS) {
      const t = now();
      const own = { x: G.roundPosition(winX), y: G.roundPosition(winY), until: Infinity };
      recent = recent.filter((m) => t <= m.until).concat(own);
      try {
        await win.setPosition(own.x, own.y);
      } finally {
        own.until = now() + guardMs;
      }
    }

    return Object.freeze({
      moveTo,
      isEcho: (x, y, scale) => isOwnMoveNotice(recent, x, y, now(), scale),
    });
  }

  return Object.freeze({ MOVE_GUARD_MS, START_GUARD_MS, isOwnMoveNotice, create });
})();

if (typeof module !== 'undefined') module.exports = TKVOwnMoves;
