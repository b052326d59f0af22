// SPDX-License-Identifier: MIT
// When the desktop's monitors or their work areas change: a monitor added
// or removed, the screen's size or layout changed (RandR), or, on X11, the
// window manager's _NET_WORKAREA (a panel that came, went or moved). A burst
// of such changes, as a monitor unplugged gives, is told once.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>

#include "host/x11.h"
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

  std::function<void()> on_change_;
  SignalConnection added_;
  SignalConnection removed_;
  SignalConnection monitors_;
  SignalConnection size_;
  SourceId settle_;
  std::unique_ptr<x11::RootPropertyWatch> workarea_;
};

}  // namespace tkv
