// SPDX-License-Identifier: MIT
// The host services' commands, registered with the page-command dispatcher.
#pragma once

#include <string>
#include <vector>

#include "host/commands.h"

namespace tkv {

void register_service_commands(CommandRegistry& registry);

// `ntp_time_ms` asking `servers` ("host:port", in order); the shipped
// command uses kTimeServers.
void add_ntp_time_command(CommandRegistry& registry, std::vector<std::string> servers);

}  // namespace tkv
