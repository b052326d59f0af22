// SPDX-License-Identifier: MIT
// The window list as a compositor reports it: what is kept, in which order,
// and what a malformed report or entry does.
#include "services/compositor_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/page_table.h"

namespace tkv {
namespace {

constexpr std::int64_t kOwnPid = 4242;

// An entry that passes every filter, so a test can spoil one field and know that field is the
// reason it was left out. The pid must differ from kOwnPid.
Json window(std::string title, int stacking) {
  return {{"title", std::move(title)},
          {"x", 10},
          {"y", -20},
          {"w", 600},
          {"h", 400},
          {"pid", 77},
          {"normal", true},
          {"minimized", false},
          {"skipTaskbar", false},
          {"onCurrentDesktop", true},
          {"stacking", stacking}};
}

std::vector<std::string> titles(const std::vector<WindowRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.title);
  return out;
}

TEST(CompositorWindows, KeepsOrdinaryWindowsOfOthersFrontMostFirst) {
  Json report = Json::array();
  report.push_back(window("back", 1));
  report.push_back(window("front", 7));
  report.push_back(window("middle", 3));
  // Our window has the highest stacking of all, so it would head the list if the process id were
  // not checked.
  auto ours = window("ours", 9);
  ours["pid"] = kOwnPid;
  report.push_back(ours);
  // One reason each to be left out.
  const std::vector<std::pair<const char*, Json>> dropped = {
      {"normal", false}, {"minimized", true}, {"skipTaskbar", true}, {"onCurrentDesktop", false},
      {"w", 0},          {"h", -5},           {"title", ""},
  };
  for (const auto& [field, value] : dropped) {
    // Stacking 5 lies between front with 7 and middle with 3, so an entry kept by mistake would
    // appear between those two.
    auto w = window(std::string("dropped by ") + field, 5);
    w[field] = value;
    report.push_back(w);
  }
  const auto records = compositor_window_records(report.dump(), kOwnPid);
  ASSERT_TRUE(records.has_value());
  // The order follows stacking from high to low, 7, 3, 1, and not the order of the report.
  EXPECT_EQ(titles(*records), (std::vector<std::string>{"front", "middle", "back"}));
  const auto& front = records->front();
  // A negative position is kept as it is; only the width and height have to be positive.
  EXPECT_EQ(std::vector<int>({front.x, front.y, front.w, front.h}),
            std::vector<int>({10, -20, 600, 400}));
}

TEST(CompositorWindows, LeavesOutEntriesWithAFieldMissingOrOfTheWrongKind) {
  Json report = Json::array();
  report.push_back(window("good", 1));
  for (const char* field : {"title", "x", "y", "w", "h", "pid", "normal", "minimized",
                            "skipTaskbar", "onCurrentDesktop", "stacking"}) {
    auto missing = window(std::string("no ") + field, 2);
    missing.erase(field);
    report.push_back(missing);
    auto wrong = window(std::string("text ") + field, 2);
    // The title gets a number because the text 5 would be a valid title; for the other fields the
    // same text is the wrong kind, even though it reads as a number.
    wrong[field] = field == std::string("title") ? Json(5) : Json("5");
    report.push_back(wrong);
  }
  auto fractional = window("fractional x", 2);
  fractional["x"] = 10.5;
  report.push_back(fractional);
  auto huge = window("x past 32 bits", 2);
  // Cut to 32 bits this would become 705032704, a believable position, so the range has to be
  // checked before the value is narrowed.
  huge["x"] = 5000000000LL;
  report.push_back(huge);
  // Elements that are not objects are skipped one by one; they do not make the whole report
  // invalid.
  report.push_back("not an object");
  report.push_back(nullptr);
  const auto records = compositor_window_records(report.dump(), kOwnPid);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(titles(*records), (std::vector<std::string>{"good"}));
}

TEST(CompositorWindows, LongTitlesAreCutAtACharacter) {
  // 'é' is two bytes: the cut must not split one.
  std::string long_title;
  while (long_title.size() < kMaxCompositorTitleBytes + 10) long_title += "\xC3\xA9";
  Json report = Json::array();
  report.push_back(window(long_title, 1));
  const auto records = compositor_window_records(report.dump(), kOwnPid);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1U);
  // The exact size holds because the limit is even and each character takes two bytes. With an odd
  // limit, a cut between characters would be one byte shorter.
  EXPECT_EQ(records->front().title.size(), kMaxCompositorTitleBytes);
  EXPECT_EQ(records->front().title, long_title.substr(0, kMaxCompositorTitleBytes));
}

