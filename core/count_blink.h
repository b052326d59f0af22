// SPDX-License-Identifier: MIT
// The alert count's blink, as the host draws it above the web view. The
// page keeps the count at full opacity; at each part of the blink's cycle
// that holds it fainter, the host lays the ground beneath the count (the
// look's own gradient) over the count's box at the opacity the count loses.
// Text at opacity a over a ground G is a * (text over G) + (1 - a) * G, so
// the sum is the page's own blink to the rounding of a level. Only the
// parsing, the checks and the timing live here; drawing is the back end's
// (pulse_gtk.cc).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/commands.h"

namespace tkv {

struct GroundStop {
  double offset = 0;  // 0..1 along the gradient line
  std::array<std::uint8_t, 3> colour{};
  bool operator==(const GroundStop&) const = default;
};

struct BlinkSpan {
  double offset = 0;   // 0..1 into the cycle, where this opacity begins
  double opacity = 1;  // of the count, 0..1
  bool operator==(const BlinkSpan&) const = default;
};

struct CountBlink {
  // The count's box in the web view, device pixels.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The ground: an opaque linear gradient from (x0, y0) to (x1, y1), device
  // pixels of the web view, with its stops in order.
  std::array<double, 4> line{};
  std::vector<GroundStop> stops;
  int period_ms = 1200;
  // The opacity the count holds from each offset to the next, the first
  // from 0; the last holds to the end of the cycle.
  std::vector<BlinkSpan> spans;
  // How far into its cycle the blink is when the call arrives.
  double elapsed_ms = 0;
  // Holds the opacity at `elapsed_ms` instead of running (comparisons).
  bool frozen = false;

  bool operator==(const CountBlink&) const = default;
};

inline constexpr std::size_t kMaxGroundStops = 8;
inline constexpr std::size_t kMaxBlinkSpans = 16;

// The blink an operation's `blink` argument describes, or nothing for null
// (stop). Throws ArgError naming the field for anything out of range.
std::optional<CountBlink> parse_count_blink(const Json& value, std::string_view op);

// The count's opacity `elapsed_ms` into the blink.
double blink_opacity(const CountBlink& blink, double elapsed_ms);

// Milliseconds from `elapsed_ms` to the next change of opacity, in (0,
// period]; the period when the opacity never changes.
double blink_next_change_ms(const CountBlink& blink, double elapsed_ms);

}  // namespace tkv
