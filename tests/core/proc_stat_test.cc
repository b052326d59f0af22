// SPDX-License-Identifier: MIT
// The fields read from /proc/<pid>/stat.

#include "core/proc_stat.h"

#include <gtest/gtest.h>

#include <optional>

namespace tkv {
namespace {

// The name ends at the last closing parenthesis, so `77 (a) b (c)) R 1` gives the name `a) b (c)`
// and parent 1. Parent 0 is valid; a missing, negative or partly numeric one is refused.
TEST(ProcStat, NamesWithSpacesAndParentheses) {
  struct Case {
    const char* stat;
    std::optional<StatFields> expected;
  };
  const Case cases[] = {
      {"4242 (WebKitWebProces) S 4200 4242 4200 0 -1", StatFields{"WebKitWebProces", 4200}},
      {"77 (a) b (c)) R 1 77 77", StatFields{"a) b (c)", 1}},
      {"1 (init) S 0 1 1", StatFields{"init", 0}},
      {"12 (x) S", std::nullopt},
      {"12 (x) S -4 1", std::nullopt},
      {"12 (x) S 4x 1", std::nullopt},
      {"12 x S 4 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_proc_stat(c.stat);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.stat;
    // Both sides are known to agree here, so an empty result means the refusal was expected.
    if (!got) continue;
    EXPECT_EQ(got->comm, c.expected->comm) << c.stat;
    EXPECT_EQ(got->ppid, c.expected->ppid) << c.stat;
  }
}

}  // namespace
}  // namespace tkv
