// SPDX-License-Identifier: MIT
// The host services' commands, registered with the page-command dispatcher.
#pragma once

#include "host/commands.h"

namespace tkv {

void register_service_commands(CommandRegistry& registry);

}  // namespace tkv
