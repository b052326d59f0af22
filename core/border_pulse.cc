// SPDX-License-Identifier: MIT
#include "core/border_pulse.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tkv {
namespace {

[[noreturn]] void refuse(std::string_view op, std::string_view field, const std::string& why) {
  throw ArgError("invalid args `pulse." + std::string(field) + "` for `" + std::string(op) +
                 "`: " + why);
}

const Json& field_of(const Json& pulse, std::string_view op, std::string_view field) {
  const auto it = pulse.find(field);
  if (it == pulse.end()) refuse(op, field, "missing");
  return *it;
}

double number_of(const Json& v, std::string_view op, std::string_view field) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    refuse(op, field, describe_json(v) + " is not a number");
  }
  return v.get<double>();
}

double within(const Json& pulse, std::string_view op, std::string_view field, double lo,
              double hi) {
  const double v = number_of(field_of(pulse, op, field), op, field);
  if (v < lo || v > hi) {
    refuse(op, field,
           std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

int whole_within(const Json& pulse, std::string_view op, std::string_view field, int lo, int hi) {
  const Json& v = field_of(pulse, op, field);
  if (!v.is_number_integer() || v.get<std::int64_t>() < lo || v.get<std::int64_t>() > hi) {
    refuse(op, field,
           describe_json(v) + " is not a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi));
  }
  return static_cast<int>(v.get<std::int64_t>());
}

}  // namespace

std::optional<BorderPulse> parse_border_pulse(const Json& value, std::string_view op) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object())
    throw ArgError("invalid args `pulse` for `" + std::string(op) +
                   "`: expected an object or null");
  const Json& a = value;
  BorderPulse p;
  p.x = within(a, op, "x", -kMaxPulseSide, kMaxPulseSide);
  p.y = within(a, op, "y", -kMaxPulseSide, kMaxPulseSide);
  p.width = within(a, op, "width", 1, kMaxPulseSide);
  p.height = within(a, op, "height", 1, kMaxPulseSide);
  p.border = within(a, op, "border", 0.25, 64);
  const Json& radii = field_of(a, op, "radii");
  if (!radii.is_array() || radii.size() != 4) refuse(op, "radii", "expected an array of 4 numbers");
  const double largest = std::min(p.width, p.height) / 2;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!radii[i].is_number() || !std::isfinite(radii[i].get<double>())) {
      refuse(op, "radii", "expected an array of 4 numbers");
    }
    // As a browser draws them: a radius never exceeds half the shorter side.
    p.radii.at(i) = std::clamp(radii[i].get<double>(), 0.0, largest);
  }
  const Json& colour = field_of(a, op, "colour");
  if (!colour.is_array() || colour.size() != 3) {
    refuse(op, "colour", "expected [red, green, blue], each 0..255");
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (!colour[i].is_number_integer() || colour[i].get<std::int64_t>() < 0 ||
        colour[i].get<std::int64_t>() > 255) {
      refuse(op, "colour", "expected [red, green, blue], each 0..255");
    }
    p.colour.at(i) = static_cast<std::uint8_t>(colour[i].get<std::int64_t>());
  }
  if (a.contains("low")) p.low = within(a, op, "low", 0, 1);
  p.period_ms = whole_within(a, op, "periodMs", kMinPulsePeriodMs, kMaxPulsePeriodMs);
  p.steps = whole_within(a, op, "steps", 2, kMaxPulseSteps);
  if (a.contains("elapsedMs")) p.elapsed_ms = within(a, op, "elapsedMs", 0, 1e12);
  if (a.contains("oneStroke")) {
    if (!a["oneStroke"].is_boolean()) {
      refuse(op, "oneStroke", describe_json(a["oneStroke"]) + " is not a boolean");
    }
    p.one_stroke = a["oneStroke"].get<bool>();
  }
  if (a.contains("frozen")) {
    if (!a["frozen"].is_boolean())
      refuse(op, "frozen", describe_json(a["frozen"]) + " is not a boolean");
    p.frozen = a["frozen"].get<bool>();
  }
  return p;
}

double pulse_opacity(const BorderPulse& pulse, double elapsed_ms) {
  const double half = pulse.period_ms / 2.0;
  const double into = std::fmod(std::max(0.0, elapsed_ms), static_cast<double>(pulse.period_ms));
  const bool rising = into < half;
  const double progress = (rising ? into : into - half) / half;
  const int last = pulse.steps - 1;
  const int step = std::min(static_cast<int>(std::floor(progress * pulse.steps)), last);
  const double level = static_cast<double>(step) / last;
  return rising ? level : 1.0 - level;
}

double pulse_next_step_ms(const BorderPulse& pulse, double elapsed_ms) {
  const double step = pulse.period_ms / (2.0 * pulse.steps);
  return step - std::fmod(std::max(0.0, elapsed_ms), step);
}

}  // namespace tkv
