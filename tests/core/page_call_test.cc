// SPDX-License-Identifier: MIT
// Page calls as the host receives them: the parse, the size limit named
// from the call's opening, the rejection texts, and releasing a call.

#include "core/page_call.h"

#include <gtest/gtest.h>

#include <string>

namespace tkv {
namespace {

TEST(PageCalls, ParsedOrRefused) {
  const auto call = parse_page_call(
      R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[1,2,[3]],"width":1}}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->op, "invoke");
  const Args invoke(call->op, call->args);
  EXPECT_EQ(invoke.text("command"), "set_tray");
  EXPECT_EQ(invoke_arguments(invoke), Json::parse(R"({"rgba":[1,2,[3]],"width":1})"));

  const auto bare = parse_page_call(R"({"op":"window_show"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->args, Json::object());
  EXPECT_EQ(invoke_arguments(Args("invoke", bare->args)), Json::object());

  for (const char* bad : {"", "null", "[]", "{}", R"({"op":3})", R"({"op":null,"args":{}})",
                          "{\"op\":\"x\"", "\xff"}) {
    EXPECT_FALSE(parse_page_call(bad).has_value()) << bad;
  }

  // Nesting: the call object and its args are two levels of the limit;
  // brackets inside strings do not count.
  const auto nested = [](int levels, const std::string& inside = "") {
    return R"({"op":"emit","args":{"event":"e","payload":)" + std::string(levels, '[') + inside +
           std::string(levels, ']') + "}}";
  };
  EXPECT_TRUE(parse_page_call(nested(kMaxPageCallDepth - 2)).has_value());
  EXPECT_TRUE(parse_page_call(nested(kMaxPageCallDepth - 2, R"("[[[\"{{")")).has_value());
  EXPECT_FALSE(parse_page_call(nested(kMaxPageCallDepth - 1)).has_value());
  EXPECT_EQ(page_call_error(nested(500000)),
            "malformed page call: arrays and objects nested deeper than 64 levels");
}

TEST(PageCalls, SizeLimitNamesTheCallFromItsOpeningAlone) {
  // A call text of `size` bytes that starts with `opening`; the rest is not JSON.
  const auto text = [](std::string opening, std::size_t size) {
    opening.resize(size, 'x');
    return opening;
  };
  const std::string emit = R"({"op":"emit","args":{"event":"e","payload":")";
  const std::string tray = R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[)";
  const std::string tray_limit = " is larger than the limit of 1114112 bytes";
  const std::string limit = " is larger than the limit of 65536 bytes";
  const struct {
    std::string opening;
    std::size_t largest;  // the longest text accepted
    std::string message;  // the refusal one byte beyond
  } cases[] = {
      {tray, kMaxPageCallBytes, "call to `set_tray`" + tray_limit},
      {emit, kMaxOrdinaryPageCallBytes, "call to `emit`" + limit},
      {R"({"op":"invoke","args":{"command":"plugin:autostart|enable","args":)",
       kMaxOrdinaryPageCallBytes, "call to `plugin:autostart|enable`" + limit},
      {R"({"op":"invoke","args":{"command":"ntp_time_ms","args":)", kMaxOrdinaryPageCallBytes,
       "call to `ntp_time_ms`" + limit},
      // The tray's allowance goes to the set_tray command as the bridge writes it, alone.
      {R"({"op":"invoke","args":{"args":{},"command":"set_tray"}})", kMaxOrdinaryPageCallBytes,
       "call to `invoke`" + limit},
      {R"({"op":"set_tray","args":)", kMaxOrdinaryPageCallBytes, "call to `set_tray`" + limit},
      {R"({"op":"window_create","args":)", kMaxOrdinaryPageCallBytes,
       "call to `window_create`" + limit},
      // Nothing from the page is echoed unless it is a plain name.
      {R"({"op":"emit\u0060; x","args":)", kMaxOrdinaryPageCallBytes,
       "call to `(unnamed)`" + limit},
      {R"({"op":"Emit","args":)", kMaxOrdinaryPageCallBytes, "call to `(unnamed)`" + limit},
      {R"({"op":")" + std::string(200, 'a'), kMaxOrdinaryPageCallBytes,
       "call to `(unnamed)`" + limit},
      {R"({"args":{},"op":"emit"})", kMaxOrdinaryPageCallBytes, "call to `(unnamed)`" + limit},
      {"", kMaxOrdinaryPageCallBytes, "call to `(unnamed)`" + limit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oversized_page_call(text(c.opening, c.largest)), std::nullopt) << c.opening;
    EXPECT_EQ(oversized_page_call(text(c.opening, c.largest + 1)), c.message) << c.opening;
  }
  // The largest real call, a 256 x 256 tray image of three-digit values, fits.
  std::string largest = tray;
  for (int i = 0; i < 256 * 256 * 4; ++i) largest += "255,";
  largest += R"(255],"width":256,"height":256,"tooltip":"ES 5M \u00b7 01:12 to close"}}})";
  EXPECT_EQ(oversized_page_call(largest), std::nullopt) << largest.size();
}

TEST(PageCalls, ALoneSurrogateIsNamedByCommandAndArgument) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[1],"tooltip":"a\ud800b"}}})",
       "invalid args `tooltip` for command `set_tray`: a string with a lone UTF-16 surrogate"},
      {R"({"op":"emit","args":{"event":"tkv-cmd","payload":{"list":[1,{"x":[2,"\udc00"]}]}}})",
       "invalid args `payload.list[1].x[1]` for `emit`: a string with a lone UTF-16 surrogate"},
      {R"({"op":"window_create","args":{"label":"settings","options":{"title":"\ud83d"}}})",
       "invalid args `options.title` for `window_create`: a string with a lone UTF-16 surrogate"},
      {R"({"op":"invoke","args":{"command":"\ud800"}})",
       "invalid args `command` for `invoke`: a string with a lone UTF-16 surrogate"},
      {R"({"op":"\ud800"})", "malformed page call: a string with a lone UTF-16 surrogate"},
      {R"({"op":"emit","args":{"event":"x","pay load":"\ud800"}})",
       "malformed page call `emit`: a string with a lone UTF-16 surrogate"},
      // A pair is a character, not an error.
      {R"({"op":"emit","args":{"event":"x","payload":"\ud83d\ude00"}})", nullptr},
      {R"({"op":"emit","args":)", "malformed page call"},
  };
  for (const auto& c : cases) {
    if (!c.message) {
      EXPECT_TRUE(parse_page_call(c.text).has_value()) << c.text;
      continue;
    }
    EXPECT_FALSE(parse_page_call(c.text).has_value()) << c.text;
    EXPECT_EQ(page_call_error(c.text), c.message) << c.text;
  }
}

TEST(PageCalls, ReleaseEmptiesNestedArraysAndKeepsTheShape) {
  Json j = Json::parse(R"({"a":[1,[2,3],{"b":[4]}],"c":{"d":[5,6]},"e":7})");
  release_json(j);
  EXPECT_EQ(j, Json::parse(R"({"a":[],"c":{"d":[]},"e":7})"));
}

}  // namespace
}  // namespace tkv
