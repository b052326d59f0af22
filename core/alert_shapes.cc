// SPDX-License-Identifier: MIT
#include "core/alert_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace tkv {
namespace {

// Reading the fields of a shape: each refusal names the argument and the
// field, as `shapes[0].border.width`. Where a field is read: the operation
// and the path of the field's parent object (`shapes[0].ground`).
struct Where {
  // Both members are views, so the strings behind them must live as long as the fields are being
  // read; parse_alert_shapes keeps the paths in locals for this.
  std::string_view op;
  std::string_view arg;
};

// Throws, so the checks that call it need no return of their own. A missing width of the first
// border reads "invalid args `shapes[0].border.width` for `...`: missing".
[[noreturn]] void refuse(Where w, std::string_view field, const std::string& why) {
  throw ArgError("invalid args `" + std::string(w.arg) + "." + std::string(field) + "` for `" +
                 std::string(w.op) + "`: " + why);
}

// The reference points into `object` and is good only while that lives. A field that holds null
// counts as present and is left to the caller's type check.
const Json& field_of(const Json& object, Where w, std::string_view field) {
  const auto it = object.find(field);
  if (it == object.end()) refuse(w, field, "missing");
  return *it;
}

// The finite check matters to `within`: NaN compares false with both bounds and would pass as in
// range.
double number_of(const Json& v, Where w, std::string_view field) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    refuse(w, field, describe_json(v) + " is not a number");
  }
  return v.get<double>();
}

double within(const Json& object, Where w, std::string_view field, double lo, double hi) {
  const double v = number_of(field_of(object, w, field), w, field);
  if (v < lo || v > hi) {
    refuse(w, field,
           std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

// The number must be stored as an integer, so 1000.0 is refused although its value is whole. The
// range is checked on 64 bits, before the cast to int could cut anything off.
int whole_within(const Json& object, Where w, std::string_view field, int lo, int hi) {
  const Json& v = field_of(object, w, field);
  if (!v.is_number_integer() || v.get<std::int64_t>() < lo || v.get<std::int64_t>() > hi) {
    refuse(w, field,
           describe_json(v) + " is not a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi));
  }
  return static_cast<int>(v.get<std::int64_t>());
}

// Only an absent field gives the fallback; a null is refused like other values that are not
// booleans.
bool flag(const Json& object, Where w, std::string_view field, bool fallback) {
  const auto it = object.find(field);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) refuse(w, field, describe_json(*it) + " is not a boolean");
  return it->get<bool>();
}

// A rectangle: `x` and `y` within +-kMaxAlertSide, `width` and `height`
// from 1 to kMaxAlertSide.
DeviceBox box_of(const Json& object, Where w) {
  // Braces evaluate from left to right, so with several bad fields the first in this order is the
  // one named. A side of at least 1 also keeps the radius limit in border_of above zero.
  return {within(object, w, "x", -kMaxAlertSide, kMaxAlertSide),
          within(object, w, "y", -kMaxAlertSide, kMaxAlertSide),
          within(object, w, "width", 1, kMaxAlertSide),
          within(object, w, "height", 1, kMaxAlertSide)};
}

std::uint8_t channel(const Json& v, Where w, std::string_view field) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) {
    refuse(w, field, describe_json(v) + " is not a colour channel (a whole number 0..255)");
  }
  return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

// An array of 1..`most` entries, each itself an array of `width` numbers.
const Json& rows_of(const Json& object, Where w, std::string_view field, std::size_t most,
                    std::size_t width) {
  // Once this returns, callers may index a row up to `width` and read doubles without further
  // checks. Every failure gives the same message, which names the field but not the row.
  const Json& rows = field_of(object, w, field);
  const std::string shape =
      "expected 1 to " + std::to_string(most) + " arrays of " + std::to_string(width) + " numbers";
  if (!rows.is_array() || rows.empty() || rows.size() > most) refuse(w, field, shape);
  for (const Json& row : rows) {
    if (!row.is_array() || row.size() != width) refuse(w, field, shape);
    for (const Json& v : row) {
      if (!v.is_number() || !std::isfinite(v.get<double>())) refuse(w, field, shape);
    }
  }
  return rows;
}

std::array<std::uint8_t, 3> colour_of(const Json& v, Where w, std::string_view field) {
  if (!v.is_array() || v.size() != 3) refuse(w, field, "expected [red, green, blue], each 0..255");
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) out.at(i) = channel(v[i], w, field);
  return out;
}

// For a value that is itself of the wrong type: the message ends at the path, as there is no field
// to add.
[[noreturn]] void not_object(std::string_view op, std::string_view arg) {
  throw ArgError("invalid args `" + std::string(arg) + "` for `" + std::string(op) +
                 "`: expected an object");
}

BorderShape border_of(const Json& value, Where w) {
  if (!value.is_object()) not_object(w.op, w.arg);
  BorderShape b;
  b.box = box_of(value, w);
  b.border = within(value, w, "border", 0.25, 64);
  const Json& radii = field_of(value, w, "radii");
  if (!radii.is_array() || radii.size() != 4) refuse(w, "radii", "expected an array of 4 numbers");
  // Needs the box read first. In a box of 100 by 40 the limit is 20, so a radius of 30 becomes 20
  // and one of -5 becomes 0; neither is refused.
  const double largest = std::min(b.box.width, b.box.height) / 2;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!radii[i].is_number() || !std::isfinite(radii[i].get<double>())) {
      refuse(w, "radii", "expected an array of 4 numbers");
    }
    // As a browser draws them: a radius never exceeds half the shorter side.
    b.radii.at(i) = std::clamp(radii[i].get<double>(), 0.0, largest);
  }
  b.colour = colour_of(field_of(value, w, "colour"), w, "colour");
  return b;
}

