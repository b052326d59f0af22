// SPDX-License-Identifier: MIT
// Owners for cairo handles used by the host's own drawing.
#pragma once

#include <cairo.h>

#include <memory>

namespace tkv {

// Gives the unique_ptr aliases below one shared deleter, whose overloads pick the matching cairo
// call by pointer type. Each owner gives up one reference, or frees the rectangle list, so wrap a
// borrowed handle only after taking a reference to it.
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
  void operator()(cairo_rectangle_list_t* l) const { cairo_rectangle_list_destroy(l); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoDestroy>;
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoDestroy>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoDestroy>;
using CairoRectangleListPtr = std::unique_ptr<cairo_rectangle_list_t, CairoDestroy>;

}  // namespace tkv
