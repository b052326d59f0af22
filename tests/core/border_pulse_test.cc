// SPDX-License-Identifier: MIT
// The host-drawn border pulse: what a page may ask for, and the steps of its
// opacity, which must be those of the style sheet's steps(9, jump-none) over
// a 0 -> 1 -> 0 cycle.

#include "core/border_pulse.h"

#include <gtest/gtest.h>

#include <string>

namespace tkv {
namespace {

// Checks the pulse parser and the two timing functions that read its result. Each test starts from
// the one valid pulse built here and changes a field or two, so a refusal can come only from that
// change. The timing tests feed the parsed pulse to the opacity and next-step functions, which
// take elapsed milliseconds and keep no state between calls. The fixture's 1400 ms period and 9
// steps fix every number expected below.
Json valid() {
  return Json::parse(R"({"x": 8, "y": 8.5, "width": 160, "height": 208, "radii": [12, 12, 12, 12],
    "border": 1, "colour": [240, 180, 41], "periodMs": 1400, "steps": 9})");
}

// Returns the text of the ArgError, or an empty string when the pulse parses, so a wrongly
// accepted value fails the later search for a field name. Other exception types pass through and
// fail the test.
std::string refusal(const Json& pulse) {
  try {
    parse_border_pulse(pulse, "window_pulse");
  } catch (const ArgError& e) {
    return e.what();
  }
  return "";
}

TEST(BorderPulse, ParsesAPulseAndNullStops) {
  const auto p = parse_border_pulse(valid(), "window_pulse");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->y, 8.5);
  EXPECT_EQ(p->colour[1], 180);
  EXPECT_EQ(p->steps, 9);
  EXPECT_EQ(p->elapsed_ms, 0);
  EXPECT_FALSE(p->frozen);
  EXPECT_EQ(p->low, 0);
  EXPECT_FALSE(parse_border_pulse(Json(), "window_pulse"));
  auto held = valid();
  held["elapsedMs"] = 350.5;
  held["frozen"] = true;
  EXPECT_TRUE(parse_border_pulse(held, "window_pulse")->frozen);
  // Radii past half the shorter side are drawn as a browser draws them.
  auto pill = valid();
  pill["height"] = 66;
  // With the height cut to 66 the shorter side is no longer the width of 160, so a radius of 40 is
  // limited to 66 / 2 = 33.
  pill["radii"] = {40, 40, 40, 40};
  EXPECT_EQ(parse_border_pulse(pill, "window_pulse")->radii[2], 33);
}

TEST(BorderPulse, RefusesWhatItCannotDraw) {
  const struct {
    const char* field;
    Json value;
    const char* named;
  } cases[] = {
      {"width", 0, "`pulse.width`"},
      {"height", "208", "`pulse.height`"},
      {"x", 1e9, "`pulse.x`"},
      {"border", 0, "`pulse.border`"},
      {"radii", Json::array({12, 12, 12}), "`pulse.radii`"},
      {"radii", Json::array({12, 12, "a", 12}), "`pulse.radii`"},
      {"colour", Json::array({1, 2, 256}), "`pulse.colour`"},
      {"colour", Json::array({1, 2}), "`pulse.colour`"},
      {"periodMs", 50, "`pulse.periodMs`"},
      {"periodMs", 1400.5, "`pulse.periodMs`"},
      {"steps", 1, "`pulse.steps`"},
      {"steps", 1000, "`pulse.steps`"},
      {"elapsedMs", -1, "`pulse.elapsedMs`"},
      {"frozen", 1, "`pulse.frozen`"},
      {"low", 1.5, "`pulse.low`"},
  };
  for (const auto& c : cases) {
    auto pulse = valid();
    pulse[c.field] = c.value;
    const auto why = refusal(pulse);
    EXPECT_NE(why.find(c.named), std::string::npos) << c.field << ": " << why;
  }
  auto missing = valid();
  missing.erase("steps");
  EXPECT_NE(refusal(missing).find("`pulse.steps`"), std::string::npos);
  EXPECT_NE(refusal(Json::array()).find("expected an object or null"), std::string::npos);
}

TEST(BorderPulse, OpacityStepsUpAndDownAsTheStyleSheet) {
  const auto p = *parse_border_pulse(valid(), "window_pulse");
  // 1400 / 18 is about 77.8 ms. Sampling at k + 0.5 lands mid-step, away from edges where rounding
  // could pick the neighbour: k = 2 gives 194.4 ms and opacity 2/8.
  const double step = 1400.0 / 18;  // 9 steps each way
  // Rising: 0, 1/8, ..., 1; falling: 1, 7/8, ..., 0; then again.
  for (int k = 0; k < 9; ++k) {
    EXPECT_DOUBLE_EQ(pulse_opacity(p, (k + 0.5) * step), k / 8.0) << k;
    EXPECT_DOUBLE_EQ(pulse_opacity(p, 700 + (k + 0.5) * step), 1 - k / 8.0) << k;
    EXPECT_DOUBLE_EQ(pulse_opacity(p, 1400 + (k + 0.5) * step), k / 8.0) << k;
  }
  EXPECT_EQ(pulse_opacity(p, 0), 0);
  EXPECT_EQ(pulse_opacity(p, 699.9), 1);
  EXPECT_EQ(pulse_opacity(p, 700), 1);
  EXPECT_EQ(pulse_opacity(p, 1399.9), 0);
}

TEST(BorderPulse, NextStepIsTheNextChange) {
  const auto p = *parse_border_pulse(valid(), "window_pulse");
  const double step = 1400.0 / 18;
  EXPECT_DOUBLE_EQ(pulse_next_step_ms(p, 0), step);
  EXPECT_NEAR(pulse_next_step_ms(p, 10), step - 10, 1e-9);
  EXPECT_NEAR(pulse_next_step_ms(p, 3 * step + 1), step - 1, 1e-9);
  // Stepping by it visits every step once.
  double t = 0;
  double last = pulse_opacity(p, 0);
  int changes = 0;
  while (t < 1400) {
    // The extra 0.001 ms carries t just past the edge, so the opacity read next belongs to the new
    // step despite rounding.
    t += pulse_next_step_ms(p, t) + 0.001;
    if (pulse_opacity(p, t) != last) ++changes;
    last = pulse_opacity(p, t);
  }
  // Eight changes going up and eight coming down; crossing 700 ms and 1400 ms changes nothing.
  EXPECT_EQ(changes, 16);  // the top and bottom steps hold twice as long
}

}  // namespace
}  // namespace tkv
