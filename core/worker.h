// SPDX-License-Identifier: MIT
// Slow work (network, files, a long parse) runs off the UI thread and
// settles the page's call back on the UI thread, so windows and the tray
// stay responsive. The core asks for a worker; the back end provides one
// (run_in_background in core/backend.h; GLib's is platform/worker_glib.cc).
#pragma once

#include <functional>

#include "core/commands.h"

namespace tkv {

// Runs `work` on a worker thread, where it must not touch the toolkit, and
// calls `reply` with its result on the UI thread.
using Worker = std::function<void(std::function<CommandResult()> work, Reply reply)>;

}  // namespace tkv
