// SPDX-License-Identifier: MIT
#include "core/display_error.h"

namespace tkv {

// Chooses one of four texts from two facts: whether the session looks like Wayland, for which
// either variable is enough, and whether DISPLAY is empty. Both Wayland texts end with the same
// install advice, while the others point at the desktop session or the X server.
std::string display_failure_text(const DisplayEnvironment& env) {
  const bool wayland = !env.wayland_display.empty() || env.session_type == "wayland";
  constexpr std::string_view kInstall =
      "Tickvane's windows need X11, which Wayland desktops offer through Xwayland: install it "
      "(Debian: sudo apt install xwayland) or turn it on in the desktop's settings, then log in "
      "again";
  if (env.display.empty()) {
    if (wayland) {
      return "this Wayland session has no X11 display (DISPLAY is not set); " +
             std::string(kInstall);
    }
    return "no display: DISPLAY is not set; start Tickvane from a desktop session";
  }
  // DISPLAY has a value here, so the text quotes it to show which display failed.
  const std::string opened = "cannot open the X11 display \"" + std::string(env.display) + "\"";
  if (wayland) {
    return opened + " of this Wayland session: Xwayland is not running or refused the " +
           "connection; " + std::string(kInstall);
  }
  return opened + ": the X server is not running or does not let this user in (XAUTHORITY)";
}

}  // namespace tkv
