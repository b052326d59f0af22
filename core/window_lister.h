// SPDX-License-Identifier: MIT
// The other applications' windows as the back end lists them: visible,
// titled, ordinary top-level windows, front-most first, each with its title
// and outer rectangle in physical pixels of the virtual screen. Widgets dock
// onto them. The back end makes the lister (make_window_lister in
// core/backend.h); the command that answers pages with it is
// services/window_list.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tkv {

struct WindowRecord {
  std::string title;  // valid UTF-8, never empty
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;  // above 0
  std::int32_t h = 0;  // above 0
};

// The native ids of this process's own top-level windows; they are never
// listed, whatever their process id property says.
using OwnWindows = std::function<std::vector<std::uint64_t>()>;

// Where a list comes from: "x11", "kwin", "gnome-shell", or "xwayland"
// (a Wayland session's Xwayland windows alone); `missing` names what would
// list the native Wayland windows too ("gnome-shell-extension"), or is empty.
struct WindowListSource {
  std::string name = "x11";
  std::string missing;
};

class WindowLister {
 public:
  virtual ~WindowLister() = default;
  // Never throws and never fails: whatever cannot be read is left out.
  // Called on the UI thread: the X11 lister reads the display's change
  // notices from there between calls.
  virtual std::vector<WindowRecord> list() = 0;
  // Times this lister has waited for the display server, in total (the
  // benchmark divides by the calls it made).
  virtual std::uint64_t round_trips() const = 0;
  virtual WindowListSource source() const { return {}; }
};

}  // namespace tkv
