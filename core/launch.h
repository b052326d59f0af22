// SPDX-License-Identifier: MIT
// What a start of the program asks for. The first start runs the program;
// a later one hands its request to the running program over the session bus
// (instance_dbus.cc) and ends. The action names are those of the desktop
// entry's actions and of the bus interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tkv {

enum class LaunchAction {
  activate,   // a plain start: show every widget
  new_timer,  // the tray's "New timer"
  timers,     // "Timers…"
  show_all,   // "Show all"
  quit,       // "Quit"
};

// "new-timer", "timers", "show-all", "quit"; "" for activate.
std::string_view launch_action_name(LaunchAction action);
// The action named `name` (not activate); nothing for any other name.
std::optional<LaunchAction> launch_action_from_name(std::string_view name);

// The X server time a startup notification id carries ("..._TIME<n>"), the
// time of the user's action that started us; nothing when it has none.
std::optional<std::uint32_t> startup_id_time(std::string_view startup_id);

}  // namespace tkv
