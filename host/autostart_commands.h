// SPDX-License-Identifier: MIT
#pragma once

#include "host/commands.h"

namespace tkv {

// "plugin:autostart|enable", "|disable" and "|is_enabled": no arguments;
// each runs on a worker thread and rejects with the system's error text.
void register_autostart_commands(CommandRegistry& registry);

}  // namespace tkv
