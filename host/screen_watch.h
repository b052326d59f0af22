// SPDX-License-Identifier: MIT
// When the desktop's monitors or their work areas change: a monitor added
// or removed, the screen's size or layout changed (RandR), or, on X11, the
// window manager's _NET_WORKAREA (a panel that came, went or moved). A burst
// of such changes, as a monitor unplugged gives, is told once.
#pragma once

#include <gdk/gdk.h>

#include <functional>

#include "platform/glib_ptr.h"

namespace tkv {

class ScreenWatch {
 public:
  // `on_change` runs on the main loop's thread, after a change has settled.
  explicit ScreenWatch(std::function<void()> on_change);
  ~ScreenWatch();
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

 private:
  void changed();
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  std::function<void()> on_change_;
  SignalConnection added_;
  SignalConnection removed_;
  SignalConnection monitors_;
  SignalConnection size_;
  GdkWindow* root_ = nullptr;  // X11 only: the root window whose property changes are filtered
  unsigned long workarea_atom_ = 0;
  SourceId settle_;
};

}  // namespace tkv
