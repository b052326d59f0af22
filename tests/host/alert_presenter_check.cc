// SPDX-License-Identifier: MIT
// The X11 presenter of the alert's steps on a real X server: a step is drawn
// straight onto a mapped window, and a step onto a window whose X resources
// went away (here destroyed by another client behind GTK's back) ends in an
// X error that is the presenter's alone: the program goes on, and once GTK
// has read that the window went, the presenter says no. GTK ends the
// program on an X error nobody trapped.
//
// Prints what it saw, one line each, and exits 0 when the program survived
// (alert_presenter.display.test.js reads it).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "host/alert_presenter.h"
#include "host/cairo_ptr.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

struct XDisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    std::puts("no X11 display");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), area);
  bool mapped = false;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                     return FALSE;
                   }),
                   &mapped);
  gtk_widget_show_all(window);
  while (!mapped) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  const auto presenter = tkv::make_x11_presenter(display);
  if (!presenter) {
    std::puts("no presenter");
    return 2;
  }
  // What lies beneath the region, as a GTK frame would hand it over.
  const cairo_rectangle_int_t strip{0, 0, 50, 20};
  const tkv::CairoRegionPtr region(cairo_region_create_rectangle(&strip));
  const tkv::CairoSurfacePtr frame(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(area),
                                 gtk_widget_get_allocated_height(area)));
  const tkv::CairoPtr cr(cairo_create(frame.get()));
  presenter->framed(area, cr.get(), region.get());
  const auto paint = [](cairo_t* c) {
    cairo_set_source_rgba(c, 1, 0.7, 0.2, 0.8);
    cairo_paint(c);
  };
  std::printf("drawn on the window: %s\n",
              presenter->present(area, region.get(), paint) ? "yes" : "no");

  // Another client destroys the window behind GTK's back.
  const std::unique_ptr<Display, XDisplayClose> other(XOpenDisplay(nullptr));
  XDestroyWindow(other.get(), gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  XSync(other.get(), False);

  // The step meets an X error (the window's picture is gone); the program
  // goes on.
  presenter->present(area, region.get(), paint);
  gdk_display_sync(display);
  std::puts("survived a step onto the destroyed window");
  // A GTK frame's keeping after it, and a step once GTK has read that the
  // window went: refused.
  presenter->framed(area, cr.get(), region.get());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::printf("drawn once GTK knows: %s\n",
              presenter->present(area, region.get(), paint) ? "yes" : "no");
  std::puts("survived");
  std::fflush(stdout);
  return 0;
}
