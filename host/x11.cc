// SPDX-License-Identifier: MIT
#include "host/x11.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

namespace tkv::x11 {
namespace {

// Wraps the GDK X11 calls the host needs, behind run-time checks that the display or window really
// is an X11 one, because those calls are valid on X11 objects alone. The free functions keep no
// state between calls. RootPropertyWatch does: its constructor installs a filter that holds its
// own address, GDK hands root window events to on_root_event, and the destructor takes the filter
// out again.
bool on_x11(GdkDisplay* display) {
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

std::uint32_t user_time(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  return on_x11(display) ? gdk_x11_display_get_user_time(display) : 0;
}

std::uint32_t server_time(GdkWindow* window) {
  return GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

std::vector<std::uint64_t> own_windows() {
  std::vector<std::uint64_t> ids;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(it->data));
    // A top-level that is not realized has no GdkWindow yet, and so no id to report.
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) ids.push_back(gdk_x11_window_get_xid(gdk));
  }
  g_list_free(toplevels);
  return ids;
}

void answer_launch(const std::string& startup_id, const std::function<void()>& action) {
  GdkDisplay* display = gdk_display_get_default();
  const bool answer = on_x11(display) && !startup_id.empty();
  // Must come before the action: GDK takes the click's time from the id's _TIME part.
  if (answer) gdk_x11_display_set_startup_notification_id(display, startup_id.c_str());
  action();
  if (answer) gdk_notify_startup_complete_with_id(startup_id.c_str());
}

RootPropertyWatch::RootPropertyWatch(const char* name, std::function<void()> on_change)
    : on_change_(std::move(on_change)) {
  GdkDisplay* display = gdk_display_get_default();
  if (!on_x11(display)) return;
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  atom_ = gdk_x11_get_xatom_by_name_for_display(display, name);
  // Setting events replaces the whole mask, so the bits already selected are kept.
  gdk_window_set_events(
      root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, on_root_event, this);
}

RootPropertyWatch::~RootPropertyWatch() {
  if (root_ != nullptr) gdk_window_remove_filter(root_, on_root_event, this);
}

GdkFilterReturn RootPropertyWatch::on_root_event(GdkXEvent* xevent, GdkEvent* /*event*/,
                                                 gpointer self) {
  const auto* me = static_cast<RootPropertyWatch*>(self);
  const auto* xe = static_cast<const XEvent*>(static_cast<void*>(xevent));
  if (xe->type == PropertyNotify && xe->xproperty.atom == me->atom_) me->on_change_();
  // Watching must not swallow the event, which GDK and other filters may need.
  return GDK_FILTER_CONTINUE;
}

}  // namespace tkv::x11
