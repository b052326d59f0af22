// SPDX-License-Identifier: MIT
// What the harness page records for the tests beside the agent's jobs.
'use strict';
document.addEventListener('mousedown', (e) => window.__record({ type: 'mousedown', x: e.screenX, y: e.screenY }));
window.addEventListener('message', (e) => window.__record({ type: 'message', origin: e.origin, data: e.data }));
