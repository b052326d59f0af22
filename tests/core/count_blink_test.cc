// SPDX-License-Identifier: MIT
// The host-drawn count blink: what a page may ask for, and the times at
// which the count's opacity changes, which must be those of the style
// sheet's step-end blink.

#include "core/count_blink.h"

#include <gtest/gtest.h>

#include <string>

namespace tkv {
namespace {

// The alert count's blink: opacity 1 for 56 % of 1.2 s, then 0.55.
Json valid() {
  return Json::parse(R"({"x": 40, "y": 60.5, "width": 80, "height": 32,
    "ground": {"x0": 10, "y0": 0, "x1": 150, "y1": 220, "stops": [[0, 38, 40, 56], [1, 30, 32, 48]]},
    "periodMs": 1200, "spans": [[0, 1], [0.56, 0.55]]})");
}

std::string refusal(const Json& blink) {
  try {
    parse_count_blink(blink, "window_blink");
  } catch (const ArgError& e) {
    return e.what();
  }
  return "";
}

TEST(CountBlink, ParsesABlinkAndNullStops) {
  const auto b = parse_count_blink(valid(), "window_blink");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->y, 60.5);
  ASSERT_EQ(b->stops.size(), 2U);
  EXPECT_EQ(b->stops[1].colour[2], 48);
  EXPECT_EQ(b->line[3], 220);
  ASSERT_EQ(b->spans.size(), 2U);
  EXPECT_EQ(b->spans[1].opacity, 0.55);
  EXPECT_FALSE(b->frozen);
  EXPECT_FALSE(parse_count_blink(Json(), "window_blink"));
  // A hard edge in the ground: two stops at one offset.
  auto edge = valid();
  edge["ground"]["stops"] =
      Json::parse("[[0, 1, 2, 3], [0.5, 1, 2, 3], [0.5, 9, 9, 9], [1, 9, 9, 9]]");
  EXPECT_EQ(parse_count_blink(edge, "window_blink")->stops.size(), 4U);
}

TEST(CountBlink, RefusesWhatItCannotDraw) {
  const struct {
    const char* path;  // a field, or ground.field
    Json value;
    const char* named;
  } cases[] = {
      {"width", 0, "`blink.width`"},
      {"x", "40", "`blink.x`"},
      {"y", 1e9, "`blink.y`"},
      {"ground", Json::array(), "`blink.ground`"},
      {"ground.x1", nullptr, "`blink.ground.x1`"},
      {"ground.stops", Json::array(), "`blink.ground.stops`"},
      {"ground.stops", Json::parse("[[0, 1, 2]]"), "`blink.ground.stops`"},
      {"ground.stops", Json::parse("[[0, 1, 2, 256]]"), "`blink.ground.stops`"},
      {"ground.stops", Json::parse("[[0, 1, 2, 2.5]]"), "`blink.ground.stops`"},
      {"ground.stops", Json::parse("[[0.6, 1, 2, 3], [0.5, 1, 2, 3]]"), "`blink.ground.stops`"},
      {"ground.stops", Json::parse("[[0, 1, 2, 3], [1.5, 1, 2, 3]]"), "`blink.ground.stops`"},
      {"periodMs", 20, "`blink.periodMs`"},
      {"spans", Json::parse("[[0.1, 1], [0.5, 0.5]]"), "`blink.spans`"},
      {"spans", Json::parse("[[0, 1], [0.5, 0.5], [0.5, 1]]"), "`blink.spans`"},
      {"spans", Json::parse("[[0, 1], [1, 0.5]]"), "`blink.spans`"},
      {"spans", Json::parse("[[0, 1.2]]"), "`blink.spans`"},
      {"spans", Json::parse("[[0, \"1\"]]"), "`blink.spans`"},
      {"elapsedMs", -5, "`blink.elapsedMs`"},
      {"frozen", "yes", "`blink.frozen`"},
  };
  for (const auto& c : cases) {
    auto blink = valid();
    const std::string path = c.path;
    if (path.starts_with("ground.")) {
      blink["ground"][path.substr(7)] = c.value;
    } else {
      blink[path] = c.value;
    }
    const auto why = refusal(blink);
    EXPECT_NE(why.find(c.named), std::string::npos) << c.path << ": " << why;
  }
  // Too many stops or spans: a page asks for one count's blink, not a film.
  auto many = valid();
  many["ground"]["stops"] = Json::array();
  for (int i = 0; i < 9; ++i) many["ground"]["stops"].push_back({i / 10.0, 1, 2, 3});
  EXPECT_NE(refusal(many).find("`blink.ground.stops`"), std::string::npos);
  EXPECT_NE(refusal(Json(3)).find("expected an object or null"), std::string::npos);
}

TEST(CountBlink, OpacityHoldsFromEachSpanToTheNext) {
  const auto b = *parse_count_blink(valid(), "window_blink");
  const struct {
    double at;
    double opacity;
    double next;  // ms to the next change
  } cases[] = {
      {0, 1, 672},       {300, 1, 372},       {671.9, 1, 0.1}, {672, 0.55, 528},
      {1000, 0.55, 200}, {1199.5, 0.55, 0.5}, {1200, 1, 672},  {2400 + 672, 0.55, 528},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blink_opacity(b, c.at), c.opacity) << c.at;
    EXPECT_NEAR(blink_next_change_ms(b, c.at), c.next, 1e-6) << c.at;
  }
  // Spans of the same opacity are one: the change is at the next other.
  auto twice = valid();
  twice["spans"] = Json::parse("[[0, 1], [0.25, 1], [0.5, 0.4], [0.75, 0.4]]");
  const auto t = *parse_count_blink(twice, "window_blink");
  EXPECT_NEAR(blink_next_change_ms(t, 100), 500, 1e-6);
  EXPECT_NEAR(blink_next_change_ms(t, 700), 500, 1e-6);
  // One opacity all through: nothing changes within a period.
  auto steady = valid();
  steady["spans"] = Json::parse("[[0, 0.5]]");
  EXPECT_EQ(blink_next_change_ms(*parse_count_blink(steady, "window_blink"), 100), 1200);
}

}  // namespace
}  // namespace tkv
