// SPDX-License-Identifier: MIT
// The border pulse drawn by the host: a drawing area laid over the web view
// (in a GtkOverlay, passing input through) that strokes the full-colour copy
// of the page's border at the pulse's opacity. A step repaints only the four
// strips the border lies in, on X11 without a GTK frame (pulse_direct.h);
// the web view draws nothing for it.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "core/border_pulse.h"
#include "host/pulse_direct.h"
#include "platform/glib_ptr.h"

namespace tkv {

class PulseLayer {
 public:
  PulseLayer();
  ~PulseLayer();
  PulseLayer(const PulseLayer&) = delete;
  PulseLayer& operator=(const PulseLayer&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(area_.get()); }

  // Starts, moves or (with nothing) stops the pulse.
  void set(std::optional<BorderPulse> pulse);
  bool running() const { return pulse_.has_value(); }
  // Whether the window shows (mapped and not minimized): no steps are
  // scheduled while it does not.
  void set_shown(bool shown);

  // Frames this layer has drawn for its own steps (those of them drawn
  // without a GTK frame), and whether a draw of the web view with
  // the given clip served only this layer's strips (frame counting).
  unsigned drawn() const { return drawn_; }
  unsigned drawn_directly() const { return direct_drawn_; }
  bool only_strips(cairo_t* cr) const;

 private:
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void step();
  void show_step(double opacity);
  void queue_strips(const BorderPulse& pulse);
  double elapsed_ms() const;

  GObjectPtr<GtkWidget> area_;
  SignalConnection draw_conn_;
  SourceId timer_;
  std::optional<BorderPulse> pulse_;
  gint64 started_us_ = 0;  // monotonic time of elapsed 0
  double opacity_ = -1;    // last drawn; -1: nothing drawn
  bool shown_ = true;
  unsigned drawn_ = 0;
  unsigned direct_drawn_ = 0;
  bool stepped_ = false;  // invalidated since the last draw
  DirectSteps direct_;
};

}  // namespace tkv
