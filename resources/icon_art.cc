// SPDX-License-Identifier: MIT
#include "icon_art.h"

#include <cmath>

namespace tkv {
namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void paint_icon(cairo_t* cr, double size) {
  // Drawn on a 16-unit grid with whole-unit edges so the 16-pixel image
  // stays crisp.
  cairo_save(cr);
  cairo_scale(cr, size / 16.0, size / 16.0);
  rounded_rect(cr, 0, 0, 16, 16, 3.5);
  cairo_set_source_rgb(cr, 0x1b / 255.0, 0x1f / 255.0, 0x3a / 255.0);
  cairo_fill(cr);
  // Wick: a light grey vertical line through the body.
  cairo_set_source_rgb(cr, 0xcf / 255.0, 0xd3 / 255.0, 0xe5 / 255.0);
  cairo_rectangle(cr, 7, 2, 2, 12);
  cairo_fill(cr);
  // Body: one green candle.
  rounded_rect(cr, 5, 4, 6, 8, 1);
  cairo_set_source_rgb(cr, 0x4f / 255.0, 0xaa / 255.0, 0x82 / 255.0);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace tkv
