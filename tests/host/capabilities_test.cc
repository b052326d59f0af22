// SPDX-License-Identifier: MIT
// The allow-list of page calls: which window, by label, may make which call.

#include "host/capabilities.h"

#include <gtest/gtest.h>

#include <string>

namespace tkv {
namespace {

// Runs tables of calls through the permission check under several window labels and compares each
// answer: nullopt for an allowed call, a refusal text for the rest. The tables stand for three
// outcomes: granted to listed windows alone, granted to an unlisted window as well, and refused to
// each label tried. An entry pairs an operation with a command name, which is empty unless the
// operation is an invoke. The label patterns are tested first, because the later tests depend on
// which labels count as listed.
struct Call {
  const char* op;
  const char* command;
};

// One call of each group, and operations no window may use.
constexpr Call kGranted[] = {
    {"invoke", "plugin:autostart|enable"},
    {"invoke", "harness_config"},
    {"invoke", "audio_output_latency"},
    {"emit", ""},
    {"window_exists", ""},
    {"window_inner_size", ""},
    {"window_set_position", ""},
    {"window_set_size", ""},
    {"window_start_drag", ""},
    {"window_create", ""},
};
constexpr Call kHostCommands[] = {{"invoke", "ntp_time_ms"},
                                  {"invoke", "list_windows"},
                                  {"invoke", "set_tray"},
                                  {"invoke", "tray_shown"},
                                  {"invoke", "window_list_source"}};
// The last three entries show that matching is exact: a capital letter, a trailing space or an
// empty operation is enough for a refusal.
constexpr Call kNeverGranted[] = {
    {"window_set_title", ""}, {"window_set_min_size", ""},   {"window_center", ""},
    {"window_maximize", ""},  {"window_set_fullscreen", ""}, {"webview_set_zoom", ""},
    {"Window_show", ""},      {"window_show ", ""},          {"", ""},
};

TEST(Capabilities, LabelsMatchThePatterns) {
  // The part after the hyphen may be anything, even nothing, as in "widget-".
  for (const char* label : {"main", "widget-1765400000000", "widget-x", "widget-", "settings",
                            "list", "onboarding", "dock-outline"}) {
    EXPECT_TRUE(label_has_capability(label)) << label;
  }
  // Only the widget pattern takes a suffix, so "settings-1" and "dock-outline-2" fail, and "*" is
  // an ordinary label here, not a wildcard.
  for (const char* label : {"stranger", "Main", "main2", "xmain", "widget", "widgets-1",
                            "settings-1", "lists", "dock", "dock-outline-2", "", "*"}) {
    EXPECT_FALSE(label_has_capability(label)) << label;
  }
}

TEST(Capabilities, ListedWindowsGetEveryGroup) {
  for (const char* label : {"main", "widget-x", "settings", "dock-outline"}) {
    for (const auto& c : kGranted) {
      EXPECT_EQ(check_capability(label, c.op, c.command), std::nullopt) << label << " " << c.op;
    }
  }
}

TEST(Capabilities, OtherWindowsGetTheHostCommandsAlone) {
  for (const auto& c : kHostCommands) {
    EXPECT_EQ(check_capability("stranger", c.op, c.command), std::nullopt) << c.command;
    EXPECT_EQ(check_capability("main", c.op, c.command), std::nullopt) << c.command;
  }
  for (const auto& c : kGranted) {
    const auto refusal = check_capability("stranger", c.op, c.command);
    ASSERT_TRUE(refusal) << c.op << " " << c.command;
    EXPECT_NE(refusal->find("`stranger`"), std::string::npos) << *refusal;
    // A refused invoke is reported by its command, any other call by its operation, so the
    // expected name depends on which one it is.
    const std::string named = std::string(c.op) == "invoke" ? c.command : c.op;
    EXPECT_NE(refusal->find("`" + named + "`"), std::string::npos) << *refusal;
  }
  EXPECT_EQ(*check_capability("stranger", "window_set_size", ""),
            "page operation `window_set_size` is not allowed for window `stranger`");
  EXPECT_EQ(*check_capability("stranger", "invoke", "plugin:autostart|enable"),
            "command `plugin:autostart|enable` is not allowed for window `stranger`");
  // A command name that only looks like a host command is not one.
  EXPECT_TRUE(check_capability("stranger", "invoke", "set_tray "));
  EXPECT_TRUE(check_capability("stranger", "invoke", ""));
}

TEST(Capabilities, SomeOperationsAreRefusedEverywhere) {
  for (const char* label : {"main", "widget-1", "stranger"}) {
    for (const auto& c : kNeverGranted) {
      // The group is worked out without a label, which is why the refusal below is the same for
      // listed and unlisted windows.
      EXPECT_EQ(operation_group(c.op, c.command), OperationGroup::kRefused) << c.op;
      const auto refusal = check_capability(label, c.op, c.command);
      ASSERT_TRUE(refusal) << label << " " << c.op;
      EXPECT_EQ(*refusal, "page operation `" + std::string(c.op) + "` is not allowed for window `" +
                              label + "`");
    }
  }
}

}  // namespace
}  // namespace tkv
