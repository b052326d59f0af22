// SPDX-License-Identifier: MIT
#include "host/capabilities.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tkv {
namespace {

// Decides whether a window may make a page call, from fixed tables and with no state kept between
// calls. check_capability has operation_group sort the call by its operation and, for "invoke", by
// its command. Host commands then pass for every label, refused operations fail for every label,
// and the other groups pass only when label_has_capability finds a matching pattern.
constexpr std::array<std::string_view, 6> kWindowPatterns = {
    "main", "widget-*", "settings", "list", "onboarding", "dock-outline",
};

// Besides the three of the product, two questions about the desktop that
// any window may ask (the first-run and live controls windows show hints by
// them): whether a panel shows the tray, and where the window list comes from.
constexpr std::array<std::string_view, 5> kHostCommands = {
    "ntp_time_ms", "list_windows", "set_tray", "tray_shown", "window_list_source"};

constexpr std::string_view kStartAtLoginPrefix = "plugin:autostart|";

// "invoke" has no row because operation_group handles it before the lookup. The array size must
// equal the number of rows: a spare slot would hold an empty name with kHostCommands, the enum's
// zero value, and an empty operation would then pass for every window.
constexpr std::array<std::pair<std::string_view, OperationGroup>, 15> kOperations = {{
    {"emit", OperationGroup::kEvents},
    {"window_exists", OperationGroup::kWindowQueries},
    {"window_outer_position", OperationGroup::kWindowQueries},
    {"window_inner_size", OperationGroup::kWindowQueries},
    {"window_scale_factor", OperationGroup::kWindowQueries},
    {"window_show", OperationGroup::kWindowChanges},
    {"window_hide", OperationGroup::kWindowChanges},
    {"window_close", OperationGroup::kWindowChanges},
    {"window_focus", OperationGroup::kWindowChanges},
    {"window_unminimize", OperationGroup::kWindowChanges},
    {"window_set_position", OperationGroup::kWindowChanges},
    {"window_set_size", OperationGroup::kWindowChanges},
    {"window_ignore_cursor", OperationGroup::kWindowChanges},
    {"window_start_drag", OperationGroup::kWindowChanges},
    {"window_create", OperationGroup::kWebViews},
}};

// Patterns are whole words or a prefix ending in '*'.
bool label_matches(std::string_view pattern, std::string_view label) {
  // "widget-*" is compared as "widget-", so "widget-2" and a bare "widget-" match but "widget"
  // does not.
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return label == pattern;
}

}  // namespace

OperationGroup operation_group(std::string_view op, std::string_view command) {
  if (op == "invoke") {
    if (std::ranges::find(kHostCommands, command) != kHostCommands.end()) {
      return OperationGroup::kHostCommands;
    }
    if (command.starts_with(kStartAtLoginPrefix)) return OperationGroup::kStartAtLogin;
    // An empty or unknown command also lands here: this check does not test that the command
    // exists.
    return OperationGroup::kCommands;
  }
  const auto* it =
      std::ranges::find(kOperations, op, &std::pair<std::string_view, OperationGroup>::first);
  return it == kOperations.end() ? OperationGroup::kRefused : it->second;
}

bool label_has_capability(std::string_view label) {
  return std::ranges::any_of(kWindowPatterns,
                             [label](std::string_view p) { return label_matches(p, label); });
}

std::optional<std::string> check_capability(std::string_view label, std::string_view op,
                                            std::string_view command) {
  const auto group = operation_group(op, command);
  if (group == OperationGroup::kHostCommands) return std::nullopt;
  if (group != OperationGroup::kRefused && label_has_capability(label)) return std::nullopt;
  // An "invoke" is named by its command, so "invoke" of "foo" from "x" gives: command `foo` is not
  // allowed for window `x`.
  const std::string what = op == "invoke" ? "command `" + std::string(command) + "`"
                                          : "page operation `" + std::string(op) + "`";
  return what + " is not allowed for window `" + std::string(label) + "`";
}

}  // namespace tkv
