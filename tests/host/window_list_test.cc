// SPDX-License-Identifier: MIT
// Titles of other applications' windows are outside input: whatever bytes
// they hold, the command answers valid UTF-8 and never fails.

#include "services/window_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tkv {
namespace {

// Tests how window titles are repaired and how the list command answers. Titles pass through small
// functions on bytes: one replaces invalid UTF-8, one converts Latin-1 and one drops a last
// character that was cut off. The command is then run on a lister with fixed records, so its JSON
// can be compared exactly and no display is needed. A real lister is made only for the case where
// no display answers.
struct Utf8Case {
  const char* what;
  std::string in;
  std::string out;
};

TEST(WindowList, TitlesBecomeValidUtf8) {
  // The replacement character U+FFFD in its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // Each bad byte gets its own mark, not each bad sequence: the overlong form E0 80 AF gives
  // three. F4 8F BF BF is U+10FFFF, the last code point, and stays; F4 90 80 80 lies just past it
  // and gives four.
  const Utf8Case cases[] = {
      {"ascii", "Chart EURUSD", "Chart EURUSD"},
      {"two, three and four byte forms", "Caf\xC3\xA9 \xE5\x9B\xBE \xF0\x9F\x93\x88",
       "Caf\xC3\xA9 \xE5\x9B\xBE \xF0\x9F\x93\x88"},
      {"a stray continuation byte", "a\x80z", "a" + r + "z"},
      {"a Latin-1 byte", "Caf\xE9", "Caf" + r},
      {"a sequence cut at the end", "ab\xE5\x9B", "ab" + r + r},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"a UTF-16 surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.what;
  // A Latin-1 byte has the value of its code point, so E9 becomes the two bytes C3 A9, and ASCII
  // stays one byte.
  EXPECT_EQ(latin1_to_utf8("Caf\xE9 \xFF"), "Caf\xC3\xA9 \xC3\xBF");
}

TEST(WindowList, ATitleCutShortLosesOnlyItsBrokenLastCharacter) {
  // The lead byte tells how many bytes should follow. In "ab" E5 9B the lead announces three bytes
  // and two are there, so both go. Without this step valid_utf8 would turn them into two marks at
  // the end of the title.
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "Chart", "Chart"},
      {"whole two-byte end", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"two-byte lead alone", "Caf\xC3", "Caf"},
      {"three-byte form, one byte of it", "ab\xE5", "ab"},
      {"three-byte form, two bytes of it", "ab\xE5\x9B", "ab"},
      {"whole three-byte end", "ab\xE5\x9B\xBE", "ab\xE5\x9B\xBE"},
      {"four-byte form, three bytes of it", "x\xF0\x9F\x93", "x"},
      {"whole four-byte end", "x\xF0\x9F\x93\x88", "x\xF0\x9F\x93\x88"},
      // Not a cut: left for valid_utf8 to mark.
      {"stray continuation bytes", "a\x80\x80\x80\x80", "a\x80\x80\x80\x80"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_cut_utf8_tail(c.in), c.out) << c.what;
}

class FixedLister final : public WindowLister {
 public:
  std::vector<WindowRecord> list() override {
    // The first title holds a quote, a backslash and a closing tag, and its position is negative,
    // so the answer shows that both come through the JSON unharmed.
    return {{"Chart \"quoted\" \\ </script>", -1920, -40, 1920, 1080}, {"b", 0, 0, 1, 1}};
  }
  std::uint64_t round_trips() const override { return 0; }
};

TEST(WindowList, CommandAnswersRecordsAndIgnoresArguments) {
  CommandRegistry registry;
  add_window_list_command(registry, std::make_shared<FixedLister>());
  for (const Json& args : {Json::object(), Json{{"anything", {1, 2}}}}) {
    std::optional<CommandResult> out;
    registry.dispatch("list_windows", args, [&out](CommandResult r) { out = std::move(r); });
    ASSERT_TRUE(out.has_value());
    // get_if gives null when the command settled with an error, so the assertion stops the test
    // before the value is read.
    const auto* json = std::get_if<Json>(&*out);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(*json, Json::parse(R"([{"title":"Chart \"quoted\" \\ </script>","x":-1920,"y":-40,
                                    "w":1920,"h":1080},{"title":"b","x":0,"y":0,"w":1,"h":1}])"));
  }
}

TEST(WindowList, NoDisplayGivesAnEmptyList) {
  // A display that cannot exist: the lister answers nothing, every time.
  auto lister = make_window_lister(":65000", nullptr);
  EXPECT_TRUE(lister->list().empty());
  // Asking twice shows that the first failure leaves the lister usable and that the answer stays
  // empty.
  EXPECT_TRUE(lister->list().empty());
}

}  // namespace
}  // namespace tkv
