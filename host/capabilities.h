// SPDX-License-Identifier: MIT
// Which window may make which page call: an allow-list compiled in, checked
// for every call after the origin and before anything runs. Windows are
// matched by label; operations are sorted into groups, and every group is
// granted to the same window kinds. Operations outside every group (those
// the page interface does not offer, and those it must never offer) are
// refused for every window in the same words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tkv {

enum class OperationGroup {
  kHostCommands,   // ntp_time_ms, list_windows, set_tray: every window
  kCommands,       // any other registered command (audio_output_latency among them)
  kStartAtLogin,   // plugin:autostart|enable, |disable, |is_enabled
  kEvents,         // emit (listening never reaches the host)
  kWindowQueries,  // find a window, positions, sizes, scale factor
  kWindowChanges,  // show, hide, close, focus, move, resize, click-through, drag
  kWebViews,       // create a window with its web view
  kHostDrawing,    // the border pulse the host draws above the calling window's page
  kRefused,        // everything else, for every window
};

// The group of one page call; `command` is the command an "invoke" names
// (empty when it names none or for any other operation).
OperationGroup operation_group(std::string_view op, std::string_view command);

// True when `label` matches one of the capability's window patterns:
// "main", "widget-*", "settings", "list", "onboarding", "dock-outline".
bool label_has_capability(std::string_view label);

// Nothing when the window labelled `label` may make the call; otherwise the
// text the call is rejected with, naming the operation and the label.
std::optional<std::string> check_capability(std::string_view label, std::string_view op,
                                            std::string_view command);

}  // namespace tkv