GroundBox ground_of(const Json& value, Where w) {
  if (!value.is_object()) not_object(w.op, w.arg);
  GroundBox g;
  g.box = box_of(value, w);
  g.line = {within(value, w, "x0", -kMaxAlertSide, kMaxAlertSide),
            within(value, w, "y0", -kMaxAlertSide, kMaxAlertSide),
            within(value, w, "x1", -kMaxAlertSide, kMaxAlertSide),
            within(value, w, "y1", -kMaxAlertSide, kMaxAlertSide)};
  double last = 0;
  for (const Json& row : rows_of(value, w, "stops", kMaxGroundStops, 4)) {
    GroundStop stop{row[0].get<double>(), {}};
    // Entry 0 of the row is the offset, so the colour starts at entry 1. rows_of accepts
    // fractions, but channel still insists on whole numbers here.
    for (std::size_t i = 0; i < 3; ++i) stop.colour.at(i) = channel(row[i + 1], w, "stops");
    // Stops may share an offset (a hard edge) and need not start at 0.
    if (stop.offset < 0 || stop.offset > 1 || stop.offset < last) {
      // Offsets 0, 0.5, 0.5, 1 pass; 0.5 followed by 0.2 does not.
      refuse(w, "stops", "offsets must rise within 0..1");
    }
    last = stop.offset;
    g.stops.push_back(stop);
  }
  return g;
}

OpacityTrack track_of(const Json& value, Where w) {
  OpacityTrack t;
  t.period_ms = whole_within(value, w, "periodMs", kMinTrackPeriodMs, kMaxTrackPeriodMs);
  for (const Json& row : rows_of(value, w, "spans", kMaxTrackSpans, 2)) {
    const OpacitySpan span{row[0].get<double>(), row[1].get<double>()};
    if (span.opacity < 0 || span.opacity > 1) refuse(w, "spans", "opacities must be within 0..1");
    // Starting at exactly 0 and rising strictly means that each moment of the period belongs to
    // one span, which opacity_at relies on.
    const bool in_order = t.spans.empty() ? span.offset == 0 : span.offset > t.spans.back().offset;
    if (!in_order || span.offset >= 1)
      refuse(w, "spans", "offsets must rise from 0 and stay under 1");
    t.spans.push_back(span);
  }
  // Each opacity holds at least kMinStepMs before the next change (spans
  // of one opacity in a row hold as one, the last into the next period's
  // first).
  std::vector<double> changes;
  for (std::size_t i = 0; i < t.spans.size(); ++i) {
    // The first span is compared with the last, because the track repeats. A single span is
    // compared with itself and gives no change.
    const auto& before = t.spans[i == 0 ? t.spans.size() - 1 : i - 1];
    if (t.spans[i].opacity != before.opacity) changes.push_back(t.spans[i].offset * t.period_ms);
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The last change holds until the first one of the next period. With a period of 1000 and
    // opacities 1, 0, 1 from 0, 0.3 and 0.6, the changes are at 300 and 600; they hold for 300 ms
    // and for 300 + 1000 - 600 = 700 ms. A track of one opacity has no changes and passes.
    const double next = i + 1 < changes.size() ? changes[i + 1] : changes.front() + t.period_ms;
    if (next - changes[i] < kMinStepMs) {
      refuse(w, "spans",
             "each opacity must hold at least " + std::to_string(static_cast<int>(kMinStepMs)) +
                 " ms");
    }
  }
  return t;
}

}  // namespace

