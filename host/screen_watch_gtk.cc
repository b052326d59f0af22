// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

#include "host/screen_watch.h"

namespace tkv {

namespace {

// A monitor unplugged or a mode set sends several signals in a row.
constexpr guint kSettleMs = 100;

}  // namespace

// Without a default display nothing is connected and on_change never runs.
ScreenWatch::ScreenWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  // The display's signals pass the monitor before the user data, the screen's pass none, so each
  // kind needs a relay of its own signature.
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
  if (GDK_IS_X11_DISPLAY(display)) {
    root_ = gdk_screen_get_root_window(screen);
    workarea_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    // Setting events replaces the whole mask, so the bit is added to what GDK already selected;
    // without it the X server sends no PropertyNotify here.
    gdk_window_set_events(
        root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, on_root_event, this);
  }
}

ScreenWatch::~ScreenWatch() {
  // The filter holds a bare pointer to this object and is found again by the same function and
  // data.
  if (root_ != nullptr) gdk_window_remove_filter(root_, on_root_event, this);
}

GdkFilterReturn ScreenWatch::on_root_event(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer self) {
  auto* me = static_cast<ScreenWatch*>(self);
  const auto* xe = static_cast<const XEvent*>(static_cast<void*>(xevent));
  if (xe->type == PropertyNotify && xe->xproperty.atom == me->workarea_atom_) me->changed();
  // The event is only observed; GDK goes on handling it.
  return GDK_FILTER_CONTINUE;
}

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
