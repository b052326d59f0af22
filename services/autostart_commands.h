// SPDX-License-Identifier: MIT
#pragma once

#include "core/commands.h"
#include "core/worker.h"

namespace tkv {

// "plugin:autostart|enable", "|disable" and "|is_enabled": no arguments;
// each runs the back end's start at login (core/backend.h) on `worker` and
// rejects with the system's error text. "start_at_login_refusal" answers
// why this executable must not start at login, or null.
void register_autostart_commands(CommandRegistry& registry, const Worker& worker);

}  // namespace tkv
