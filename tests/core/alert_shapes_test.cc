// SPDX-License-Identifier: MIT
// The alert's shapes as a page may ask the host for them, and their opacity
// tracks, which must step as the page's own animations do: the cases are
// the table the page's tests read too (tests/fixtures/alert_tracks.json).

#include "core/alert_shapes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tkv {
namespace {

Json border() {
  return Json::parse(R"({"border": {"x": 8, "y": 8.5, "width": 160, "height": 208,
    "radii": [12, 12, 12, 12], "border": 1, "colour": [240, 180, 41]},
    "periodMs": 1400, "spans": [[0, 0.55], [0.25, 0.8], [0.5, 1], [0.75, 0.8]]})");
}

Json ground() {
  return Json::parse(R"({"ground": {"x": 40, "y": 60.5, "width": 80, "height": 32,
    "x0": 10, "y0": 0, "x1": 150, "y1": 220, "stops": [[0, 38, 40, 56], [1, 30, 32, 48]]},
    "periodMs": 1200, "spans": [[0, 0], [0.56, 0.45]]})");
}

std::string refusal(const Json& shapes) {
  try {
    parse_alert_shapes(shapes, "window_alert");
  } catch (const ArgError& e) {
    return e.what();
  }
  return "";
}

TEST(AlertShapes, ParsesBordersAndGroundsAndNullStops) {
  const auto shapes = parse_alert_shapes(Json::array({border(), ground()}), "window_alert");
  ASSERT_EQ(shapes.size(), 2U);
  const auto& b = std::get<BorderShape>(shapes[0].shape);
  EXPECT_EQ(b.box.y, 8.5);
  EXPECT_EQ(b.colour[1], 180);
  EXPECT_EQ(shapes[0].track.spans.size(), 4U);
  EXPECT_EQ(shapes[0].elapsed_ms, 0);
  EXPECT_FALSE(shapes[0].frozen);
  const auto& g = std::get<GroundBox>(shapes[1].shape);
  EXPECT_EQ(g.stops[1].colour[2], 48);
  EXPECT_EQ(g.line[3], 220);
  EXPECT_EQ(shapes[1].track.spans[1].opacity, 0.45);
  EXPECT_TRUE(parse_alert_shapes(Json(), "window_alert").empty());
  EXPECT_TRUE(parse_alert_shapes(Json::array(), "window_alert").empty());

  auto held = border();
  held["elapsedMs"] = 350.5;
  held["frozen"] = true;
  EXPECT_TRUE(parse_alert_shapes(Json::array({held}), "window_alert")[0].frozen);
  // Radii past half the shorter side are drawn as a browser draws them.
  auto pill = border();
  pill["border"]["height"] = 66;
  pill["border"]["radii"] = {40, 40, 40, 40};
  EXPECT_EQ(std::get<BorderShape>(parse_alert_shapes(Json::array({pill}), "window_alert")[0].shape)
                .radii[2],
            33);
  // A hard edge in the ground: two stops at one offset.
  auto edge = ground();
  edge["ground"]["stops"] =
      Json::parse("[[0, 1, 2, 3], [0.5, 1, 2, 3], [0.5, 9, 9, 9], [1, 9, 9, 9]]");
  EXPECT_EQ(std::get<GroundBox>(parse_alert_shapes(Json::array({edge}), "window_alert")[0].shape)
                .stops.size(),
            4U);
}

