// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/commands.h"
#include "core/worker.h"

namespace tkv {

// Why a login entry must not start the executable at a path (one that
// another user could change or replace), or nothing; the system's answer
// is platform/folder_trust.h's login_start_refusal_for.
using LoginStartCheck = std::function<std::optional<std::string>(const std::string& executable)>;

// "plugin:autostart|enable", "|disable" and "|is_enabled": no arguments;
// each runs on `worker` and rejects with the system's error text; enable
// writes no entry for an executable `check` refuses, and rejects with its
// text. "start_at_login_refusal" answers that text, or null.
void register_autostart_commands(CommandRegistry& registry, const Worker& worker,
                                 LoginStartCheck check);

// At start: an autostart entry whose program is gone (a removed build, a
// moved binary) is pointed at this executable, so that start at login keeps
// working, unless `check` refuses it. Never fails the start; a failure or a
// refusal is written to standard error.
void repoint_autostart_entry(const LoginStartCheck& check);

}  // namespace tkv
