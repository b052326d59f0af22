// SPDX-License-Identifier: MIT
// Argument checking and dispatch of host commands.

#include "core/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tkv {
namespace {

// A command shaped like set_tray, so that every kind of argument is read.
CommandRegistry registry_with_probe(int& runs) {
  CommandRegistry r;
  // The handler keeps a reference to the caller's counter, so the counter must outlive the
  // registry.
  r.add("probe", [&runs](const Args& a) {
    const auto rgba = a.bytes("rgba");
    const auto w = a.u32("width");
    const auto h = a.u32("height");
    const auto tip = a.text("tooltip");
    // Counted only after all four arguments have been read. A bad one throws before this line, so
    // a count of 0 proves that the command's own work never began.
    ++runs;
    return Json{{"n", rgba.size()}, {"w", w}, {"h", h}, {"tip", tip}};
  });
  return r;
}

// Turns the callback form of dispatch into a return value. The callback writes to a local
// variable, so this helper suits only commands that reply before dispatch returns. An ASSERT
// cannot be used in a function that returns a value, so an unsettled call is reported and then
// yields a placeholder error.
CommandResult call(const CommandRegistry& r, std::string_view name, const Json& args) {
  std::optional<CommandResult> out;
  r.dispatch(name, args, [&out](CommandResult res) { out = std::move(res); });
  EXPECT_TRUE(out.has_value()) << "dispatch must settle synchronous commands at once";
  return out.value_or(CommandError{"unsettled"});
}

struct Case {
  const char* what;
  Json args;
  const char* error_part;  // nullptr: the call succeeds
};

TEST(Commands, ArgumentTable) {
  const Json good = {{"rgba", {0, 255, 1, 2}}, {"width", 1}, {"height", 1}, {"tooltip", "ES"}};
  // Works on a copy, so one case cannot affect the next. A key that is not in the good arguments
  // is added, as the "extra" case needs.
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
  // The width cases sit on both sides of the unsigned 32-bit limit: 4294967295 is accepted and
  // 4294967296 refused. A float is refused even when it is whole, as 2.0 is. Byte errors give the
  // zero-based position, so {0, 256} fails at index 1.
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
    // Each case gets its own counter and registry, so the expected count is exactly 1 or 0
    // whatever ran before.
    int runs = 0;
    const auto r = registry_with_probe(runs);
    const auto result = call(r, "probe", c.args);
    if (c.error_part == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Json>(result)) << c.what;
      EXPECT_EQ(runs, 1) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandError>(result)) << c.what;
      // Only a part of the message is compared, which lets a case state just the words that matter
      // to it; the full text is printed on failure.
      EXPECT_NE(std::get<CommandError>(result).text.find(c.error_part), std::string::npos)
          << c.what << ": " << std::get<CommandError>(result).text;
      EXPECT_EQ(runs, 0) << c.what << ": the command must not run";
    }
  }
}

TEST(Commands, UnknownCommandAndNonObjectArguments) {
  int runs = 0;
  const auto r = registry_with_probe(runs);
  const auto unknown = call(r, "list_windows", Json::object());
  ASSERT_TRUE(std::holds_alternative<CommandError>(unknown));
  EXPECT_EQ(std::get<CommandError>(unknown).text, "command list_windows not found");

  // The probe needs named arguments, so arrays, scalars and null are all turned down with an error
  // that names the command, and the handler is not entered.
  for (const Json& args : {Json::array({1, 2}), Json("x"), Json(nullptr), Json(3)}) {
    const auto res = call(r, "probe", args);
    ASSERT_TRUE(std::holds_alternative<CommandError>(res)) << args.dump();
    EXPECT_NE(std::get<CommandError>(res).text.find("`probe`"), std::string::npos);
  }
  EXPECT_EQ(runs, 0);
}

// Registering with kNone drops the passed value before the handler sees it. Even {"x": 1} gives
// false for has("x"), and arguments that are not an object cause no error. The final count of 6 is
// one run for each input.
TEST(Commands, ACommandWithoutArgumentsIgnoresWhateverIsPassed) {
  CommandRegistry r;
  int runs = 0;
  r.add(
      "bare",
      [&runs](const Args& a) {
        ++runs;
        return Json(a.has("x"));
      },
      CommandRegistry::Arguments::kNone);
  for (const Json& args :
       {Json::object(), Json::array({1, 2}), Json("x"), Json(nullptr), Json(3), Json{{"x", 1}}}) {
    const auto res = call(r, "bare", args);
    ASSERT_TRUE(std::holds_alternative<Json>(res)) << args.dump();
    EXPECT_EQ(std::get<Json>(res), Json(false)) << args.dump();
  }
  EXPECT_EQ(runs, 6);
}

TEST(Commands, CommandFailureRejectsWithItsText) {
  CommandRegistry r;
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void. The failure text reaches the caller unchanged, without the "invalid args" wording used
  // for argument errors.
  r.add("fails", [](const Args&) -> Json { throw CommandFailure("disk on fire"); });
  const auto res = call(r, "fails", Json::object());
  ASSERT_TRUE(std::holds_alternative<CommandError>(res));
  EXPECT_EQ(std::get<CommandError>(res).text, "disk on fire");
}

TEST(Commands, AsyncCommandSettlesLater) {
  CommandRegistry r;
  Reply saved;
  // Moving the reply out of the handler keeps it usable after dispatch has returned. The result
  // stays empty until the saved reply is called, and that call fills it at once.
  r.add_async("later", [&saved](const Args&, Reply reply) { saved = std::move(reply); });
  std::optional<CommandResult> out;
  r.dispatch("later", Json::object(), [&out](CommandResult res) { out = std::move(res); });
  EXPECT_FALSE(out.has_value());
  saved(Json(42));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::get<Json>(*out), 42);
}

}  // namespace
}  // namespace tkv
