// SPDX-License-Identifier: MIT
#include "host/pulse_gtk.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "host/cairo_ptr.h"

namespace tkv {
namespace {

// A rounded rectangle with its own radius at each corner (top-left,
// top-right, bottom-right, bottom-left), clockwise.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h,
                  const std::array<double, 4>& r) {
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r[1], y + r[1], r[1], -kPi / 2, 0);
  cairo_arc(cr, x + w - r[2], y + h - r[2], r[2], 0, kPi / 2);
  cairo_arc(cr, x + r[3], y + h - r[3], r[3], kPi / 2, kPi);
  cairo_arc(cr, x + r[0], y + r[0], r[0], kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

int scale_of(GtkWidget* widget) {
  return std::max(1, gtk_widget_get_scale_factor(widget));
}

// The strips the border of `p` lies in, in whole logical pixels of a
// widget at scale `s`, with a pixel to spare for antialiasing.
CairoRegionPtr strips(const BorderPulse& p, double s) {
  const auto& r = p.radii;
  const double top = std::max({p.border, r[0], r[1]});
  const double right = std::max({p.border, r[1], r[2]});
  const double bottom = std::max({p.border, r[2], r[3]});
  const double left = std::max({p.border, r[3], r[0]});
  // Device rectangles, each grown to whole logical pixels.
  const auto logical = [s](double x, double y, double w, double h) {
    const int x0 = static_cast<int>(std::floor(x / s)) - 1;
    const int y0 = static_cast<int>(std::floor(y / s)) - 1;
    const int x1 = static_cast<int>(std::ceil((x + w) / s)) + 1;
    const int y1 = static_cast<int>(std::ceil((y + h) / s)) + 1;
    return cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0};
  };
  const cairo_rectangle_int_t rects[] = {
      logical(p.x, p.y, p.width, top),
      logical(p.x, p.y + p.height - bottom, p.width, bottom),
      logical(p.x, p.y, left, p.height),
      logical(p.x + p.width - right, p.y, right, p.height),
  };
  return CairoRegionPtr(cairo_region_create_rectangles(rects, 4));
}

// The blink's box in whole logical pixels of a widget at scale `s`.
CairoRegionPtr box(const CountBlink& b, double s) {
  const int x0 = static_cast<int>(std::floor(b.x / s));
  const int y0 = static_cast<int>(std::floor(b.y / s));
  const int x1 = static_cast<int>(std::ceil((b.x + b.width) / s));
  const int y1 = static_cast<int>(std::ceil((b.y + b.height) / s));
  const cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
  return CairoRegionPtr(cairo_region_create_rectangle(&rect));
}

bool same_place(const CountBlink& a, const CountBlink& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.line == b.line && a.stops == b.stops;
}

bool same_place(const BorderPulse& a, const BorderPulse& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.radii == b.radii && a.border == b.border;
}

// The steady border, then the copy over it at `opacity`, as the page layers
// them; `cr` in logical pixels of a widget at scale `s`.
void paint_border(cairo_t* cr, const BorderPulse& p, double opacity, double s) {
  std::array<double, 4> inner{};
  for (std::size_t i = 0; i < 4; ++i) inner.at(i) = std::max(0.0, p.radii.at(i) - p.border);
  cairo_save(cr);
  cairo_scale(cr, 1 / s, 1 / s);
  rounded_rect(cr, p.x, p.y, p.width, p.height, p.radii);
  rounded_rect(cr, p.x + p.border, p.y + p.border, p.width - 2 * p.border, p.height - 2 * p.border,
               inner);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  const double r = p.colour[0] / 255.0;
  const double g = p.colour[1] / 255.0;
  const double b = p.colour[2] / 255.0;
  if (p.one_stroke) {
    cairo_set_source_rgba(cr, r, g, b, p.low + (1 - p.low) * opacity);
    cairo_fill_preserve(cr);
  } else if (p.low > 0) {
    cairo_set_source_rgba(cr, r, g, b, p.low);
    cairo_fill_preserve(cr);
  }
  if (!p.one_stroke && opacity > 0) {
    cairo_set_source_rgba(cr, r, g, b, opacity);
    cairo_fill_preserve(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

// The ground over the count's box at 1 - `opacity`, as the count would let
// it through at that opacity; `cr` in logical pixels of a widget at scale
// `s`. Nothing at full opacity.
void paint_dim(cairo_t* cr, const CountBlink& b, double opacity, double s) {
  if (opacity >= 1) return;
  cairo_save(cr);
  cairo_scale(cr, 1 / s, 1 / s);
  cairo_rectangle(cr, b.x, b.y, b.width, b.height);
  cairo_clip(cr);
  const CairoPatternPtr ground(
      cairo_pattern_create_linear(b.line[0], b.line[1], b.line[2], b.line[3]));
  for (const auto& stop : b.stops) {
    cairo_pattern_add_color_stop_rgb(ground.get(), stop.offset, stop.colour[0] / 255.0,
                                     stop.colour[1] / 255.0, stop.colour[2] / 255.0);
  }
  // Before the first stop and past the last, their colours hold (as CSS).
  cairo_pattern_set_extend(ground.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(cr, ground.get());
  cairo_paint_with_alpha(cr, 1 - opacity);
  cairo_restore(cr);
}

}  // namespace

PulseLayer::PulseLayer() : area_(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()))) {
  draw_conn_ = SignalConnection(area_.get(),
                                g_signal_connect(area_.get(), "draw", G_CALLBACK(on_draw), this));
  gtk_widget_set_halign(area_.get(), GTK_ALIGN_FILL);
  gtk_widget_set_valign(area_.get(), GTK_ALIGN_FILL);
  gtk_widget_set_can_focus(area_.get(), FALSE);
  // No window of its own: a window would take the pointer's events from
  // the page beneath (the overlay lets its own child window pass them).
  gtk_widget_set_has_window(area_.get(), FALSE);
}

PulseLayer::~PulseLayer() {
  timer_.reset();
  blink_timer_.reset();
  draw_conn_.reset();
}

double PulseLayer::elapsed_ms() const {
  if (!pulse_) return 0;
  if (pulse_->frozen) return pulse_->elapsed_ms;
  return static_cast<double>(g_get_monotonic_time() - started_us_) / 1000.0;
}

double PulseLayer::blink_elapsed_ms() const {
  if (!blink_) return 0;
  if (blink_->frozen) return blink_->elapsed_ms;
  return static_cast<double>(g_get_monotonic_time() - blink_started_us_) / 1000.0;
}

CairoRegionPtr PulseLayer::region() const {
  const int s = scale_of(widget());
  CairoRegionPtr all(cairo_region_create());
  if (pulse_) cairo_region_union(all.get(), strips(*pulse_, s).get());
  if (blink_) cairo_region_union(all.get(), box(*blink_, s).get());
  return all;
}

void PulseLayer::set(std::optional<BorderPulse> pulse) {
  if (pulse == pulse_) return;
  // Moved, resized or stopped: the old strips are repainted by GTK and what
  // lay beneath them is no longer what lies beneath the new ones. Held at
  // another phase or recoloured, the strips and what is kept stay.
  if (!pulse_ || !pulse || !same_place(*pulse_, *pulse)) {
    if (pulse_) queue(strips(*pulse_, scale_of(widget())).get());
    direct_.forget();
  }
  timer_.reset();
  pulse_ = pulse;
  opacity_ = -1;
  if (!pulse_) return;
  // Steps fall on one grid for every window of the process (a shift of
  // under half a step), so that the windows pulsing together repaint
  // together and the X server and the compositor take them as one.
  const double step_us = pulse_->period_ms * 1000.0 / (2.0 * pulse_->steps);
  const double start = static_cast<double>(g_get_monotonic_time()) - pulse_->elapsed_ms * 1000.0;
  started_us_ = static_cast<gint64>(std::round(start / step_us) * step_us);
  step();
}

void PulseLayer::set_blink(std::optional<CountBlink> blink) {
  if (blink == blink_) return;
  if (!blink_ || !blink || !same_place(*blink_, *blink)) {
    if (blink_) queue(box(*blink_, scale_of(widget())).get());
    direct_.forget();
  }
  blink_timer_.reset();
  blink_ = std::move(blink);
  blink_opacity_ = -1;
  if (!blink_) return;
  blink_started_us_ =
      g_get_monotonic_time() - static_cast<gint64>(std::llround(blink_->elapsed_ms * 1000.0));
  blink_step();
}

void PulseLayer::set_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  timer_.reset();
  blink_timer_.reset();
  direct_.forget();
  if (!shown_) return;
  if (pulse_) {
    opacity_ = -1;
    step();
  }
  if (blink_) {
    blink_opacity_ = -1;
    blink_step();
  }
}

template <SourceId PulseLayer::*Timer, void (PulseLayer::*Step)()>
void PulseLayer::after(double wait_ms) {
  // Just past the change: a timeout never fires early, but the change must
  // not be missed by a rounding of the wait.
  const auto wait = static_cast<guint>(std::ceil(wait_ms)) + 1;
  this->*Timer = SourceId(g_timeout_add(
      wait,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<PulseLayer*>(self);
        (me->*Timer).release();
        (me->*Step)();
        return G_SOURCE_REMOVE;
      },
      this));
}

