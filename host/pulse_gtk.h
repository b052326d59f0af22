// SPDX-License-Identifier: MIT
// The alert drawn by the host: a drawing area laid over the web view (in a
// GtkOverlay, passing input through) that strokes the full-colour copy of
// the page's border at the pulse's opacity, and lays the ground over the
// count while its blink holds it faint. A step repaints only the four strips
// the border lies in, a change of the blink only the count's box, on X11
// without a GTK frame (pulse_direct.h); the web view draws nothing for
// either.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "core/border_pulse.h"
#include "core/count_blink.h"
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
  // Starts, moves or (with nothing) stops the count's blink.
  void set_blink(std::optional<CountBlink> blink);
  // Whether there is anything to draw (the layer shows only then).
  bool active() const { return pulse_.has_value() || blink_.has_value(); }
  // Whether the window shows (mapped and not minimized): no steps are
  // scheduled while it does not.
  void set_shown(bool shown);

  // Frames this layer has drawn for its own steps and blinks (those of them
  // drawn without a GTK frame), and whether a draw of the web view with
  // the given clip served only this layer's strips and box (frame counting).
  unsigned drawn() const { return drawn_; }
  unsigned drawn_directly() const { return direct_drawn_; }
  bool only_strips(cairo_t* cr) const;

 private:
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  // Draws the step or the blink's change due now and waits for the next.
  void step();
  void blink_step();
  // Calls `Step` just past `wait_ms` from now, on `Timer`.
  template <SourceId PulseLayer::*Timer, void (PulseLayer::*Step)()>
  void after(double wait_ms);
  // Draws `paint` over what was kept of `region` straight onto the window
  // (true), or has GTK draw the region.
  bool show(const cairo_region_t* region, const std::function<void(cairo_t*)>& paint);
  // Where the layer draws: the pulse's strips and the blink's box, in whole
  // logical pixels of the widget.
  CairoRegionPtr region() const;
  void queue(const cairo_region_t* region);
  double elapsed_ms() const;
  double blink_elapsed_ms() const;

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
  std::optional<CountBlink> blink_;
  SourceId blink_timer_;
  gint64 blink_started_us_ = 0;  // monotonic time of the blink's elapsed 0
  double blink_opacity_ = -1;    // last drawn; -1: nothing drawn
  DirectSteps direct_;
};

}  // namespace tkv
