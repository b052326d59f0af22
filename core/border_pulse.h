// SPDX-License-Identifier: MIT
// The alert border of a widget, as the host draws it above the web view: a
// steady rounded border in `colour` at opacity `low`, and over it a
// full-colour copy whose opacity rises from 0 to 1 and falls back in `steps`
// even steps each way per `period_ms` (the page's `steps(n, jump-none)` over
// a 0 → 1 → 0 keyframe cycle). Only
// the parsing, the checks and the timing live here; drawing is the back
// end's (pulse_gtk.cc).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/commands.h"

namespace tkv {

struct BorderPulse {
  // The border's outer edge in the web view, device pixels.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // Outer corner radii, device pixels: top-left, top-right, bottom-right,
  // bottom-left.
  std::array<double, 4> radii{};
  double border = 1;  // width of the border, device pixels
  std::array<std::uint8_t, 3> colour{};
  // Opacity of the steady border under the pulsing copy (its low point).
  double low = 0;
  // The border and its copy drawn as one stroke of their combined opacity,
  // as a page draws a border whose own colour it animates (the chip's).
  bool one_stroke = false;
  int period_ms = 1400;
  int steps = 9;
  // How far into its cycle the pulse is when the call arrives; the page
  // keeps the phase across a change of place or size.
  double elapsed_ms = 0;
  // Holds the step at `elapsed_ms` instead of running (comparisons of the
  // drawn look with the page's own).
  bool frozen = false;

  bool operator==(const BorderPulse&) const = default;
};

inline constexpr double kMaxPulseSide = 16384;
inline constexpr int kMinPulsePeriodMs = 100;
inline constexpr int kMaxPulsePeriodMs = 60000;
inline constexpr int kMaxPulseSteps = 120;

// The pulse an operation's `pulse` argument describes, or nothing for null
// (stop). Throws ArgError naming the field for anything out of range.
std::optional<BorderPulse> parse_border_pulse(const Json& value, std::string_view op);

// Opacity of the copy `elapsed_ms` into the pulse: one of 0, 1/(steps-1),
// ..., 1.
double pulse_opacity(const BorderPulse& pulse, double elapsed_ms);

// Milliseconds from `elapsed_ms` to the next change of step, in (0, step].
double pulse_next_step_ms(const BorderPulse& pulse, double elapsed_ms);

}  // namespace tkv
