// SPDX-License-Identifier: MIT
// Puts a step of the alert on screen without a GTK frame.
//
// A GTK frame of a small window costs the host about 0.6 ms of CPU however
// little it repaints (the frame clock's phases, the double buffer, the
// X requests around them); a step of the alert needs only its region
// (bench/frame-cost.js: four widgets in alert, 52 steps a second, take
// 0.9 to 1.1 % of a core in the host drawn so against 1.7 to 1.8 % through
// GTK). GTK stays the default: a presenter that says no to a step (not
// an X11 window, a region not yet kept, another size or scale since, an X
// error) leaves it to a GTK frame of the region.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace tkv {

class AlertPresenter {
 public:
  using Paint = std::function<void(cairo_t*)>;
  virtual ~AlertPresenter() = default;

  // A GTK draw of `widget` is about to paint the shapes: `cr` holds, within
  // `region` (widget coordinates), what lies beneath them.
  virtual void framed(GtkWidget* widget, cairo_t* cr, const cairo_region_t* region) = 0;

  // Puts back what lay beneath `region` and calls `paint` over it (widget
  // coordinates, clipped to the region), on the window itself: false when
  // it cannot, and then the region is GTK's to draw.
  virtual bool present(GtkWidget* widget, const cairo_region_t* region, const Paint& paint) = 0;

  // What was kept no longer lies beneath the shapes (they moved, the window
  // showed again).
  virtual void forget() = 0;

 protected:
  AlertPresenter() = default;
  AlertPresenter(const AlertPresenter&) = default;
  AlertPresenter& operator=(const AlertPresenter&) = default;
};

// The presenter that draws straight onto an X11 window (pulse_direct_x11.cc),
// every X request of it inside an X error trap; nothing where `display` is
// not X11.
std::unique_ptr<AlertPresenter> make_x11_presenter(GdkDisplay* display);

}  // namespace tkv
