// SPDX-License-Identifier: MIT
// The allow-list of page calls: which window, by label, may make which call.

#include "core/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tkv {
namespace {

// `command` matters only when `op` is "invoke". The other operations leave it empty, and a refusal
// then names the operation instead of the command.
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
    {"window_alert", ""},
};
// Granted to the main and widget labels and also to a label of no kind, but not to `dock-outline`.
// These are the only calls the tests expect "stranger" to make.
constexpr Call kHostCommands[] = {{"invoke", "ntp_time_ms"},
                                  {"invoke", "list_windows"},
                                  {"invoke", "set_tray"},
                                  {"invoke", "tray_shown"},
                                  {"invoke", "window_list_source"}};
// "Window_show" and "window_show " differ from a real operation by one capital or one trailing
// space, so they hold the lookup to exact text. No row uses "invoke", so each refusal takes the
// "page operation" form.
constexpr Call kNeverGranted[] = {
    {"window_set_title", ""}, {"window_set_min_size", ""},   {"window_center", ""},
    {"window_maximize", ""},  {"window_set_fullscreen", ""}, {"webview_set_zoom", ""},
    {"Window_show", ""},      {"window_show ", ""},          {"", ""},
};

TEST(Capabilities, LabelsMatchThePatterns) {
  // "widget-" passes with nothing after the hyphen, because the pattern is a prefix that includes
  // the hyphen.
  for (const char* label : {"main", "widget-1765400000000", "widget-x", "widget-", "settings",
                            "list", "onboarding", "dock-outline"}) {
    EXPECT_TRUE(label_has_capability(label)) << label;
  }
  // The fixed names must match whole and in case, so "main2", "xmain" and "Main" fail. "widget"
  // lacks the hyphen and "widgets-1" has an "s" before it. "*" is an ordinary label here, not a
  // pattern.
  for (const char* label : {"stranger", "Main", "main2", "xmain", "widget", "widgets-1",
                            "settings-1", "lists", "dock", "dock-outline-2", "", "*"}) {
    EXPECT_FALSE(label_has_capability(label)) << label;
  }
}

// Crosses every label with all eight calls, so a call left out of `granted` must be refused. For
// "settings", two calls pass and the other six must give a refusal. A new group needs a call in
// `all`, or no row checks it.
TEST(Capabilities, EachWindowKindGetsTheGroupsItsPageUsesAndNoOther) {
  // One call of each group.
  const Call host{"invoke", "list_windows"};
  const Call command{"invoke", "audio_output_latency"};
  const Call login{"invoke", "plugin:autostart|enable"};
  const Call event{"emit", ""};
  const Call query{"window_exists", ""};
  const Call change{"window_set_position", ""};
  const Call create{"window_create", ""};
  const Call pulse{"window_alert", ""};
  const Call all[] = {host, command, login, event, query, change, create, pulse};
  const struct {
    const char* label;
    std::vector<Call> granted;
  } kinds[] = {
      {"main", {host, command, query, change, create, pulse}},
      {"widget-1765400000000", {host, command, query, change, create, pulse}},
      {"settings", {host, event}},
      {"list", {host, event, query}},
      {"onboarding", {host, login, query}},
      {"dock-outline", {}},
      {"stranger", {host}},
  };
  for (const auto& kind : kinds) {
    for (const auto& c : all) {
      // `Call` has no equality of its own, and comparing its `const char*` fields directly would
      // compare addresses. The views compare text. Both fields are needed: `host`, `command` and
      // `login` share the operation "invoke" and differ only in the command.
      const bool expected = std::ranges::any_of(kind.granted, [&](const Call& g) {
        return std::string_view(g.op) == c.op && std::string_view(g.command) == c.command;
      });
      // An empty result means granted; otherwise the result holds the refusal's text. No target is
      // passed here, since the calls that depend on one have their own test below.
      const auto refusal = check_capability(kind.label, c.op, c.command);
      EXPECT_EQ(!refusal, expected) << kind.label << " " << c.op << " " << c.command;
      // A test build's stand-in page gets every group under a kind's label.
      if (std::string_view(kind.label) != "stranger") {
        // The last argument turns on the test build's grant. "dock-outline" shows it best: its
        // list is empty, yet all eight calls must pass with the flag set.
        EXPECT_EQ(check_capability(kind.label, c.op, c.command, {}, true), std::nullopt)
            << kind.label;
      }
    }
  }
  // Covers granted calls that `all` leaves out, such as `harness_config` and `window_inner_size`.
  for (const auto& c : kGranted) {
    EXPECT_EQ(check_capability("main", c.op, c.command, {}, true), std::nullopt) << c.op;
  }
  EXPECT_EQ(*check_capability("dock-outline", "invoke", "set_tray"),
            "command `set_tray` is not allowed for window `dock-outline`");
}

