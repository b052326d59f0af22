// SPDX-License-Identifier: MIT
// The notification-area icon: one item with a fixed four-entry menu whose
// image and tooltip the manager page replaces about once a second. The
// platform back end builds it (make_tray in core/backend.h); everything
// here is portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tkv {

// The item's id on the bus, and how the tray's commands find it.
inline constexpr std::string_view kTrayId = "tkv-tray";
inline constexpr std::string_view kTrayInitialTooltip = "Tickvane";

// Page events raised by the menu; both carry the payload null.
inline constexpr std::string_view kEventNewTimer = "tkv-new-timer";
inline constexpr std::string_view kEventOpenList = "tkv-open-list";

// One menu entry: the id the actions are chosen by, and the text shown.
struct TrayMenuItem {
  std::string_view id;
  std::string_view label;
};

// The menu, in order. It never changes while the program runs.
inline constexpr TrayMenuItem kTrayMenu[] = {
    {"new", "New timer"},
    {"list", "Timers\u2026"},
    {"showall", "Show all"},
    {"quit", "Quit"},
};

// An icon image as the tray wants it: ARGB32, each pixel's four bytes in
// the order alpha, red, green, blue (a big-endian 32-bit value), rows from
// the top, not premultiplied.
struct TrayPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

// What the menu does outside the tray. Each runs on the UI thread and must
// not throw; the tray drops whatever goes wrong inside them.
struct TrayActions {
  std::function<void(std::string_view event)> emit;  // to every window, payload null
  std::function<void()> show_all;  // show and un-minimize every window, then focus "main"
  std::function<void()> quit;      // leave the main loop with status 0
};

// Runs the action of the menu item `id` (compared exactly); unknown ids do
// nothing.
void run_tray_menu_action(std::string_view id, const TrayActions& actions);

class Tray {
 public:
  virtual ~Tray() = default;
  // Replaces the image; an empty or inconsistent pixmap is ignored.
  virtual void set_icon(TrayPixmap pixmap) = 0;
  // Replaces the tooltip; text the platform can't carry is cleaned or cut
  // rather than refused.
  virtual void set_tooltip(std::string_view text) = 0;
  // Whether a panel shows the item: true or false once the platform has
  // said, nothing before (just after start).
  virtual std::optional<bool> shown() const = 0;
};

}  // namespace tkv
