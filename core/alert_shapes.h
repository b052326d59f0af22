// SPDX-License-Identifier: MIT
// The alert as the host draws it above a widget's page: shapes painted at a
// stepped opacity. A shape is the look's border (a rounded outline in one
// colour) or the ground beneath the count (the look's own gradient over a
// box, laid over the count while its blink holds it faint); its opacity
// follows a track, the opacity each part of a repeating period holds. The
// page's pulse (`steps(n, jump-none)` over a 0 -> 1 -> 0 cycle) and its
// blink (step-end keyframes) are both such tracks. Only the description, its
// checks and the track's timing live here; painting is the back end's
// (host/pulse_gtk.cc).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/commands.h"

namespace tkv {

struct OpacitySpan {
  double offset = 0;   // 0..1 into the period, where this opacity begins
  double opacity = 1;  // 0..1
  bool operator==(const OpacitySpan&) const = default;
};

// The opacity each span holds from its offset to the next, the first from
// 0 and the last to the end of the period.
struct OpacityTrack {
  int period_ms = 1000;
  std::vector<OpacitySpan> spans;
  bool operator==(const OpacityTrack&) const = default;
};

// The opacity `elapsed_ms` into the track (negative counts as 0).
double opacity_at(const OpacityTrack& track, double elapsed_ms);

// Milliseconds from `elapsed_ms` to the next change of opacity, in (0,
// period]; the period when the opacity never changes.
double next_change(const OpacityTrack& track, double elapsed_ms);

// A rectangle in the web view, device pixels.
struct DeviceBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const DeviceBox&) const = default;
};

// The look's border: its outer edge, outer corner radii (top-left,
// top-right, bottom-right, bottom-left) and width, device pixels.
struct BorderShape {
  DeviceBox box;
  std::array<double, 4> radii{};
  double border = 1;
  std::array<std::uint8_t, 3> colour{};
  bool operator==(const BorderShape&) const = default;
};

struct GroundStop {
  double offset = 0;  // 0..1 along the gradient line
  std::array<std::uint8_t, 3> colour{};
  bool operator==(const GroundStop&) const = default;
};

// The ground over a box: an opaque linear gradient from (x0, y0) to (x1,
// y1), device pixels of the web view, its stops in order (one stop: a
// plain colour).
struct GroundBox {
  DeviceBox box;
  std::array<double, 4> line{};
  std::vector<GroundStop> stops;
  bool operator==(const GroundBox&) const = default;
};

struct AlertShape {
  std::variant<BorderShape, GroundBox> shape;
  OpacityTrack track;
  // How far into its track the shape is when the call arrives: the page
  // keeps the phase across a change of place or size.
  double elapsed_ms = 0;
  // Holds the opacity at `elapsed_ms` instead of running (comparisons of
  // the drawn look with the page's own, reduced motion).
  bool frozen = false;
  bool operator==(const AlertShape&) const = default;
};

inline constexpr double kMaxAlertSide = 16384;
inline constexpr std::size_t kMaxAlertShapes = 4;
inline constexpr int kMinTrackPeriodMs = 100;
inline constexpr int kMaxTrackPeriodMs = 60000;
inline constexpr std::size_t kMaxTrackSpans = 64;
// The shortest an opacity may hold: a page cannot have the host repaint
// faster than a display refreshes.
inline constexpr double kMinStepMs = 16;
inline constexpr std::size_t kMaxGroundStops = 8;

// The shapes an operation's `shapes` argument lists (null or an empty list:
// none). Throws ArgError naming the shape and field for anything out of
// range, as `shapes[1].ground.stops`.
std::vector<AlertShape> parse_alert_shapes(const Json& value, std::string_view op);

}  // namespace tkv