bool PulseLayer::show(const cairo_region_t* region, const std::function<void(cairo_t*)>& paint) {
  if (!direct_.draw(widget(), region, paint)) {
    queue(region);
    return false;
  }
  ++drawn_;
  ++direct_drawn_;
  return true;
}

void PulseLayer::step() {
  if (!pulse_ || !shown_) return;
  const double elapsed = elapsed_ms();
  const double opacity = pulse_opacity(*pulse_, elapsed);
  if (opacity != opacity_) {
    const int s = scale_of(widget());
    const auto region = strips(*pulse_, s);
    if (show(region.get(), [&](cairo_t* cr) { paint_border(cr, *pulse_, opacity, s); })) {
      opacity_ = opacity;
    }
  }
  if (!pulse_->frozen)
    after<&PulseLayer::timer_, &PulseLayer::step>(pulse_next_step_ms(*pulse_, elapsed));
}

void PulseLayer::blink_step() {
  if (!blink_ || !shown_) return;
  const double elapsed = blink_elapsed_ms();
  const double opacity = blink_opacity(*blink_, elapsed);
  if (opacity != blink_opacity_) {
    const int s = scale_of(widget());
    const auto region = box(*blink_, s);
    if (show(region.get(), [&](cairo_t* cr) { paint_dim(cr, *blink_, opacity, s); })) {
      blink_opacity_ = opacity;
    }
  }
  if (!blink_->frozen) {
    after<&PulseLayer::blink_timer_, &PulseLayer::blink_step>(
        blink_next_change_ms(*blink_, elapsed));
  }
}