// Null gives an empty list. The first refusal throws and drops the shapes already read, so a
// caller gets the whole list or nothing.
std::vector<AlertShape> parse_alert_shapes(const Json& value, std::string_view op) {
  std::vector<AlertShape> shapes;
  if (value.is_null()) return shapes;
  if (!value.is_array() || value.size() > kMaxAlertShapes) {
    throw ArgError("invalid args `shapes` for `" + std::string(op) + "`: expected null or up to " +
                   std::to_string(kMaxAlertShapes) + " shapes");
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string name = "shapes[" + std::to_string(i) + "]";
    const Where w{op, name};
    const Json& s = value[i];
    if (!s.is_object()) not_object(op, name);
    AlertShape shape;
    const bool border = s.contains("border");
    // The two tests are equal when both fields are present or both are absent, so exactly one gets
    // past here.
    if (border == s.contains("ground")) refuse(w, "border", "expected a border or a ground");
    if (border) {
      const std::string at = name + ".border";
      shape.shape = border_of(s["border"], Where{op, at});
    } else {
      const std::string at = name + ".ground";
      shape.shape = ground_of(s["ground"], Where{op, at});
    }
    // The track's fields sit beside the border or ground, not inside it, so their paths read
    // `shapes[0].spans`.
    shape.track = track_of(s, w);
    // When absent, the member keeps the default that AlertShape gives it.
    if (s.contains("elapsedMs")) shape.elapsed_ms = within(s, w, "elapsedMs", 0, 1e12);
    shape.frozen = flag(s, w, "frozen", false);
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

namespace {

// Negative times count as 0, and 2500 ms in a period of 1200 becomes 100. The period must not be
// 0, for which fmod gives NaN.
double into_period(const OpacityTrack& track, double elapsed_ms) {
  return std::fmod(std::max(0.0, elapsed_ms), static_cast<double>(track.period_ms));
}

// Offsets times the period are not exact (0.56 * 1200 is a little over
// 672): times this close count as equal.
constexpr double kEpsilonMs = 1e-6;

}  // namespace

// The last span that has begun wins, so the spans must be in rising order. With the period of 1200
// above, a span at 0.56 already applies at 672 ms, thanks to the tolerance.
double opacity_at(const OpacityTrack& track, double elapsed_ms) {
  if (track.spans.empty()) return 0;
  const double t = into_period(track, elapsed_ms);
  double opacity = track.spans.front().opacity;
  for (const auto& s : track.spans) {
    if (s.offset * track.period_ms <= t + kEpsilonMs) opacity = s.opacity;
  }
  return opacity;
}

// The result is a delay from `elapsed_ms`, not a point in time. With period 1200, opacity 1 from 0
// and 0 from 0.5, a call at 700 finds no later change in this period, then the one at 1200, and
// returns 500.
double next_change(const OpacityTrack& track, double elapsed_ms) {
  const double period = track.period_ms;
  const double t = into_period(track, elapsed_ms);
  const double now = opacity_at(track, elapsed_ms);
  // The first later boundary, this period or the next, whose span differs.
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (const auto& s : track.spans) {
      const double at = s.offset * period + cycle * period;
      // This is the exact opposite of the test in opacity_at: a boundary that counts as begun
      // there is not reported here, so the delay never comes out as zero. Comparing opacities
      // exactly works because `now` is a copy of a span's value.
      if (at > t + kEpsilonMs && s.opacity != now) return at - t;
    }
  }
  // Reached when the spans share one opacity or there are none; the period then stands in for a
  // change that never comes.
  return period;
}

}  // namespace tkv
