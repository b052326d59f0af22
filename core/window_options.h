// SPDX-License-Identifier: MIT
// Options a page gives when it asks for a new window, parsed and checked in
// one place before any window is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/commands.h"

namespace tkv {

struct WindowOptions {
  std::string title{"Tickvane"};
  int width = 176;       // logical pixels, page area
  int height = 224;      // logical pixels, page area
  std::optional<int> x;  // physical pixels, frame top-left
  std::optional<int> y;
  bool center = true;  // only when no x/y
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
};

// The manager window the host creates at start.
WindowOptions manager_window_options();

// Throws ArgError (through `args`) naming the bad option.
WindowOptions parse_window_options(const Args& args, std::string_view key);

// Labels: 1..64 of [A-Za-z0-9_-]. Widget labels are "widget-" + digits, the
// other kinds fixed words; anything else is refused before it reaches GTK.
bool valid_label(std::string_view label);

// A page address relative to the app origin ("index.html",
// "settings.html?target=widget-1"): no scheme, no "//", no "..", no
// backslash, no control characters. Returns the absolute URI or nothing.
std::optional<std::string> app_page_uri(std::string_view address);

// True for URIs of the application origin: "tkv://app/" and below.
bool is_app_uri(std::string_view uri);

// Size limits for windows made by pages (logical pixels).
inline constexpr int kMinWindowSide = 16;
inline constexpr int kMaxWindowSide = 8192;

}  // namespace tkv
