// SPDX-License-Identifier: MIT
// The host services' commands, registered with the page-command dispatcher.
#pragma once

#include <string>
#include <vector>

#include "core/commands.h"
#include "services/window_list.h"

namespace tkv {

// `display` names the display whose windows `list_windows` lists (empty:
// the default); `own_windows` answers this process's own windows there.
void register_service_commands(CommandRegistry& registry, std::string display,
                               OwnWindows own_windows);

// `ntp_time_ms` asking `servers` ("host:port", in order); the shipped
// command uses kTimeServers.
void add_ntp_time_command(CommandRegistry& registry, std::vector<std::string> servers);

}  // namespace tkv
