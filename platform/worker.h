// SPDX-License-Identifier: MIT
// GLib's worker threads, as a core/worker.h Worker.
#pragma once

#include <functional>

#include "core/commands.h"
#include "core/worker.h"

namespace tkv {

// `work` runs on a GLib worker thread and must not touch GTK; `reply` is
// called with its result on the thread that owns the default main context.
void run_in_background(std::function<CommandResult()> work, Reply reply);

}  // namespace tkv
