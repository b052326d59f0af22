// SPDX-License-Identifier: MIT
// Runs slow command work (network, files) off the UI thread and settles the
// page's call back on the UI thread, so windows and the tray stay responsive.
#pragma once

#include <functional>

#include "host/commands.h"

namespace tkv {

// `work` runs on a worker thread and must not touch GTK; `reply` is called
// with its result on the thread that owns the default main context.
void run_in_background(std::function<CommandResult()> work, Reply reply);

}  // namespace tkv
