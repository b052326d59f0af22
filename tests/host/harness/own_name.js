// SPDX-License-Identifier: MIT
// A page's own top-level name, one the host could have taken for itself.
const TKV_WINDOW_LABEL = 7;
window.__own = TKV_WINDOW_LABEL;
