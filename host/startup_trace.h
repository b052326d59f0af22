// SPDX-License-Identifier: MIT
// Start-up marks for finding where the time goes before the first page is
// drawn. Written as GLib debug messages in the log domain "tickvane", so
// they appear only with G_MESSAGES_DEBUG=tickvane (or "all"):
//   tickvane-DEBUG: ...: startup <what> <wall clock, ms since the epoch>
// The wall clock is the one pages read in performance.timeOrigin.
#pragma once

namespace tkv {

// True when marks are written; lets callers skip work that only feeds them.
bool startup_trace_on();

// Writes one mark named `what` with the current wall-clock time.
void startup_mark(const char* what);

}  // namespace tkv
