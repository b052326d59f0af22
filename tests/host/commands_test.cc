// SPDX-License-Identifier: MIT
// Argument checking and dispatch of host commands.

#include "host/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/page_call.h"

namespace tkv {
namespace {

// A command shaped like set_tray, so that every kind of argument is read.
CommandRegistry registry_with_probe(int& runs) {
  CommandRegistry r;
  // The handler keeps a reference to the caller's counter, so the counter must outlive the
  // returned registry.
  r.add("probe", [&runs](const Args& a) {
    const auto rgba = a.bytes("rgba");
    const auto w = a.u32("width");
    const auto h = a.u32("height");
    const auto tip = a.text("tooltip");
    // The count comes after all four reads. An argument that cannot be read leaves the handler
    // before this step, so a count of 0 proves that the body did not run.
    ++runs;
    return Json{{"n", rgba.size()}, {"w", w}, {"h", h}, {"tip", tip}};
  });
  return r;
}

// Dispatches a command and hands back its result as a return value. The callback writes into a
// local of this function, so this suits only commands that settle before dispatch returns; one
// that replied later would write to a variable that is gone. AsyncCommandSettlesLater calls
// dispatch directly for that reason.
CommandResult call(const CommandRegistry& r, std::string_view name, const Json& args) {
  std::optional<CommandResult> out;
  r.dispatch(name, args, [&out](CommandResult res) { out = std::move(res); });
  EXPECT_TRUE(out.has_value()) << "dispatch must settle synchronous commands at once";
  // An unsettled command has already failed the expectation above. The stand-by error lets the
  // calling test carry on instead of throwing on an empty optional.
  return out.value_or(CommandError{"unsettled"});
}

struct Case {
  const char* what;
  Json args;
  // The text only has to occur somewhere in the error, so a case can pin down the part it is about
  // and leave the rest free.
  const char* error_part;  // nullptr: the call succeeds
};

TEST(Commands, ArgumentTable) {
  const Json good = {{"rgba", {0, 255, 1, 2}}, {"width", 1}, {"height", 1}, {"tooltip", "ES"}};
  // Each variant is a fresh copy of the good arguments with one key set, replaced or added, so a
  // failing case has a single cause.
  auto with = [&good](const char* key, Json value) {
    Json j = good;
    j[key] = std::move(value);
    return j;
  };
  auto without = [&good](const char* key) {
    Json j = good;
    j.erase(key);
    return j;
  };
  // Numbers are judged by kind before value: 2.0 is refused although it is whole, while
  // 4294967295, the largest 32-bit value, passes and 4294967296 does not. An array error gives the
  // position of the bad element counted from zero, so {0, 256} fails at index 1.
  const Case cases[] = {
      {"all good", good, nullptr},
      {"extra keys are ignored", with("extra", 1), nullptr},
      {"u32 max", with("width", 4294967295u), nullptr},
      {"missing width", without("width"), "invalid args `width` for command `probe`: missing"},
      {"missing tooltip", without("tooltip"), "`tooltip` for command `probe`"},
      {"negative width", with("width", -1),
       "`width` for command `probe`: invalid value: integer `-1`"},
      {"fractional width", with("width", 1.5), "floating point `1.5`, expected an unsigned 32-bit"},
      {"integral float", with("height", 2.0), "floating point `2.0`"},
      {"width above u32", with("width", 4294967296ll), "integer `4294967296`"},
      {"width as text", with("width", "32"),
       "`width` for command `probe`: invalid value: a string"},
      {"width null", with("width", nullptr), "`width`"},
      {"byte above 255", with("rgba", {0, 256}),
       "`rgba` for command `probe`: invalid value at index 1"},
      {"negative byte", with("rgba", {-1}), "index 0: integer `-1`"},
      {"fractional byte", with("rgba", {0.5}), "index 0: floating point"},
      {"byte as text", with("rgba", {"1"}), "index 0: a string"},
      {"rgba not array", with("rgba", "abc"), "`rgba` for command `probe`: invalid type: a string"},
      {"tooltip number", with("tooltip", 5),
       "`tooltip` for command `probe`: invalid type: integer"},
      {"tooltip bool", with("tooltip", true), "boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    int runs = 0;
    // A new counter and registry for each case keep the expected count at exactly 0 or 1.
    const auto r = registry_with_probe(runs);
    const auto result = call(r, "probe", c.args);
    if (c.error_part == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Json>(result)) << c.what;
      EXPECT_EQ(runs, 1) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandError>(result)) << c.what;
      EXPECT_NE(std::get<CommandError>(result).text.find(c.error_part), std::string::npos)
          << c.what << ": " << std::get<CommandError>(result).text;
      EXPECT_EQ(runs, 0) << c.what << ": the command must not run";
    }
  }
}

TEST(Commands, UnknownCommandAndNonObjectArguments) {
  int runs = 0;
  const auto r = registry_with_probe(runs);
  // The registry holds only "probe", so a name that is real elsewhere is still unknown here.
  const auto unknown = call(r, "list_windows", Json::object());
  ASSERT_TRUE(std::holds_alternative<CommandError>(unknown));
  EXPECT_EQ(std::get<CommandError>(unknown).text, "command list_windows not found");

  // Arguments that are no object are refused before the handler counts a run, and the error still
  // names the command.
  for (const Json& args : {Json::array({1, 2}), Json("x"), Json(nullptr), Json(3)}) {
    const auto res = call(r, "probe", args);
    ASSERT_TRUE(std::holds_alternative<CommandError>(res)) << args.dump();
    EXPECT_NE(std::get<CommandError>(res).text.find("`probe`"), std::string::npos);
  }
  EXPECT_EQ(runs, 0);
}

TEST(Commands, ACommandWithoutArgumentsIgnoresWhateverIsPassed) {
  CommandRegistry r;
  int runs = 0;
  r.add(
      "bare",
      [&runs](const Args& a) {
        ++runs;
        // Reports whether the handler can see the key "x". The last input below does carry it, and
        // the answer must still be false: with Arguments::kNone the handler is shown none of what
        // was passed.
        return Json(a.has("x"));
      },
      CommandRegistry::Arguments::kNone);
  for (const Json& args :
       {Json::object(), Json::array({1, 2}), Json("x"), Json(nullptr), Json(3), Json{{"x", 1}}}) {
    const auto res = call(r, "bare", args);
    ASSERT_TRUE(std::holds_alternative<Json>(res)) << args.dump();
    EXPECT_EQ(std::get<Json>(res), Json(false)) << args.dump();
  }
  // One run for each of the six inputs, so none of them was refused on the way.
  EXPECT_EQ(runs, 6);
}

TEST(Commands, CommandFailureRejectsWithItsText) {
  CommandRegistry r;
  // The return type has to be written out: a lambda that only throws would be deduced to return
  // void, which does not fit a handler that yields Json.
  r.add("fails", [](const Args&) -> Json { throw CommandFailure("disk on fire"); });
  const auto res = call(r, "fails", Json::object());
  ASSERT_TRUE(std::holds_alternative<CommandError>(res));
  EXPECT_EQ(std::get<CommandError>(res).text, "disk on fire");
}

TEST(Commands, AsyncCommandSettlesLater) {
  CommandRegistry r;
  Reply saved;
  // The reply is moved out of the handler and kept, which is what lets the command finish after
  // dispatch has returned.
  r.add_async("later", [&saved](const Args&, Reply reply) { saved = std::move(reply); });
  std::optional<CommandResult> out;
  r.dispatch("later", Json::object(), [&out](CommandResult res) { out = std::move(res); });
  EXPECT_FALSE(out.has_value());
  // Calling the kept reply runs the callback given to dispatch, which fills the optional. That
  // variable must still be alive at this point.
  saved(Json(42));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::get<Json>(*out), 42);
}

}  // namespace
}  // namespace tkv

