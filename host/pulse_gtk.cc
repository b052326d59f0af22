// SPDX-License-Identifier: MIT
#include "host/pulse_gtk.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <variant>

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

// The strips the border lies in, in whole logical pixels of a widget at
// scale `s`, with a pixel to spare for antialiasing.
CairoRegionPtr strips(const BorderShape& p, double s) {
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
  const auto& b = p.box;
  const cairo_rectangle_int_t rects[] = {
      logical(b.x, b.y, b.width, top),
      logical(b.x, b.y + b.height - bottom, b.width, bottom),
      logical(b.x, b.y, left, b.height),
      logical(b.x + b.width - right, b.y, right, b.height),
  };
  return CairoRegionPtr(cairo_region_create_rectangles(rects, 4));
}

// The ground's box in whole logical pixels of a widget at scale `s`.
CairoRegionPtr strips(const GroundBox& g, double s) {
  const auto& b = g.box;
  const int x0 = static_cast<int>(std::floor(b.x / s));
  const int y0 = static_cast<int>(std::floor(b.y / s));
  const int x1 = static_cast<int>(std::ceil((b.x + b.width) / s));
  const int y1 = static_cast<int>(std::ceil((b.y + b.height) / s));
  const cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
  return CairoRegionPtr(cairo_region_create_rectangle(&rect));
}

// Whether two shapes cover the same pixels.
bool same_place(const AlertShape& a, const AlertShape& b) {
  const auto* ba = std::get_if<BorderShape>(&a.shape);
  const auto* bb = std::get_if<BorderShape>(&b.shape);
  if (ba && bb) return ba->box == bb->box && ba->radii == bb->radii && ba->border == bb->border;
  const auto* ga = std::get_if<GroundBox>(&a.shape);
  const auto* gb = std::get_if<GroundBox>(&b.shape);
  return ga && gb && ga->box == gb->box;
}

// The border in its colour at `opacity`; `cr` in logical pixels of a widget
// at scale `s`.
void paint(cairo_t* cr, const BorderShape& p, double opacity, double s) {
  if (opacity <= 0) return;
  std::array<double, 4> inner{};
  for (std::size_t i = 0; i < 4; ++i) inner.at(i) = std::max(0.0, p.radii.at(i) - p.border);
  const auto& b = p.box;
  cairo_save(cr);
  cairo_scale(cr, 1 / s, 1 / s);
  rounded_rect(cr, b.x, b.y, b.width, b.height, p.radii);
  rounded_rect(cr, b.x + p.border, b.y + p.border, b.width - 2 * p.border, b.height - 2 * p.border,
               inner);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, p.colour[0] / 255.0, p.colour[1] / 255.0, p.colour[2] / 255.0, opacity);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The ground over its box at `opacity`; `cr` in logical pixels of a widget
// at scale `s`.
void paint(cairo_t* cr, const GroundBox& g, double opacity, double s) {
  if (opacity <= 0) return;
  const auto& b = g.box;
  cairo_save(cr);
  cairo_scale(cr, 1 / s, 1 / s);
  cairo_rectangle(cr, b.x, b.y, b.width, b.height);
  cairo_clip(cr);
  const CairoPatternPtr ground(
      cairo_pattern_create_linear(g.line[0], g.line[1], g.line[2], g.line[3]));
  for (const auto& stop : g.stops) {
    cairo_pattern_add_color_stop_rgb(ground.get(), stop.offset, stop.colour[0] / 255.0,
                                     stop.colour[1] / 255.0, stop.colour[2] / 255.0);
  }
  // Before the first stop and past the last, their colours hold (as CSS).
  cairo_pattern_set_extend(ground.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(cr, ground.get());
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

void paint(cairo_t* cr, const AlertShape& a, double opacity, double s) {
  std::visit([&](const auto& shape) { paint(cr, shape, opacity, s); }, a.shape);
}

// The length of each span of a track whose spans are all as long (a stepped
// pulse), or 0.
double even_span_ms(const OpacityTrack& t) {
  if (t.spans.size() < 2) return 0;
  const double each = t.spans[1].offset;
  for (std::size_t i = 1; i < t.spans.size(); ++i) {
    const double end = i + 1 < t.spans.size() ? t.spans[i + 1].offset : 1;
    if (std::abs(end - t.spans[i].offset - each) > 1e-9) return 0;
  }
  return each * t.period_ms;
}

}  // namespace

PulseLayer::PulseLayer()
    : area_(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()))),
      // GTK draws every step where no other presenter is chosen (a test's
      // or a measurement's choice) or can be had.
      presenter_(g_strcmp0(g_getenv("TKV_ALERT_PRESENTER"), "gtk") == 0
                     ? nullptr
                     : make_x11_presenter(gdk_display_get_default())) {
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
  shapes_.clear();
  draw_conn_.reset();
}

