// SPDX-License-Identifier: MIT
// Frame counts for finding where the paint time goes: every second, each
// window with counting on writes how many frames its web view and its
// host-drawn pulse have drawn so far (of those, how many straight onto the
// window, without a GTK frame), as a GLib debug message in the log domain
// "tickvane-frames" (G_MESSAGES_DEBUG=tickvane-frames, or "all"):
//   tickvane-frames-DEBUG: ...: frames <label> <ms> web <n> host <m> direct <k>
#pragma once

#include <string_view>

namespace tkv {

// True when counts are written; windows count nothing otherwise.
bool frame_trace_on();

void frame_trace_mark(std::string_view label, unsigned web, unsigned host, unsigned direct);

}  // namespace tkv
