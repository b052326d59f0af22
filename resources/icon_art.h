// SPDX-License-Identifier: MIT
// The Tickvane mark: a dark navy rounded square with one green candle body
// and a light grey wick.
#pragma once

#include <cairo.h>

namespace tkv {

// Paints the mark into the square (0, 0, size, size) of `cr`.
void paint_icon(cairo_t* cr, double size);

}  // namespace tkv
