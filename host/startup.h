// SPDX-License-Identifier: MIT
// The host's start-up, in order: X11 display, commands, web view
// environment, manager window, tray, main loop.
#pragma once

#include <functional>

#include "core/commands.h"
#include "core/page_policy.h"

namespace tkv {

struct StartupOptions {
  // Adds commands beyond the product's own (the test harness build only).
  std::function<void(CommandRegistry&)> extra_commands;
  // What the pages may do beyond the product's (the test harness build only).
  TestAllowances test_allowances;
};

// Runs the program; returns the process exit status. Prints "error while
// running Tickvane: <reason>" to standard error and returns 1 when it
// cannot start.
int run_host(int argc, char** argv, const StartupOptions& options = {});

}  // namespace tkv