namespace tkv {
namespace {

TEST(PageCalls, ParsedOrRefused) {
  const auto call = parse_page_call(
      R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[1,2,[3]],"width":1}}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->op, "invoke");
  // Args is built from the name of the operation and its arguments, so the same typed reads serve
  // the outer call and a host command alike.
  const Args invoke(call->op, call->args);
  EXPECT_EQ(invoke.text("command"), "set_tray");
  // The inner arguments come back whole, with the nested array intact, and without the command
  // name that stood beside them.
  EXPECT_EQ(invoke_arguments(invoke), Json::parse(R"({"rgba":[1,2,[3]],"width":1})"));

  const auto bare = parse_page_call(R"({"op":"window_show"})");
  ASSERT_TRUE(bare.has_value());
  // A call without "args" gets an empty object in its place, and so does an invoke without inner
  // arguments. Code further on can therefore read keys without testing for a missing object first.
  EXPECT_EQ(bare->args, Json::object());
  EXPECT_EQ(invoke_arguments(Args("invoke", bare->args)), Json::object());

  // The operation must be present and be a string. The last two inputs are a text that breaks off
  // and a byte that is not UTF-8.
  for (const char* bad : {"", "null", "[]", "{}", R"({"op":3})", R"({"op":null,"args":{}})",
                          "{\"op\":\"x\"", "\xff"}) {
    EXPECT_FALSE(parse_page_call(bad).has_value()) << bad;
  }

