// SPDX-License-Identifier: MIT
// Which window list serves this session.
#include <glib.h>

#include <string_view>

#include "services/window_list_backends.h"

namespace tkv {

std::unique_ptr<WindowLister> make_window_lister(std::string display, OwnWindows own_windows) {
  auto lister = make_x11_window_lister(std::move(display), std::move(own_windows));
  // On an X11 session every window is an X11 window. On a Wayland session
  // the compositor lists the native ones too, Xwayland's among them.
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || std::string_view(wayland).empty()) return lister;
  // KWin's list only where KWin serves the display: elsewhere anyone may
  // own its bus name.
  if (const auto kwin = kwin_compositor()) return make_kwin_window_lister(*kwin, std::move(lister));
  return make_gnome_window_lister(std::move(lister));
}

}  // namespace tkv
