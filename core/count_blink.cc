// SPDX-License-Identifier: MIT
#include "core/count_blink.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/border_pulse.h"
#include "core/draw_args.h"

namespace tkv {
namespace {

using draw_args::field_of;
using draw_args::refuse;
using draw_args::within;

// An array of 1..`most` entries, each itself an array of `width` numbers.
const Json& rows_of(const Json& object, draw_args::Where w, std::string_view field,
                    std::size_t most, std::size_t width) {
  const Json& rows = field_of(object, w, field);
  // Built before the checks because all the refusals below share it; for a ground's stops it reads
  // "expected 1 to 8 arrays of 4 numbers".
  const std::string shape =
      "expected 1 to " + std::to_string(most) + " arrays of " + std::to_string(width) + " numbers";
  if (!rows.is_array() || rows.empty() || rows.size() > most) refuse(w, field, shape);
  for (const Json& row : rows) {
    if (!row.is_array() || row.size() != width) refuse(w, field, shape);
    for (const Json& v : row) {
      // The type test comes first: get<double>() on a string would throw the library's own
      // exception, not an ArgError naming the field.
      if (!v.is_number() || !std::isfinite(v.get<double>())) refuse(w, field, shape);
    }
  }
  return rows;
}

}  // namespace

std::optional<CountBlink> parse_count_blink(const Json& value, std::string_view op) {
  const draw_args::Where w{op, "blink"};
  if (!draw_args::described(value, w)) return std::nullopt;
  CountBlink b;
  const auto box = draw_args::box_of(value, w, kMaxPulseSide);
  b.x = box.x;
  b.y = box.y;
  b.width = box.width;
  b.height = box.height;

  const Json& ground = field_of(value, w, "ground");
  if (!ground.is_object()) refuse(w, "ground", "expected an object");
  const draw_args::Where g{op, "blink.ground"};
  b.line = {within(ground, g, "x0", -kMaxPulseSide, kMaxPulseSide),
            within(ground, g, "y0", -kMaxPulseSide, kMaxPulseSide),
            within(ground, g, "x1", -kMaxPulseSide, kMaxPulseSide),
            within(ground, g, "y1", -kMaxPulseSide, kMaxPulseSide)};
  std::vector<double> offsets;
  for (const Json& row : rows_of(ground, g, "stops", kMaxGroundStops, 4)) {
    // rows_of has already proved four finite numbers in each row, so indexing cannot miss;
    // channel() still refuses a colour such as 12.5.
    GroundStop stop{row[0].get<double>(), {}};
    for (std::size_t i = 0; i < 3; ++i)
      stop.colour.at(i) = draw_args::channel(row[i + 1], g, "stops");
    offsets.push_back(stop.offset);
    b.stops.push_back(stop);
  }
  // Stops may share an offset (a hard edge) and need not start at 0.
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < 0 || offsets[i] > 1 || (i > 0 && offsets[i] < offsets[i - 1])) {
      refuse(g, "stops", "offsets must rise within 0..1");
    }
  }

  b.period_ms = draw_args::whole_within(value, w, "periodMs", kMinPulsePeriodMs, kMaxPulsePeriodMs);
  offsets.clear();
  for (const Json& row : rows_of(value, w, "spans", kMaxBlinkSpans, 2)) {
    const BlinkSpan span{row[0].get<double>(), row[1].get<double>()};
    if (span.opacity < 0 || span.opacity > 1) refuse(w, "spans", "opacities must be within 0..1");
    offsets.push_back(span.offset);
    b.spans.push_back(span);
  }
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    // Stricter than the stops: the first offset must be exactly 0, because blink_opacity starts
    // from the front span, and later ones must grow, so 0, 0.5, 0.5 is refused.
    const bool in_order = i == 0 ? offsets[i] == 0 : offsets[i] > offsets[i - 1];
    if (!in_order || offsets[i] >= 1) {
      refuse(w, "spans", "offsets must rise from 0 and stay under 1");
    }
  }
  // Only an absent field keeps the default of 0; a null is present and is refused as not a number.
  if (value.contains("elapsedMs")) b.elapsed_ms = within(value, w, "elapsedMs", 0, 1e12);
  b.frozen = draw_args::flag(value, w, "frozen", false);
  return b;
}

namespace {

// Needs a period above zero, as fmod by zero gives NaN. Times before the start count as 0; 2500 ms
// into a 1200 ms period gives 100.
double into_cycle(const CountBlink& blink, double elapsed_ms) {
  return std::fmod(std::max(0.0, elapsed_ms), static_cast<double>(blink.period_ms));
}

// Offsets times the period are not exact (0.56 * 1200 is a little over
// 672): times this close count as equal.
constexpr double kEpsilonMs = 1e-6;

}  // namespace

// Takes the last span that has begun, so it relies on spans being non-empty and in rising order.
// With spans 0 at 1 and 0.5 at 0.4 over 1200 ms, an elapsed 1800 ms gives t = 600 and opacity 0.4.
double blink_opacity(const CountBlink& blink, double elapsed_ms) {
  const double t = into_cycle(blink, elapsed_ms);
  double opacity = blink.spans.front().opacity;
  for (const auto& s : blink.spans) {
    if (s.offset * blink.period_ms <= t + kEpsilonMs) opacity = s.opacity;
  }
  return opacity;
}

// Looks into a second cycle because the change may lie past the wrap: with those same spans at t =
// 700, nothing is left in this cycle, and the boundary at 1200 returns 500.
double blink_next_change_ms(const CountBlink& blink, double elapsed_ms) {
  const double period = blink.period_ms;
  const double t = into_cycle(blink, elapsed_ms);
  const double now = blink_opacity(blink, elapsed_ms);
  // The first later boundary, this cycle or the next, whose span differs.
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (const auto& s : blink.spans) {
      const double at = s.offset * period + cycle * period;
      // The margin matches blink_opacity's: a boundary counted there as already reached must not
      // come back here as a tiny wait. Boundaries that keep the current opacity are passed over.
      if (at > t + kEpsilonMs && s.opacity != now) return at - t;
    }
  }
  // Reached when every span holds the same opacity, as with a single span.
  return period;
}

}  // namespace tkv