  // Nesting: the call object and its args are two levels of the limit;
  // brackets inside strings do not count.
  const auto nested = [](int levels, const std::string& inside = "") {
    // The payload array adds its levels to the two objects around it, so the depth of the whole
    // text is levels + 2.
    return R"({"op":"emit","args":{"event":"e","payload":)" + std::string(levels, '[') + inside +
           std::string(levels, ']') + "}}";
  };
  // With a limit of 64 this builds 62 arrays inside two objects, exactly 64 levels. One array more
  // makes 65 and is refused below.
  EXPECT_TRUE(parse_page_call(nested(kMaxPageCallDepth - 2)).has_value());
  // The escaped quote in the middle must not be taken for the end of the string, or the braces
  // after it would be counted as levels.
  EXPECT_TRUE(parse_page_call(nested(kMaxPageCallDepth - 2, R"("[[[\"{{")")).has_value());
  EXPECT_FALSE(parse_page_call(nested(kMaxPageCallDepth - 1)).has_value());
  // This text is about a million bytes long, and the answer still speaks of depth: size is judged
  // by oversized_page_call alone, not here.
  EXPECT_EQ(page_call_error(nested(500000)),
            "malformed page call: arrays and objects nested deeper than 64 levels");
}

TEST(PageCalls, SizeLimitNamesTheCallFromItsOpeningAlone) {
  // A call text of `size` bytes that starts with `opening`; the rest is not JSON.
  const auto text = [](std::string opening, std::size_t size) {
    // Filling with x leaves the text broken as JSON, so the name can only come from reading the
    // opening and not from a full parse. Each opening below is far shorter than its limit, so none
    // is cut.
    opening.resize(size, 'x');
    return opening;
  };
  const std::string emit = R"({"op":"emit","args":{"event":"e","payload":")";
  const std::string tray = R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[)";
  // The limits are spelled out as numbers here while the cases use the constants, so a change of
  // either constant fails the test until the text is changed too.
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
    // Tests the border from both sides: a text of exactly the limit gives no message, and one byte
    // more gives the full refusal.
    EXPECT_EQ(oversized_page_call(text(c.opening, c.largest)), std::nullopt) << c.opening;
    EXPECT_EQ(oversized_page_call(text(c.opening, c.largest + 1)), c.message) << c.opening;
  }
  // The largest real call, a 256 x 256 tray image of three-digit values, fits.
  std::string largest = tray;
  // 256 x 256 pixels of four values make 262,144 values of four bytes each with the comma, or
  // 1,048,576 bytes. The limit of 1,114,112 leaves 65,536 bytes for the opening and the fields
  // after the image. The value added next ends the list without a comma.
  for (int i = 0; i < 256 * 256 * 4; ++i) largest += "255,";
  largest += R"(255],"width":256,"height":256,"tooltip":"ES 5M \u00b7 01:12 to close"}}})";
  EXPECT_EQ(oversized_page_call(largest), std::nullopt) << largest.size();
}

// The error leads to the bad string by its path. For an invoke the path starts inside the inner
// arguments and the command is named; for other operations it starts at "args". In the second case
// list[1] is the object, and x[1] is the second element of its array. A key that is no plain name,
// such as "pay load", is left out and only the operation is named. When the operation itself holds
// the surrogate, nothing is named.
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
    // A case without a message is one that must parse, so there is no error to ask for.
    if (!c.message) {
      EXPECT_TRUE(parse_page_call(c.text).has_value()) << c.text;
      continue;
    }
    // page_call_error is asked only about a text that the parser has just refused.
    EXPECT_FALSE(parse_page_call(c.text).has_value()) << c.text;
    EXPECT_EQ(page_call_error(c.text), c.message) << c.text;
  }
}

// An array loses all its elements, including objects within it, while objects outside arrays keep
// their keys. So "a" and "c.d" end as empty arrays, and the plain number "e" is untouched.
TEST(PageCalls, ReleaseEmptiesNestedArraysAndKeepsTheShape) {
  Json j = Json::parse(R"({"a":[1,[2,3],{"b":[4]}],"c":{"d":[5,6]},"e":7})");
  release_json(j);
  EXPECT_EQ(j, Json::parse(R"({"a":[],"c":{"d":[]},"e":7})"));
}

}  // namespace
}  // namespace tkv
