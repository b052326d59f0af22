// SPDX-License-Identifier: MIT
// The content security policy of the served pages, directive by directive.

#include "core/page_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace tkv {
namespace {

// Directive name to its sources, as the engine reads the header.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string name;
    words >> name;
    std::string sources;
    // Sources are joined again with single spaces, so the comparisons below do not depend on the
    // spacing of the header.
    for (std::string w; words >> w;) sources += (sources.empty() ? "" : " ") + w;
    EXPECT_FALSE(name.empty()) << policy;
    // An engine keeps the first of two directives with the same name and ignores the second, so a
    // repeat would silently lose its sources.
    EXPECT_TRUE(out.emplace(name, sources).second) << "twice: " << name;
  }
  return out;
}

TEST(PagePolicy, TheProductRefusesAllButItsOwnScriptsStylesImagesAndFonts) {
  const std::map<std::string, std::string> expected = {
      {"default-src", "'none'"}, {"script-src", "tkv:"},   {"style-src", "tkv:"},
      {"img-src", "tkv: data:"}, {"font-src", "tkv:"},     {"connect-src", "'none'"},
      {"frame-src", "'none'"},   {"object-src", "'none'"}, {"base-uri", "'none'"},
      {"form-action", "'none'"},
  };
  // The whole map is compared, so a directive that is added or dropped fails just as a changed
  // source does.
  EXPECT_EQ(directives(page_policy()), expected);
}

TEST(PagePolicy, ATestBuildGetsWhatItsAgentNeedsAndNoMore) {
  const TestAllowances allow{
      .connect_origin = "http://127.0.0.1:4711", .frames = true, .eval = true};
  const auto d = directives(page_policy(allow));
  EXPECT_EQ(d.at("default-src"), "'none'");
  EXPECT_EQ(d.at("script-src"), "tkv: 'unsafe-eval'");
  // The origin replaces 'none' instead of joining it, since 'none' has a meaning only as the sole
  // source.
  EXPECT_EQ(d.at("connect-src"), "tkv: http://127.0.0.1:4711");
  EXPECT_EQ(d.at("frame-src"), "tkv:");
  EXPECT_EQ(d.at("style-src"), "tkv:");
  // Each allowance alone.
  TestAllowances frames_alone;
  frames_alone.frames = true;
  // Frames must not open connections, and eval below must not open frames: each flag changes its
  // own directive and leaves the others closed.
  EXPECT_EQ(directives(page_policy(frames_alone)).at("connect-src"), "'none'");
  TestAllowances eval_alone;
  eval_alone.eval = true;
  EXPECT_EQ(directives(page_policy(eval_alone)).at("frame-src"), "'none'");
}

}  // namespace
}  // namespace tkv
