// SPDX-License-Identifier: MIT
// The X11 presenter: the layer keeps the pixels that lie beneath its shapes
// from every frame GTK draws (before the shapes go on), and a step puts
// them back and paints the shapes over them, on the window itself.
//
// Every X request made here (cairo's, on the pixmap kept and on the
// window) is inside an X error trap: GTK ends the program on an X error it
// did not expect, and a window's resources can go away between two steps
// (once a RenderBadPicture). The keeping, at a GTK frame, waits for the
// server's answer; once it has met an error, every step is left to GTK.
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <cmath>

#include "host/alert_presenter.h"
#include "host/cairo_ptr.h"

namespace tkv {
namespace {

// The clip of `cr` as a region in its user space, each rectangle shrunk to
// the whole pixels it covers; nothing when the clip is not rectangles.
CairoRegionPtr clip_region(cairo_t* cr) {
  CairoRegionPtr region(cairo_region_create());
  const CairoRectangleListPtr clip(cairo_copy_clip_rectangle_list(cr));
  if (clip->status != CAIRO_STATUS_SUCCESS) return region;
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const auto& c = clip->rectangles[i];
    const int x0 = static_cast<int>(std::ceil(c.x));
    const int y0 = static_cast<int>(std::ceil(c.y));
    const int x1 = static_cast<int>(std::floor(c.x + c.width));
    const int y1 = static_cast<int>(std::floor(c.y + c.height));
    if (x1 <= x0 || y1 <= y0) continue;
    const cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(region.get(), &rect);
  }
  return region;
}

// X errors of the requests made while it lives are the caller's, not
// GTK's; `failed()` waits for the server's answer to them.
class XErrorTrap {
 public:
  explicit XErrorTrap(GdkDisplay* display) : display_(display) {
    gdk_x11_display_error_trap_push(display_);
  }
  ~XErrorTrap() {
    if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  bool failed() {
    popped_ = true;
    return gdk_x11_display_error_trap_pop(display_) != 0;
  }

 private:
  GdkDisplay* display_;
  bool popped_ = false;
};

class X11Presenter final : public AlertPresenter {
 public:
  explicit X11Presenter(GdkDisplay* display) : display_(display) {}
  ~X11Presenter() override { forget(); }
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  void framed(GtkWidget* widget, cairo_t* cr, const cairo_region_t* region) override;
  bool present(GtkWidget* widget, const cairo_region_t* region, const Paint& paint) override;
  void forget() override;

 private:
  bool fits(GtkWidget* widget) const;
  bool keep(GtkWidget* widget, cairo_t* cr, const cairo_region_t* region);
  bool draw(GtkWidget* widget, const cairo_region_t* region, const Paint& paint);

  GdkDisplay* display_;
  CairoSurfacePtr beneath_;  // the widget's size, the window's scale
  CairoRegionPtr kept_;      // where `beneath_` holds the last drawn pixels
  int width_ = 0;
  int height_ = 0;
  int scale_ = 0;
  bool broken_ = false;  // an X error met in keeping: every step is GTK's from then on
};

}  // namespace

bool X11Presenter::fits(GtkWidget* widget) const {
  return beneath_ && gtk_widget_get_allocated_width(widget) == width_ &&
         gtk_widget_get_allocated_height(widget) == height_ &&
         gtk_widget_get_scale_factor(widget) == scale_;
}

void X11Presenter::forget() {
  // The kept pixmap's picture and pixmap are freed with it.
  const XErrorTrap trap(display_);
  beneath_.reset();
  kept_.reset();
}

void X11Presenter::framed(GtkWidget* widget, cairo_t* cr, const cairo_region_t* region) {
  if (broken_) return;
  XErrorTrap trap(display_);
  if (!keep(widget, cr, region)) kept_.reset();
  if (trap.failed()) broken_ = true;
}

bool X11Presenter::keep(GtkWidget* widget, cairo_t* cr, const cairo_region_t* strips) {
  if (!fits(widget)) {
    beneath_.reset();
    kept_.reset();
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr) return false;
    width_ = gtk_widget_get_allocated_width(widget);
    height_ = gtk_widget_get_allocated_height(widget);
    scale_ = gtk_widget_get_scale_factor(widget);
    if (width_ <= 0 || height_ <= 0) return false;
    // Of the window's own kind (an X pixmap on X11), so that keeping and
    // putting back are copies within the X server.
    beneath_.reset(
        gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width_, height_));
    kept_.reset(cairo_region_create());
  }
  auto region = clip_region(cr);
  cairo_region_intersect(region.get(), strips);
  if (cairo_region_is_empty(region.get())) return true;
  const CairoPtr to(cairo_create(beneath_.get()));
  gdk_cairo_region(to.get(), region.get());
  cairo_clip(to.get());
  // The frame's surface seen through the draw's own transform: the widget's
  // coordinates on both sides.
  const CairoPatternPtr from(cairo_pattern_create_for_surface(cairo_get_group_target(cr)));
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_pattern_set_matrix(from.get(), &matrix);
  cairo_set_source(to.get(), from.get());
  cairo_set_operator(to.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(to.get());
  cairo_region_union(kept_.get(), region.get());
  return cairo_status(to.get()) == CAIRO_STATUS_SUCCESS;
}

bool X11Presenter::present(GtkWidget* widget, const cairo_region_t* region, const Paint& paint) {
  if (broken_) return false;
  // Not waited for: a round trip to the server at every step would cost
  // more than the step. An error met here is ignored, and found at the
  // next GTK frame's keeping, which waits.
  const XErrorTrap trap(display_);
  return draw(widget, region, paint);
}

bool X11Presenter::draw(GtkWidget* widget, const cairo_region_t* strips, const Paint& paint) {
  if (!fits(widget) || !kept_) return false;
  // Only what lies within the widget: a strip may reach past its edges.
  const CairoRegionPtr wanted(cairo_region_copy(strips));
  const cairo_rectangle_int_t bounds{0, 0, width_, height_};
  cairo_region_intersect_rectangle(wanted.get(), &bounds);
  const CairoRegionPtr missing(cairo_region_copy(wanted.get()));
  cairo_region_subtract(missing.get(), kept_.get());
  if (!cairo_region_is_empty(missing.get())) return false;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_is_viewable(window)) {
    return false;
  }
  int x = 0;
  int y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return false;
  // A surface for this step only: one kept across steps would outlive the
  // window's X resources when the window goes, and its picture be freed twice.
  const CairoSurfacePtr target(cairo_xlib_surface_create(
      GDK_WINDOW_XDISPLAY(window), gdk_x11_window_get_xid(window),
      gdk_x11_visual_get_xvisual(gdk_window_get_visual(window)),
      gdk_window_get_width(window) * scale_, gdk_window_get_height(window) * scale_));
  cairo_surface_set_device_scale(target.get(), scale_, scale_);
  const CairoPtr cr(cairo_create(target.get()));
  cairo_translate(cr.get(), x, y);
  gdk_cairo_region(cr.get(), wanted.get());
  cairo_clip(cr.get());
  cairo_set_source_surface(cr.get(), beneath_.get(), 0, 0);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  paint(cr.get());
  cairo_surface_flush(target.get());
  gdk_display_flush(gdk_window_get_display(window));
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<AlertPresenter> make_x11_presenter(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<X11Presenter>(display);
}

}  // namespace tkv
