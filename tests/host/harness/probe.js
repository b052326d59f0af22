// SPDX-License-Identifier: MIT
'use strict';
// Loaded in frames: reports what it can reach of the host to its parent.
const report = {
  hasHost: typeof window.tkvHost !== 'undefined',
  hasHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tkv),
  origin: String(window.origin),
};
try {
  report.parentHost = typeof window.parent.tkvHost;
} catch (e) {
  report.parentHost = 'blocked: ' + e.name;
}
// Try the relay's own DOM events, on this document and on the parent's.
const forged = (id) => JSON.stringify({ id, op: 'emit', args: { event: 'probe-reached', payload: id } });
document.dispatchEvent(new CustomEvent('tkv:to-host', { detail: forged(1) }));
try {
  window.parent.document.dispatchEvent(new CustomEvent('tkv:to-host', { detail: forged(2) }));
  report.parentDispatch = 'sent';
} catch (e) {
  report.parentDispatch = 'blocked: ' + e.name;
}
window.parent.postMessage({ probe: report, forged: forged(3) }, '*');
