// SPDX-License-Identifier: MIT
// Border steps drawn straight onto the window, outside GTK's frame.
//
// A GTK frame of a small window costs the host about 0.6 ms of CPU however
// little it repaints (the frame clock's phases, the double buffer, the
// X requests around them); a border step needs only its strips. So the
// layer keeps the pixels that lie beneath the strips from every frame GTK
// draws (before the border goes on), and a step puts them back and draws
// the border over them, on the window itself. Where that cannot be done (not
// an X11 window, a strip not yet kept, another size or scale since) the
// step goes through GTK as before.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "host/cairo_ptr.h"

namespace tkv {

class DirectSteps {
 public:
  // Keeps what `cr`, in a draw of `widget`, holds within `strips` (widget
  // coordinates), as it is before the border is drawn over it.
  void keep(GtkWidget* widget, cairo_t* cr, const cairo_region_t* strips);

  // Puts back the kept pixels of `strips` on the window and calls `paint`
  // over them (widget coordinates, clipped to the strips). False, having
  // drawn nothing, when that cannot be done.
  bool draw(GtkWidget* widget, const cairo_region_t* strips,
            const std::function<void(cairo_t*)>& paint);

  // Forgets what was kept (another pulse, a window shown again).
  void forget();

 private:
  bool fits(GtkWidget* widget) const;

  CairoSurfacePtr beneath_;  // the widget's size, the window's scale
  CairoRegionPtr kept_;      // where `beneath_` holds the last drawn pixels
  int width_ = 0;
  int height_ = 0;
  int scale_ = 0;
};

}  // namespace tkv