TEST(AlertShapes, RefusesWhatItCannotDraw) {
  const struct {
    bool of_border;    // the border's case, else the ground's
    const char* path;  // a field of the shape, or of its border or ground (`.field`)
    Json value;
    const char* named;
  } cases[] = {
      {true, ".width", 0, "`shapes[0].border.width`"},
      {true, ".height", "208", "`shapes[0].border.height`"},
      {true, ".x", 1e9, "`shapes[0].border.x`"},
      {true, ".border", 0, "`shapes[0].border.border`"},
      {true, ".radii", Json::array({12, 12, 12}), "`shapes[0].border.radii`"},
      {true, ".radii", Json::array({12, 12, "a", 12}), "`shapes[0].border.radii`"},
      {true, ".colour", Json::array({1, 2, 256}), "`shapes[0].border.colour`"},
      {true, ".colour", Json::array({1, 2}), "`shapes[0].border.colour`"},
      {true, "border", Json::array(), "`shapes[0].border`"},
      {false, "ground", 3, "`shapes[0].ground`"},
      {false, ".x1", nullptr, "`shapes[0].ground.x1`"},
      {false, ".stops", Json::array(), "`shapes[0].ground.stops`"},
      {false, ".stops", Json::parse("[[0, 1, 2]]"), "`shapes[0].ground.stops`"},
      {false, ".stops", Json::parse("[[0, 1, 2, 256]]"), "`shapes[0].ground.stops`"},
      {false, ".stops", Json::parse("[[0, 1, 2, 2.5]]"), "`shapes[0].ground.stops`"},
      {false, ".stops", Json::parse("[[0.6, 1, 2, 3], [0.5, 1, 2, 3]]"),
       "`shapes[0].ground.stops`"},
      {false, ".stops", Json::parse("[[0, 1, 2, 3], [1.5, 1, 2, 3]]"), "`shapes[0].ground.stops`"},
      {false, "periodMs", 20, "`shapes[0].periodMs`"},
      {false, "periodMs", 1200.5, "`shapes[0].periodMs`"},
      {false, "spans", Json::parse("[[0.1, 1], [0.5, 0.5]]"), "`shapes[0].spans`"},
      {false, "spans", Json::parse("[[0, 1], [0.5, 0.5], [0.5, 1]]"), "`shapes[0].spans`"},
      {false, "spans", Json::parse("[[0, 1], [1, 0.5]]"), "`shapes[0].spans`"},
      {false, "spans", Json::parse("[[0, 1.2]]"), "`shapes[0].spans`"},
      {false, "spans", Json::parse("[[0, \"1\"]]"), "`shapes[0].spans`"},
      {false, "elapsedMs", -5, "`shapes[0].elapsedMs`"},
      {false, "frozen", "yes", "`shapes[0].frozen`"},
  };
  for (const auto& c : cases) {
    auto shape = c.of_border ? border() : ground();
    const std::string path = c.path;
    if (path.starts_with(".")) {
      shape[c.of_border ? "border" : "ground"][path.substr(1)] = c.value;
    } else {
      shape[path] = c.value;
    }
    const auto why = refusal(Json::array({shape}));
    EXPECT_NE(why.find(c.named), std::string::npos) << c.path << ": " << why;
  }
  // Both a border and a ground, or neither.
  auto both = border();
  both["ground"] = ground()["ground"];
  EXPECT_NE(refusal(Json::array({both})).find("a border or a ground"), std::string::npos);
  EXPECT_NE(refusal(Json::array({Json::object()})).find("a border or a ground"), std::string::npos);
  // The second shape is named as the second.
  EXPECT_NE(refusal(Json::array({border(), 7})).find("`shapes[1]`"), std::string::npos);
  // A page draws an alert, not a film: a few shapes, a few stops, a few
  // dozen spans.
  EXPECT_NE(refusal(Json::array({border(), border(), border(), border(), border()}))
                .find("up to 4 shapes"),
            std::string::npos);
  auto many = ground();
  many["ground"]["stops"] = Json::array();
  for (int i = 0; i < 9; ++i) many["ground"]["stops"].push_back({i / 10.0, 1, 2, 3});
  EXPECT_NE(refusal(Json::array({many})).find("`shapes[0].ground.stops`"), std::string::npos);
  EXPECT_NE(refusal(Json(3)).find("expected null or up to 4 shapes"), std::string::npos);
  EXPECT_NE(refusal(Json::object()).find("expected null or up to 4 shapes"), std::string::npos);
}

// The host repaints a step no sooner than a display refreshes: a page that
// asks for a faster pulse or blink is refused.
TEST(AlertShapes, EachOpacityHoldsAtLeastAFrame) {
  const struct {
    int period_ms;
    const char* spans;
    bool taken;
  } cases[] = {
      // 120 steps each way in 100 ms: a change every 0.42 ms.
      {100, "[[0, 0], [0.004, 0.5], [0.5, 1], [0.504, 0.5]]", false},
      // 15 ms, at the start of the period and across its end.
      {1000, "[[0, 1], [0.015, 0.5]]", false},
      {1000, "[[0, 1], [0.5, 0.5], [0.985, 0.2]]", false},
      {200, "[[0, 1], [0.5, 0.5], [0.58, 1], [0.6, 0.2]]", false},
      // 16 ms each, and a short span of the opacity before it (no change).
      {1000, "[[0, 1], [0.016, 0.5]]", true},
      {1200, "[[0, 1], [0.55, 1], [0.56, 0.55]]", true},
      {1000, "[[0, 1], [0.5, 0.5], [0.99, 1]]", true},
  };
  for (const auto& c : cases) {
    auto shape = ground();
    shape["periodMs"] = c.period_ms;
    shape["spans"] = Json::parse(c.spans);
    const auto why = refusal(Json::array({shape}));
    if (c.taken) {
      EXPECT_EQ(why, "") << c.spans;
    } else {
      EXPECT_NE(why.find("at least 16 ms"), std::string::npos) << c.spans << ": " << why;
    }
  }
}

Json fixture() {
  std::ifstream in(std::string(TKV_SOURCE_DIR) + "/tests/fixtures/alert_tracks.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The shared table: the page's animations step so too (the page's tests).
TEST(AlertShapes, TracksStepAsTheSharedTable) {
  const Json table = fixture();
  ASSERT_GE(table["cases"].size(), 3U);
  for (const Json& c : table["cases"]) {
    const std::string what = c["what"];
    auto shape = ground();
    shape["periodMs"] = c["track"]["periodMs"];
    shape["spans"] = c["track"]["spans"];
    const auto parsed = parse_alert_shapes(Json::array({shape}), "window_alert");
    const OpacityTrack& track = parsed.at(0).track;
    for (const Json& s : c["samples"]) {
      const double at = s[0];
      EXPECT_NEAR(opacity_at(track, at), s[1].get<double>(), 1e-9) << what << " at " << at;
      EXPECT_NEAR(next_change(track, at), s[2].get<double>(), 1e-3) << what << " at " << at;
    }
    // Stepping from change to change visits each change of a period once.
    int changes = 0;
    for (std::size_t i = 0; i < track.spans.size(); ++i) {
      const auto& before = track.spans[i == 0 ? track.spans.size() - 1 : i - 1];
      if (track.spans[i].opacity != before.opacity) ++changes;
    }
    double t = 0.5;
    int stepped = 0;
    for (double next = t + next_change(track, t); next < track.period_ms + 0.5;
         next = t + next_change(track, t)) {
      t = next;
      ++stepped;
    }
    EXPECT_EQ(stepped, changes) << what;
  }
}

}  // namespace
}  // namespace tkv
