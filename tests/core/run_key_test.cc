// SPDX-License-Identifier: MIT
// The Windows Run value and StartupApproved mark as text.
#include "core/run_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tkv::run_key {
namespace {

// The closing quote is followed by one space and nothing else. Reading the value back with
// program_of must give the path unchanged, including forward slashes, a share and UTF-8 letters.
TEST(RunKey, TheValueQuotesThePathAndEndsWithTheEmptyArguments) {
  const struct {
    const char* path;
    const char* value;
  } cases[] = {
      {R"(C:\Program Files\Tickvane\tickvane.exe)", R"("C:\Program Files\Tickvane\tickvane.exe" )"},
      {R"(d:/apps/tickvane.exe)", R"("d:/apps/tickvane.exe" )"},
      {R"(\\server\share\tickvane.exe)", R"("\\server\share\tickvane.exe" )"},
      {"C:\\Users\\J\xC3\xBCrgen\\tickvane.exe", "\"C:\\Users\\J\xC3\xBCrgen\\tickvane.exe\" "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_for(c.path), c.value) << c.path;
    EXPECT_EQ(program_of(value_for(c.path)), c.path) << c.path;
  }
}

TEST(RunKey, PathsTheShellWouldSplitOrMisreadAreRefused) {
  // Refused in turn are paths without a drive or share, a path relative to the current directory
  // of drive C, a share without a server name, the empty path, a quote that would end the quoted
  // part early, and control characters.
  for (const char* path : {"tickvane.exe", R"(\tickvane.exe)", R"(C:tickvane.exe)", R"(\\\x)", "",
                           R"(C:\a" & calc & ".exe)", "C:\\a\nb.exe", "C:\\a\tb.exe"}) {
    EXPECT_THROW(value_for(path), Error) << path;
  }
}

TEST(RunKey, TheProgramOfAValueWrittenByHandOrByUs) {
  const struct {
    const char* value;
    const char* program;
  } cases[] = {
      {R"("C:\x y\t.exe" )", R"(C:\x y\t.exe)"},
      {R"("C:\x y\t.exe" --flag)", R"(C:\x y\t.exe)"},
      {R"(C:\t.exe --flag)", R"(C:\t.exe)"},
      {R"(   "C:\t.exe")", R"(C:\t.exe)"},
      {R"("C:\unterminated)", R"(C:\unterminated)"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(program_of(c.value), c.program) << c.value;
}

// The last eight bytes decide and the first byte does not: twelve bytes starting with 0x02 and
// ending in 0x01 are off, while 0x03 followed by zeros is on. With fewer than eight bytes there is
// no stamp to read, so the entry stays on.
TEST(RunKey, TheMarkTurnsTheEntryOffOnlyWithATimeStamp) {
  using Mark = std::vector<std::uint8_t>;
  const struct {
    const char* name;
    Mark mark;
    bool on;
  } cases[] = {
      {"our own mark", Mark(kApprovedMark.begin(), kApprovedMark.end()), true},
      {"turned off with a stamp", {0x03, 0, 0, 0, 0x10, 0x2A, 0, 0, 0, 0, 0xD9, 0x01}, false},
      {"odd first byte, no stamp", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"one stamp byte, the last", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, false},
      {"shorter than a stamp", {0x03, 0xFF, 0xFF}, true},
      {"exactly a stamp", {0, 0, 0, 0, 0, 0, 0, 0x01}, false},
      {"empty", {}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(approved(c.mark), c.on) << c.name;
}

}  // namespace
}  // namespace tkv::run_key
