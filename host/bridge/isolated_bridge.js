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

  // The host refuses a call longer than its limit unread (page_call_limit
  // in host/page_call.h): a tray image may take MAX_TRAY_CALL_BYTES, any
  // other call MAX_CALL_BYTES. A text surely longer is refused here, in the
  // same words, before it is parsed or copied to the host.
  const MAX_TRAY_CALL_BYTES = 1114112;
  const MAX_CALL_BYTES = 65536;
  const OPENING = /^\{"id":(\d+),"op":"([a-z_]{1,128})"(?:,"args":\{"command":"([a-z0-9_:|-]{1,128})")?/;
  // The refusal of `detail` when its length in UTF-16 units already passes
  // its limit (UTF-8 takes at least a byte per unit; the margin covers the id).
  const tooLarge = (detail) => {
    if (detail.length <= MAX_CALL_BYTES + 64) return null;
    const m = OPENING.exec(detail.slice(0, 400));
    // Not a call of this bridge's page interface: dropped when surely too long.
    if (!m) return detail.length > MAX_TRAY_CALL_BYTES + 64 ? { id: null } : null;
    const limit = m[2] === 'invoke' && m[3] === 'set_tray' ? MAX_TRAY_CALL_BYTES : MAX_CALL_BYTES;
    if (detail.length <= limit + 64) return null;
    const name = m[2] === 'invoke' && m[3] ? m[3] : m[2];
    return { id: Number(m[1]), error: `call to \`${name}\` is larger than the limit of ${limit} bytes` };
  };

  document.addEventListener('tkv:to-host', (event) => {
    if (typeof event.detail !== 'string') return;
    const refusal = tooLarge(event.detail);
    if (refusal) {
      if (refusal.id !== null)
        reply(JSON.stringify({ type: 'reply', id: refusal.id, ok: false, error: refusal.error }));
      return;
    }
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    const id = call && call.id;
    if (typeof id !== 'number') return;
    handler.postMessage(JSON.stringify({ op: call.op, args: call.args })).then(
      (result) =>
        reply(
          typeof result === 'string'
            ? JSON.stringify({ type: 'reply', id, ok: true, value: JSON.parse(result) })
            : // A call whose window went away while it was on its way.
              JSON.stringify({ type: 'reply', id, ok: false, error: 'the host dropped the call' }),
        ),
      (error) =>
        reply(
          JSON.stringify({
            type: 'reply',
            id,
            ok: false,
            error: String(error && error.message !== undefined ? error.message : error),
          }),
        ),
    );
  });

  // Called by the host (evaluated in this world) with a JSON text.
  window.__tkvDeliver = (text) => reply(text);
})();