void PulseLayer::queue(const cairo_region_t* region) {
  gtk_widget_queue_draw_region(widget(), region);
  stepped_ = true;
}

bool PulseLayer::only_strips(cairo_t* cr) const {
  if (!active() || !shown_) return false;
  const auto region = this->region();
  const CairoRectangleListPtr clip(cairo_copy_clip_rectangle_list(cr));
  if (clip->status != CAIRO_STATUS_SUCCESS) return false;
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const auto& c = clip->rectangles[i];
    const cairo_rectangle_int_t rect{static_cast<int>(std::floor(c.x)),
                                     static_cast<int>(std::floor(c.y)),
                                     static_cast<int>(std::ceil(c.x + c.width) - std::floor(c.x)),
                                     static_cast<int>(std::ceil(c.y + c.height) - std::floor(c.y))};
    if (cairo_region_contains_rectangle(region.get(), &rect) != CAIRO_REGION_OVERLAP_IN) {
      return false;
    }
  }
  return true;
}

gboolean PulseLayer::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* me = static_cast<PulseLayer*>(self);
  if (!me->active() || !me->shown_) return FALSE;
  // A draw for the page's own frame beneath is the page's, not a step.
  if (me->stepped_) ++me->drawn_;
  me->stepped_ = false;
  // What lies beneath the strips and the box now, for the steps drawn
  // without GTK.
  me->direct_.keep(widget, cr, me->region().get());
  const int s = scale_of(widget);
  if (me->pulse_) {
    me->opacity_ = pulse_opacity(*me->pulse_, me->elapsed_ms());
    paint_border(cr, *me->pulse_, me->opacity_, s);
  }
  if (me->blink_) {
    me->blink_opacity_ = blink_opacity(*me->blink_, me->blink_elapsed_ms());
    paint_dim(cr, *me->blink_, me->blink_opacity_, s);
  }
  return FALSE;
}

}  // namespace tkv
