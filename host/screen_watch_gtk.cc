// SPDX-License-Identifier: MIT
#include <utility>

#include "host/screen_watch.h"

namespace tkv {

namespace {

// A monitor unplugged or a mode set sends several signals in a row.
constexpr guint kSettleMs = 100;

}  // namespace

ScreenWatch::ScreenWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  const auto relay = G_CALLBACK(
      +[](gpointer, gpointer, gpointer self) { static_cast<ScreenWatch*>(self)->changed(); });
  added_ = SignalConnection(display, g_signal_connect(display, "monitor-added", relay, this));
  removed_ = SignalConnection(display, g_signal_connect(display, "monitor-removed", relay, this));
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const auto relay_screen =
      G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<ScreenWatch*>(self)->changed(); });
  monitors_ =
      SignalConnection(screen, g_signal_connect(screen, "monitors-changed", relay_screen, this));
  size_ = SignalConnection(screen, g_signal_connect(screen, "size-changed", relay_screen, this));
  // A panel that came, went or moved changes the window manager's
  // _NET_WORKAREA alone.
  workarea_ = std::make_unique<x11::RootPropertyWatch>("_NET_WORKAREA", [this] { changed(); });
}

ScreenWatch::~ScreenWatch() = default;

void ScreenWatch::changed() {
  // A running wait is not restarted: changes at 0, 30 and 90 ms give one call at about 100 ms, and
  // one at 120 ms starts another wait.
  if (settle_) return;
  settle_ = SourceId(g_timeout_add(
      kSettleMs,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<ScreenWatch*>(self);
        // Given up before the callback, as returning G_SOURCE_REMOVE ends the source itself.
        me->settle_.release();
        me->on_change_();
        return G_SOURCE_REMOVE;
      },
      this));
}

}  // namespace tkv
