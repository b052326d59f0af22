// SPDX-License-Identifier: MIT
// The alert drawn by the host: a drawing area laid over the web view (in a
// GtkOverlay, passing input through) that paints the page's alert shapes
// (core/alert_shapes.h: the look's border, the ground over the count) each
// at the opacity its track holds now. A step repaints only the region its
// shape lies in (the four strips of a border, the box of a ground), through
// a presenter when one takes it (alert_presenter.h), else in a GTK frame;
// the web view draws nothing for either.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "core/alert_shapes.h"
#include "host/alert_presenter.h"
#include "host/cairo_ptr.h"
#include "platform/glib_ptr.h"

namespace tkv {

class PulseLayer {
 public:
  PulseLayer();
  ~PulseLayer();
  PulseLayer(const PulseLayer&) = delete;
  PulseLayer& operator=(const PulseLayer&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(area_.get()); }

  // Starts, moves or (with none) stops the shapes. A shape the same as one
  // drawn now, running, keeps its clock.
  void set(std::vector<AlertShape> shapes);
  // Whether there is anything to draw (the layer shows only then).
  bool active() const { return !shapes_.empty(); }
  // Whether the window shows (mapped and not minimized): no steps are
  // scheduled while it does not.
  void set_shown(bool shown);

  // Frames this layer has drawn for its own steps (those of them drawn by
  // the presenter, without a GTK frame), and whether a draw of the web
  // view with the given clip served only this layer's regions (frame
  // counting).
  unsigned drawn() const { return drawn_; }
  unsigned drawn_directly() const { return direct_drawn_; }
  bool only_strips(cairo_t* cr) const;

 private:
  struct Drawn {
    AlertShape shape;
    gint64 started_us = 0;  // monotonic time of elapsed 0
    double opacity = -1;    // last drawn; -1: nothing drawn
    SourceId timer;         // the next step's, on this shape
    PulseLayer* layer = nullptr;
    std::size_t index = 0;
  };

  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  // Draws the change of shape `i` due now and waits for the next.
  void step(std::size_t i);
  void wait(std::size_t i, double wait_ms);
  // Has the presenter draw `paint` over `region` (true), or GTK.
  bool show(const cairo_region_t* region, const AlertPresenter::Paint& paint);
  CairoRegionPtr region_of(const AlertShape& shape) const;
  // Where the layer draws: every shape's region, in whole logical pixels of
  // the widget.
  CairoRegionPtr region() const;
  void queue(const cairo_region_t* region);
  double elapsed_ms(const Drawn& d) const;

  GObjectPtr<GtkWidget> area_;
  SignalConnection draw_conn_;
  std::vector<std::unique_ptr<Drawn>> shapes_;
  bool shown_ = true;
  unsigned drawn_ = 0;
  unsigned direct_drawn_ = 0;
  bool stepped_ = false;  // invalidated since the last draw
  std::unique_ptr<AlertPresenter> presenter_;
};

}  // namespace tkv