double PulseLayer::elapsed_ms(const Drawn& d) const {
  if (d.shape.frozen) return d.shape.elapsed_ms;
  return static_cast<double>(g_get_monotonic_time() - d.started_us) / 1000.0;
}

CairoRegionPtr PulseLayer::region_of(const AlertShape& shape) const {
  const int s = scale_of(widget());
  return std::visit([s](const auto& v) { return strips(v, s); }, shape.shape);
}

CairoRegionPtr PulseLayer::region() const {
  CairoRegionPtr all(cairo_region_create());
  for (const auto& d : shapes_) cairo_region_union(all.get(), region_of(d->shape).get());
  return all;
}

void PulseLayer::set(std::vector<AlertShape> shapes) {
  std::vector<std::unique_ptr<Drawn>> next;
  bool moved = shapes.size() != shapes_.size();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    auto d = std::make_unique<Drawn>();
    d->shape = std::move(shapes[i]);
    const Drawn* was = i < shapes_.size() ? shapes_[i].get() : nullptr;
    if (was == nullptr || !same_place(was->shape, d->shape)) moved = true;
    const auto& a = d->shape;
    if (was != nullptr && !a.frozen && !was->shape.frozen && a.shape == was->shape.shape &&
        a.track == was->shape.track) {
      // The same shape running on: its clock and what it drew stand.
      d->started_us = was->started_us;
      d->opacity = was->opacity;
    } else {
      const double start = static_cast<double>(g_get_monotonic_time()) - a.elapsed_ms * 1000.0;
      // The steps of an even track fall on one grid for every window of the
      // process (a shift of under half a step), so that the windows pulsing
      // together repaint together and the X server and the compositor take
      // them as one.
      const double grid_us = even_span_ms(a.track) * 1000.0;
      d->started_us = static_cast<gint64>(grid_us > 0 ? std::round(start / grid_us) * grid_us
                                                      : std::round(start));
    }
    next.push_back(std::move(d));
  }
  // Moved, resized or stopped: the old regions are repainted by GTK and what
  // lay beneath them is no longer what lies beneath the new ones. Held at
  // another point or recoloured, the regions and what is kept stay.
  if (moved) {
    for (const auto& d : shapes_) queue(region_of(d->shape).get());
    if (presenter_) presenter_->forget();
    for (auto& d : next) d->opacity = -1;
  }
  shapes_ = std::move(next);
  for (std::size_t i = 0; i < shapes_.size(); ++i) step(i);
}

void PulseLayer::set_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  for (auto& d : shapes_) d->timer.reset();
  if (presenter_) presenter_->forget();
  if (!shown_) return;
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    shapes_[i]->opacity = -1;
    step(i);
  }
}

void PulseLayer::wait(std::size_t i, double wait_ms) {
  Drawn& d = *shapes_[i];
  d.layer = this;
  d.index = i;
  // Just past the change: a timeout never fires early, but the change must
  // not be missed by a rounding of the wait.
  const auto ms = static_cast<guint>(std::ceil(wait_ms)) + 1;
  d.timer = SourceId(g_timeout_add(
      ms,
      [](gpointer data) -> gboolean {
        auto* due = static_cast<Drawn*>(data);
        due->timer.release();
        due->layer->step(due->index);
        return G_SOURCE_REMOVE;
      },
      &d));
}

bool PulseLayer::show(const cairo_region_t* region, const AlertPresenter::Paint& paint) {
  if (!presenter_ || !presenter_->present(widget(), region, paint)) {
    queue(region);
    return false;
  }
  ++drawn_;
  ++direct_drawn_;
  return true;
}

void PulseLayer::step(std::size_t i) {
  if (!shown_ || i >= shapes_.size()) return;
  Drawn& d = *shapes_[i];
  const double elapsed = elapsed_ms(d);
  const double opacity = opacity_at(d.shape.track, elapsed);
  if (opacity != d.opacity) {
    const int s = scale_of(widget());
    const auto region = region_of(d.shape);
    // The shapes beneath and above this one in the region, as a frame
    // draws them.
    const bool presented = show(region.get(), [&](cairo_t* cr) {
      for (std::size_t j = 0; j < shapes_.size(); ++j) {
        const Drawn& o = *shapes_[j];
        paint(cr, o.shape, j == i ? opacity : std::max(0.0, o.opacity), s);
      }
    });
    if (presented) d.opacity = opacity;
  }
  if (!d.shape.frozen) wait(i, next_change(d.shape.track, elapsed));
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
  // What lies beneath the shapes now, for the steps the presenter draws.
  if (me->presenter_) me->presenter_->framed(widget, cr, me->region().get());
  const int s = scale_of(widget);
  for (auto& d : me->shapes_) {
    d->opacity = opacity_at(d->shape.track, me->elapsed_ms(*d));
    paint(cr, d->shape, d->opacity, s);
  }
  return FALSE;
}

}  // namespace tkv
