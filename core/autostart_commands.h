// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.h"
#include "core/worker.h"

namespace tkv {

// "plugin:autostart|enable", "|disable" and "|is_enabled": no arguments;
// each runs on `worker` and rejects with the system's error text.
void register_autostart_commands(CommandRegistry& registry, const Worker& worker);

// At start: an autostart entry whose program is gone (a removed build, a
// moved binary) is pointed at this executable, so that start at login keeps
// working. Never fails the start; a failure is written to standard error.
void repoint_autostart_entry();

}  // namespace tkv
