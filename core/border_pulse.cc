// SPDX-License-Identifier: MIT
#include "core/border_pulse.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/draw_args.h"

namespace tkv {
namespace {

using draw_args::field_of;
using draw_args::refuse;
using draw_args::whole_within;
using draw_args::within;

}  // namespace

// Turns a page's description of a pulsing border into a checked BorderPulse, and works out from
// elapsed time alone how opaque the copy is and when that next changes. No state is kept between
// calls. The parser's lower bounds carry the arithmetic: at least two steps and a period above
// zero keep every divisor from being zero.
std::optional<BorderPulse> parse_border_pulse(const Json& value, std::string_view op) {
  const draw_args::Where w{op, "pulse"};
  if (!draw_args::described(value, w)) return std::nullopt;
  const Json& a = value;
  BorderPulse p;
  const auto box = draw_args::box_of(a, w, kMaxPulseSide);
  p.x = box.x;
  p.y = box.y;
  p.width = box.width;
  p.height = box.height;
  p.border = within(a, w, "border", 0.25, 64);
  const Json& radii = field_of(a, w, "radii");
  if (!radii.is_array() || radii.size() != 4) refuse(w, "radii", "expected an array of 4 numbers");
  // Needs the width and height set above. In a 30 by 10 box a radius of 8 becomes 5, and a
  // negative one becomes 0.
  const double largest = std::min(p.width, p.height) / 2;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!radii[i].is_number() || !std::isfinite(radii[i].get<double>())) {
      refuse(w, "radii", "expected an array of 4 numbers");
    }
    // As a browser draws them: a radius never exceeds half the shorter side.
    p.radii.at(i) = std::clamp(radii[i].get<double>(), 0.0, largest);
  }
  const Json& colour = field_of(a, w, "colour");
  if (!colour.is_array() || colour.size() != 3) {
    refuse(w, "colour", "expected [red, green, blue], each 0..255");
  }
  for (std::size_t i = 0; i < 3; ++i) p.colour.at(i) = draw_args::channel(colour[i], w, "colour");
  if (a.contains("low")) p.low = within(a, w, "low", 0, 1);
  p.period_ms = whole_within(a, w, "periodMs", kMinPulsePeriodMs, kMaxPulsePeriodMs);
  p.steps = whole_within(a, w, "steps", 2, kMaxPulseSteps);
  if (a.contains("elapsedMs")) p.elapsed_ms = within(a, w, "elapsedMs", 0, 1e12);
  p.one_stroke = draw_args::flag(a, w, "oneStroke", false);
  p.frozen = draw_args::flag(a, w, "frozen", false);
  return p;
}

double pulse_opacity(const BorderPulse& pulse, double elapsed_ms) {
  const double half = pulse.period_ms / 2.0;
  const double into = std::fmod(std::max(0.0, elapsed_ms), static_cast<double>(pulse.period_ms));
  const bool rising = into < half;
  const double progress = (rising ? into : into - half) / half;
  const int last = pulse.steps - 1;
  // The cap keeps a product rounded up to `steps` in range. With 1400 ms and 9 steps, 400 ms gives
  // 400/700*9 = 5.14, so step 5 and opacity 5/8; at 1100 ms the same step falls, giving 3/8.
  const int step = std::min(static_cast<int>(std::floor(progress * pulse.steps)), last);
  const double level = static_cast<double>(step) / last;
  return rising ? level : 1.0 - level;
}

double pulse_next_step_ms(const BorderPulse& pulse, double elapsed_ms) {
  const double step = pulse.period_ms / (2.0 * pulse.steps);
  // On a boundary this is a whole step, never 0, so a timer set from it moves on. With 1400 ms and
  // 9 steps a step lasts 77.8 ms, and at 100 ms 55.6 remain.
  return step - std::fmod(std::max(0.0, elapsed_ms), step);
}

}  // namespace tkv
