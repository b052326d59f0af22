// SPDX-License-Identifier: MIT
// Puts a step of the alert on screen without a GTK frame.
//
// A GTK frame of a small window costs the host several times what a step
// of the alert needs (the frame clock's phases, the double buffer, the X
// requests around them), however little of it repaints. Four widgets in
// alert step 52 times a second; bench/frame-cost.js --presenters
// direct,gtk measured the host process at 0.9 to 1.2 % of a core with the
// steps drawn straight onto the window against 1.45 to 1.75 % through
// GTK, and the whole tree (with the web processes) at 3.0 to 3.5 % against
// 3.6 to 4.1 %: an eighth to a sixth of what the alert costs. GTK stays
// the default: a presenter that says no to a step (not an X11 window, a
// region not yet kept, another size or scale since, an X error met) leaves
// it to a GTK frame of the region.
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