TEST(Capabilities, AuxiliaryWindowsRaiseWidgetsAndCloseThemselvesAlone) {
  // {operation, target}: what the call names by its "label" argument.
  const struct {
    const char* op;
    const char* target;
    // Read only in the auxiliary windows' loop. The widget, outline and "stranger" checks after it
    // reuse the operations and targets but expect one answer for all rows.
    bool granted;  // to the auxiliary windows, as the caller below
  } cases[] = {
      {"window_show", "main", true},
      {"window_focus", "widget-17", true},
      {"window_unminimize", "widget-17", true},
      {"window_show", "<caller>", true},
      {"window_close", "<caller>", true},
      // Another window, of any kind, is not theirs to change.
      {"window_close", "main", false},
      {"window_close", "widget-17", false},
      {"window_hide", "main", false},
      {"window_hide", "<caller>", false},
      {"window_set_position", "main", false},
      {"window_set_position", "<caller>", false},
      {"window_set_size", "widget-17", false},
      {"window_ignore_cursor", "main", false},
      {"window_ignore_cursor", "<caller>", false},
      {"window_start_drag", "<caller>", false},
      // Raising is for widgets: not another auxiliary window, the outline or
      // a window of no kind, and a label that only starts like one is not one.
      {"window_show", "dock-outline", false},
      {"window_focus", "stranger", false},
      {"window_show", "widgets-1", false},
      {"window_close", "", false},
      {"window_show", "", false},
  };
  for (const char* caller : {"settings", "list", "onboarding"}) {
    for (const auto& c : cases) {
      // "<caller>" stands for the calling window's own label. With caller "settings", the
      // `window_close` row marked true asks to close "settings", while the row naming "main" must
      // be refused.
      const std::string target = std::string_view(c.target) == "<caller>" ? caller : c.target;
      const auto refusal = check_capability(caller, c.op, "", target);
      EXPECT_EQ(!refusal, c.granted) << caller << " " << c.op << " " << target;
      if (refusal) {
        // The text names the caller, not the target, so it reads the same whichever window the
        // call was aimed at.
        EXPECT_EQ(*refusal, "page operation `" + std::string(c.op) +
                                "` is not allowed for window `" + caller + "`");
      }
    }
    // One auxiliary window raises no other.
    for (const char* other : {"settings", "list", "onboarding"}) {
      // A window's own label is skipped because showing and closing itself is granted by the table
      // above.
      if (std::string_view(other) == caller) continue;
      EXPECT_TRUE(check_capability(caller, "window_show", "", other)) << caller << " " << other;
      EXPECT_TRUE(check_capability(caller, "window_close", "", other)) << caller << " " << other;
    }
  }
  // Widgets change any window; the outline and a window of no kind none.
  for (const auto& c : cases) {
    // These rows have no fixed target, so they are skipped outside the auxiliary loop. The widget
    // is granted the remaining rows whatever their target, even the empty one.
    if (std::string_view(c.target) == "<caller>") continue;
    EXPECT_EQ(check_capability("widget-3", c.op, "", c.target), std::nullopt) << c.op;
    EXPECT_TRUE(check_capability("dock-outline", c.op, "", c.target)) << c.op;
    EXPECT_TRUE(check_capability("stranger", c.op, "", c.target)) << c.op;
  }
  // Closing itself is a right of the auxiliary windows, not of every caller: a label of no kind is
  // refused even that.
  EXPECT_TRUE(check_capability("stranger", "window_close", "", "stranger"));
}

// The path is compared without a leading slash or a query, so "/index.html" and "index.html?x=1"
// both count as `index.html`. The name itself must be exact: "index.htm" and an empty path are
// refused.
TEST(Capabilities, EachWindowKindShowsItsOnePage) {
  const struct {
    const char* label;
    const char* path;
    bool allowed;
  } cases[] = {
      {"main", "index.html", true},
      {"main", "/index.html", true},
      {"widget-17", "index.html?x=1", true},
      {"settings", "settings.html?target=widget-17", true},
      {"list", "list.html", true},
      {"onboarding", "onboarding.html", true},
      {"dock-outline", "outline.html", true},
      {"settings", "index.html", false},
      {"dock-outline", "index.html", false},
      {"main", "settings.html", false},
      {"widget-17", "outline.html", false},
      {"main", "index.htm", false},
      {"list", "", false},
      // Labels outside the kinds may show any page, with the host commands alone.
      {"stranger", "settings.html", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!check_label_page(c.label, c.path), c.allowed) << c.label << " " << c.path;
  }
  // The refusal quotes the path as it was asked for, with its query, though the query plays no
  // part in the decision.
  EXPECT_EQ(*check_label_page("settings", "index.html?target=main"),
            "window `settings` shows settings.html only, not `index.html`");
  EXPECT_EQ(page_of_label("widget-5"), "index.html");
  // No page belongs to a label of no kind, which agrees with the "stranger" row above being
  // allowed a page.
  EXPECT_EQ(page_of_label("stranger"), std::nullopt);
}

TEST(Capabilities, OtherWindowsGetTheHostCommandsAlone) {
  for (const auto& c : kHostCommands) {
    EXPECT_EQ(check_capability("stranger", c.op, c.command), std::nullopt) << c.command;
    EXPECT_EQ(check_capability("main", c.op, c.command), std::nullopt) << c.command;
    // Having a kind does not bring the host commands with it: the outline has a page but may call
    // none of them.
    EXPECT_TRUE(check_capability("dock-outline", c.op, c.command)) << c.command;
  }
  for (const auto& c : kGranted) {
    const auto refusal = check_capability("stranger", c.op, c.command);
    // Asserted rather than expected, because the next lines read through `refusal`, which must
    // hold a value.
    ASSERT_TRUE(refusal) << c.op << " " << c.command;
    EXPECT_NE(refusal->find("`stranger`"), std::string::npos) << *refusal;
    // For "invoke" the refusal must name the command, as in `harness_config`; for "emit" it must
    // name the operation. Searching with the backticks included keeps a longer name from matching.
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
      // The group depends on the call alone, not on the label, so the refusal below must hold for
      // all three labels.
      EXPECT_EQ(operation_group(c.op, c.command), OperationGroup::kRefused) << c.op;
      const auto refusal = check_capability(label, c.op, c.command);
      ASSERT_TRUE(refusal) << label << " " << c.op;
      // The name is quoted even when empty: the last row gives "page operation `` is not allowed
      // for window `main`".
      EXPECT_EQ(*refusal, "page operation `" + std::string(c.op) + "` is not allowed for window `" +
                              label + "`");
    }
  }
}

}  // namespace
}  // namespace tkv