TEST(CompositorWindows, RefusesAReportThatIsNotAnArrayOfWindows) {
  // Text that is not UTF-8, or a lone surrogate, is not JSON: the script
  // sends well-formed titles, so such a report comes from somewhere else.
  for (const std::string bad : {"", "{", "{}", "null", "\"windows\"", "[1,2",
                                "[{\"title\":\"\xFF\"}]", "[{\"title\":\"\\ud800\"}]"}) {
    EXPECT_FALSE(compositor_window_records(bad, kOwnPid).has_value()) << bad;
  }
  EXPECT_FALSE(compositor_window_records(std::string(kMaxCompositorReportBytes + 1, ' '), kOwnPid)
                   .has_value());
  Json many = Json::array();
  // The loop runs to one entry past the limit. Null entries are otherwise just skipped, as the
  // test above shows, so the refusal here comes from the count alone.
  for (std::size_t i = 0; i <= kMaxCompositorWindows; ++i) many.push_back(nullptr);
  EXPECT_FALSE(compositor_window_records(many.dump(), kOwnPid).has_value());
  // An empty array is a valid report of no windows and must stay distinct from a refused one,
  // which has no value at all.
  const auto empty = compositor_window_records("[]", kOwnPid);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(CompositorWindows, TheKwinScriptIsToldWhereToReport) {
  const auto* entry = find_page(compositor_scripts(), "/kwin_window_list.js");
  ASSERT_NE(entry, nullptr);
  const auto source = decompress(*entry);
  ASSERT_TRUE(source.has_value());
  // The three values are the service, the path and the interface. They are written into the script
  // as a JSON object, which is why the quote in the interface comes out escaped and the keys stand
  // in alphabetical order.
  const auto script =
      script_reporting_to(*source, ":1.42", "/com/tickvane/desktop/WindowList", "x.y\"z");
  EXPECT_EQ(script.find("TKV-REPORT-TO"), std::string::npos);
  EXPECT_NE(
      script.find(
          R"(const REPORT_TO = {"iface":"x.y\"z","path":"/com/tickvane/desktop/WindowList","service":":1.42"};)"),
      std::string::npos);
  // The rest of the script is as shipped.
  EXPECT_EQ(script.size() - script.find("// Plasma 6"),
            source->size() - source->find("// Plasma 6"));
}

// The GNOME Shell extension filters and orders its report itself.
TEST(FilteredWindows, KeepsTheWindowsInTheirOrderAndLeavesOutBadEntries) {
  // Such an entry carries no pid, stacking or state fields, and the parser must not ask for them.
  const auto entry = [](std::string title) {
    return Json{{"title", std::move(title)}, {"x", -5}, {"y", 20}, {"w", 600}, {"h", 400}};
  };
  std::string long_title;
  while (long_title.size() < kMaxCompositorTitleBytes + 10) long_title += "\xC3\xA9";
  // With no stacking to sort by, the order of the array is the order of the result. The long title
  // comes last and is cut like those in the other format.
  Json report = Json::array({entry("front"), entry("back"), entry(long_title)});
  for (const char* field : {"title", "x", "y", "w", "h"}) {
    auto missing = entry(std::string("no ") + field);
    missing.erase(field);
    report.push_back(missing);
    auto wrong = entry(std::string("text ") + field);
    wrong[field] = field == std::string("title") ? Json(5) : Json("5");
    report.push_back(wrong);
  }
  // Each of these has the right type but an unusable value, so it passes a check of the kind alone
  // and must be caught by the check of the range or of the empty title.
  for (const auto& [field, value] : std::vector<std::pair<const char*, Json>>{
           {"w", 0}, {"h", -1}, {"x", 5000000000LL}, {"title", ""}}) {
    auto bad = entry(std::string("bad ") + field);
    bad[field] = value;
    report.push_back(bad);
  }
  report.push_back(nullptr);
  const auto records = filtered_window_records(report.dump());
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(
      titles(*records),
      (std::vector<std::string>{"front", "back", long_title.substr(0, kMaxCompositorTitleBytes)}));
  EXPECT_EQ(std::vector<int>(
                {records->front().x, records->front().y, records->front().w, records->front().h}),
            std::vector<int>({-5, 20, 600, 400}));

  // A report that cannot be parsed or is not an array is refused whole, unlike a bad entry, which
  // costs only itself.
  for (const std::string bad : {"", "{}", "[1,2", "[{\"title\":\"\\ud800\"}]"}) {
    EXPECT_FALSE(filtered_window_records(bad).has_value()) << bad;
  }
  EXPECT_FALSE(
      filtered_window_records(std::string(kMaxCompositorReportBytes + 1, ' ')).has_value());
}

}  // namespace
}  // namespace tkv
