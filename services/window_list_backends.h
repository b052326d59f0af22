// SPDX-License-Identifier: MIT
// The window list's back ends, chosen at run time by make_window_lister()
// (window_list_desktop.cc): X11/EWMH everywhere there is an X11 display, and
// on a Wayland session the compositor's own list, which also holds the
// native Wayland windows X11 cannot see.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/window_list.h"

namespace tkv {

// The X11/EWMH list of `display` (window_list_x11.cc).
std::unique_ptr<WindowLister> make_x11_window_lister(std::string display, OwnWindows own_windows);

// The KWin that serves this session's Wayland display (WAYLAND_DISPLAY):
// the process listening on its socket, when that runs kwin_wayland or the
// wrapper that starts it. Nothing on any other compositor.
struct KwinCompositor {
  std::int64_t pid = 0;
  bool wrapper = false;  // kwin_wayland_wrapper: KWin is its child
};
std::optional<KwinCompositor> kwin_compositor();

// KWin's list, reported by a script the lister loads into `compositor` over
// the session bus whenever it owns org.kde.KWin (window_list_kwin.cc). Until
// the first report, and while KWin is gone, `fallback` answers.
std::unique_ptr<WindowLister> make_kwin_window_lister(KwinCompositor compositor,
                                                      std::unique_ptr<WindowLister> fallback);

// GNOME Shell's list, from the extension shipped with the program
// (window_list_gnome.cc). Until it is there `fallback` answers, and the
// source names the extension as missing while GNOME Shell runs.
std::unique_ptr<WindowLister> make_gnome_window_lister(std::unique_ptr<WindowLister> fallback);

}  // namespace tkv
