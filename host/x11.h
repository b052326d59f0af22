// SPDX-License-Identifier: MIT
// What host/ asks of X11 itself, beyond GTK: GDK's X11 back end and Xlib
// are called here and nowhere else in host/ (the alert's direct draw,
// pulse_direct_x11.cc, apart). Off X11 each does nothing and says so.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tkv::x11 {

// The X server time of the user's last action in this program (a key or
// click in one of its windows), or of the click that started it (the
// launcher's startup id); 0 before any, and off X11.
std::uint32_t user_time(GtkWidget* widget);

// A real server timestamp for a request about `window`: window managers
// refuse focus requests that carry none as focus stealing. 0 (the current
// time) off X11.
std::uint32_t server_time(GdkWindow* window);

// The X windows of every GTK top-level of this process: widgets, the dock
// outline and the auxiliary windows, mapped or not.
std::vector<std::uint64_t> own_windows();

// Runs `action` as the answer to the launcher's startup notification
// `startup_id`: windows raised by it use the time of the user's click, and
// the launcher's busy cursor ends after it. An empty id, or no X11, runs
// `action` alone.
void answer_launch(const std::string& startup_id, const std::function<void()>& action);

// Calls `on_change` whenever the root window's property `name` changes
// (a window manager's _NET_WORKAREA), for as long as it lives. Off X11 it
// never calls.
class RootPropertyWatch {
 public:
  RootPropertyWatch(const char* name, std::function<void()> on_change);
  ~RootPropertyWatch();
  RootPropertyWatch(const RootPropertyWatch&) = delete;
  RootPropertyWatch& operator=(const RootPropertyWatch&) = delete;

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  std::function<void()> on_change_;
  GdkWindow* root_ = nullptr;  // owned by GDK
  unsigned long atom_ = 0;
};

}  // namespace tkv::x11
