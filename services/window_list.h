// SPDX-License-Identifier: MIT
// The `list_windows` command: the other applications' visible, titled,
// ordinary top-level windows, front-most first, each with its title and
// outer rectangle in physical pixels of the virtual screen. Widgets dock
// onto them. The enumeration itself is per platform (window_list_x11.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"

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
  // Called on the thread that runs the default GLib main context (the UI
  // thread): the X11 lister reads the display's change notices from there
  // between calls.
  virtual std::vector<WindowRecord> list() = 0;
  // Times this lister has waited for the display server, in total (the
  // benchmark divides by the calls it made).
  virtual std::uint64_t round_trips() const = 0;
  virtual WindowListSource source() const { return {}; }
};

// The platform's lister on `display` (empty: the default display).
std::unique_ptr<WindowLister> make_window_lister(std::string display, OwnWindows own_windows);

// `text` with every byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// The most bytes of a window's title that are read; a longer title is cut.
inline constexpr std::size_t kMaxTitleBytes = 4096;

// `text`, cut off somewhere, without the start of a UTF-8 sequence that the
// cut left incomplete at its end (at most three bytes go).
std::string_view without_cut_utf8_tail(std::string_view text);
// ISO 8859-1 to UTF-8.
std::string latin1_to_utf8(std::string_view text);

Json window_records_json(const std::vector<WindowRecord>& records);

// Registers `list_windows`: arguments are ignored, the answer is always an
// array of {title, x, y, w, h}.
void add_window_list_command(CommandRegistry& registry, std::shared_ptr<WindowLister> lister);

}  // namespace tkv
