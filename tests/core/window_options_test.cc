// SPDX-License-Identifier: MIT
// Window creation options as pages send them, the labels windows take and
// the page addresses pages may open.

#include "core/window_options.h"

#include <gtest/gtest.h>

namespace tkv {
namespace {

// Nests the options under the argument name as a page's call does, so that errors carry the full
// path, such as `options.width`.
WindowOptions parse(const Json& options) {
  const Json args = {{"options", options}};
  return parse_window_options(Args("window_create", args), "options");
}

// The first part pins what an empty object gives, the second a full definition with a position,
// including a negative x.
TEST(WindowOptions, DefaultsAndTheWidgetDefinition) {
  const auto d = parse(Json::object());
  EXPECT_EQ(d.width, 176);
  EXPECT_TRUE(d.center);
  EXPECT_TRUE(d.decorations);
  EXPECT_TRUE(d.visible);
  const auto w = parse({{"title", "Tickvane"},
                        {"width", 176},
                        {"height", 224},
                        {"x", -40},
                        {"y", 1200},
                        {"resizable", false},
                        {"maximizable", false},
                        {"decorations", false},
                        {"transparent", true},
                        {"alwaysOnTop", true},
                        {"skipTaskbar", false}});
  EXPECT_EQ(w.x, -40);
  EXPECT_EQ(w.y, 1200);
  // Centering is on by default; giving x and y turns it off.
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.always_on_top);
  const auto m = manager_window_options();
  EXPECT_EQ(m.width, 176);
  EXPECT_EQ(m.height, 224);
  EXPECT_FALSE(m.decorations);
  EXPECT_TRUE(m.always_on_top);
  EXPECT_FALSE(m.skip_taskbar);
  // These options carry no position, so the window stays centered.
  EXPECT_TRUE(m.center);
  // Names the host has no option for are passed over, whatever their value.
  const auto u = parse({{"shadow", false}, {"width", 200}, {"blur", {{"radius", 3}}}});
  EXPECT_EQ(u.width, 200);
  EXPECT_TRUE(u.decorations);
}

TEST(WindowOptions, BadOptionsNameTheOption) {
  // Each case pairs bad options with a fragment the message must contain. A lone x is refused
  // because a position needs both numbers. In the last case the error must name `visible`, which
  // shows that a null title is not itself an error.
  const std::pair<Json, const char*> cases[] = {
      {{{"width", 10.5}}, "`options.width`"},
      {{{"width", 4}}, "`options.width` for command `window_create`: 4 is outside"},
      {{{"height", 100000}}, "`options.height`"},
      {{{"x", "10"}}, "`options.x`"},
      {{{"x", 10}}, "x and y must be given together"},
      {{{"alwaysOnTop", 1}}, "`options.alwaysOnTop`"},
      {{{"title", nullptr}, {"visible", "yes"}}, "`options.visible`"},
  };
  for (const auto& [options, part] : cases) {
    try {
      parse(options);
      // Reached only when parse returned normally. An exception of another type is not caught here
      // and fails the test through the framework.
      ADD_FAILURE() << options.dump() << " was accepted";
    } catch (const ArgError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
  // Here the options value is a number instead of an object, which must raise the same error type.
  EXPECT_THROW(parse_window_options(Args("window_create", {{"options", 3}}), "options"), ArgError);
}

TEST(PageAddresses, RelativeAppAddressesOnly) {
  EXPECT_EQ(app_page_uri("index.html"), "tkv://app/index.html");
  EXPECT_EQ(app_page_uri("settings.html?target=widget-1765000000000"),
            "tkv://app/settings.html?target=widget-1765000000000");
  // A colon is accepted inside the query, though the addresses below that open with a scheme are
  // refused.
  EXPECT_EQ(app_page_uri("list.html?a=b:c"), "tkv://app/list.html?a=b:c");
  // Covers the empty address, absolute paths, other schemes, parent directories, a fragment, a
  // backslash and a control character. Refusal is an empty optional, not an exception.
  const char* refused[] = {"",
                           "/index.html",
                           "//evil.example/x.html",
                           "http://127.0.0.1/",
                           "javascript:alert(1)",
                           "data:text/html,x",
                           "../index.html",
                           "a/../../b.html",
                           "index.html#x",
                           "in\\dex.html",
                           "index.html\n"};
  for (const char* a : refused) EXPECT_FALSE(app_page_uri(a).has_value()) << a;
  EXPECT_TRUE(is_app_uri("tkv://app/index.html"));
  EXPECT_FALSE(is_app_uri("tkv://app.evil/index.html"));
  EXPECT_FALSE(is_app_uri("tkv://appx/"));
  EXPECT_FALSE(is_app_uri("http://app/"));
}

// The accepted labels use letters, digits, hyphens and underscores. Spaces, slashes, quotes, dots
// and non-ASCII letters are refused.
TEST(PageAddresses, Labels) {
  for (const char* ok : {"main", "widget-1765000000000", "dock-outline", "a_b"}) {
    EXPECT_TRUE(valid_label(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "a/b", "a\"b", "\xc3\xa9", "x.y"}) {
    EXPECT_FALSE(valid_label(bad)) << bad;
  }
  // Every character here is allowed, so it is the length of 65 that is refused.
  EXPECT_FALSE(valid_label(std::string(65, 'a')));
}

}  // namespace
}  // namespace tkv
