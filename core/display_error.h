// SPDX-License-Identifier: MIT
// What to tell the user when no X11 display opens. The windows need X11
// (positions, keep-above, input shapes); Wayland desktops provide it through
// Xwayland, which may be missing or not yet running.
#pragma once

#include <string>
#include <string_view>

namespace tkv {

struct DisplayEnvironment {
  std::string_view display;          // $DISPLAY
  std::string_view wayland_display;  // $WAYLAND_DISPLAY
  std::string_view session_type;     // $XDG_SESSION_TYPE
};

// The cause, for "error while running Tickvane: <text>".
std::string display_failure_text(const DisplayEnvironment& env);

}  // namespace tkv
