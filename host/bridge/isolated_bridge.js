// SPDX-License-Identifier: MIT
// The host end of the page interface. Runs in an isolated script world of
// the top frame of app pages only, so page scripts can neither see nor
// replace the message handler it talks to. It relays calls from the page's
// API (page_api.js, main world) to the host and the host's replies and
// events back, as JSON text on DOM events: only text crosses the worlds.
'use strict';
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tkv;
  if (!handler || location.origin !== 'tkv://app') return;

  const reply = (text) => document.dispatchEvent(new CustomEvent('tkv:from-host', { detail: text }));

  document.addEventListener('tkv:to-host', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    const id = call && call.id;
    if (typeof id !== 'number') return;
    handler
      .postMessage(JSON.stringify({ op: call.op, args: call.args }))
      .then(
        (result) => reply(JSON.stringify({ type: 'reply', id, ok: true, value: JSON.parse(result) })),
        (error) => reply(JSON.stringify({ type: 'reply', id, ok: false, error: String(error && error.message !== undefined ? error.message : error) })),
      );
  });

  // Called by the host (evaluated in this world) with a JSON text.
  window.__tkvDeliver = (text) => reply(text);
})();
