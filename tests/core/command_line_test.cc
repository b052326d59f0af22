// SPDX-License-Identifier: MIT
// The command line: which arguments start the program, which answer and
// exit, and which are refused.

#include "core/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/display_error.h"
#include "core/launch.h"

namespace tkv {
namespace {

using Action = CommandLineAction;

struct Case {
  std::vector<std::string_view> args;
  Action action;
  std::string bad_argument;
  LaunchAction launch = LaunchAction::activate;
};

TEST(CommandLine, ParsesOptionsAndRefusesEverythingElse) {
  const std::vector<Case> cases = {
      {{}, Action::run, ""},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version"}, Action::version, ""},
      {{"-V"}, Action::version, ""},
      // --help wins over --version, in either order.
      {{"--version", "--help"}, Action::help, ""},
      {{"-h", "-V"}, Action::help, ""},
      // Anything else is refused wherever it stands, even after a good option.
      {{"--bogus"}, Action::usage_error, "--bogus"},
      {{"--version", "extra"}, Action::usage_error, "extra"},
      {{"--help", "-x"}, Action::usage_error, "-x"},
      {{"--help=yes"}, Action::usage_error, "--help=yes"},
      {{"-hV"}, Action::usage_error, "-hV"},
      {{""}, Action::usage_error, ""},
      {{"-"}, Action::usage_error, "-"},
      {{"--"}, Action::usage_error, "--"},
      // Toolkit options are not ours to take: the program has no display option.
      {{"--display=:1"}, Action::usage_error, "--display=:1"},
      // The tray menu's actions, one at a time.
      {{"--new-timer"}, Action::run, "", LaunchAction::new_timer},
      {{"--timers"}, Action::run, "", LaunchAction::timers},
      {{"--show-all"}, Action::run, "", LaunchAction::show_all},
      {{"--quit"}, Action::run, "", LaunchAction::quit},
      {{"--quit", "--new-timer"}, Action::usage_error, "--new-timer"},
      {{"--quit", "--quit"}, Action::usage_error, "--quit"},
      {{"--quit", "--help"}, Action::help, "", LaunchAction::quit},
      {{"-quit"}, Action::usage_error, "-quit"},
      {{"quit"}, Action::usage_error, "quit"},
      {{"--new_timer"}, Action::usage_error, "--new_timer"},
      {{"--activate"}, Action::usage_error, "--activate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto parsed = parse_command_line(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.bad_argument, c.bad_argument);
    if (parsed.action != Action::usage_error) {
      EXPECT_EQ(parsed.launch, c.launch);
    }
  }
}

TEST(LaunchAction, NamesAreTheDesktopEntryActionsBothWays) {
  for (const auto action : {LaunchAction::new_timer, LaunchAction::timers, LaunchAction::show_all,
                            LaunchAction::quit}) {
    EXPECT_EQ(launch_action_from_name(launch_action_name(action)), action);
  }
  EXPECT_EQ(launch_action_name(LaunchAction::new_timer), "new-timer");
  EXPECT_EQ(launch_action_name(LaunchAction::show_all), "show-all");
  // A plain start is Activate on the bus, never an action by name.
  EXPECT_EQ(launch_action_name(LaunchAction::activate), "");
  for (const char* name : {"", "activate", "Quit", "quit ", "new_timer", "list"}) {
    EXPECT_FALSE(launch_action_from_name(name).has_value()) << name;
  }
}

TEST(LaunchAction, StartupIdTimeIsTheNumberAfterTheLastTimeMark) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>> cases = {
      {"openbox-1234-host-tickvane-3_TIME98765", 98765},
      {"a_TIME1_TIME42", 42},
      {"_TIME4294967295", 4294967295U},
      {"_TIME4294967296", std::nullopt},  // past an X server time
      {"_TIME0", std::nullopt},           // 0 means no time to a window manager
      {"_TIME", std::nullopt},
      {"x_TIME12a", std::nullopt},
      {"x_TIME-12", std::nullopt},
      {"no-time-here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(startup_id_time(id), time) << id;
}

struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Answer answer(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"tickvane"};
  argv.insert(argv.end(), args);
  std::ostringstream out;
  std::ostringstream err;
  const auto status = answer_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
  const auto run = answer({});
  EXPECT_FALSE(run.status.has_value());
  EXPECT_EQ(run.out + run.err, "");

  const auto version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Tickvane " + std::string(app_info::kVersion) + "\n");
  EXPECT_EQ(version.err, "");

  const auto help = answer({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_text());
  EXPECT_EQ(help.err, "");

  const auto bad = answer({"--bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "tickvane: unrecognized argument '--bogus'\n" + help_text());
}

TEST(CommandLine, HelpSaysWhatItIsAndWhereItKeepsThings) {
  const auto help = help_text();
  for (const char* needle :
       {"Usage: tickvane [OPTION]", "always-on-top countdown", "--help", "--version", "--new-timer",
        "--timers", "--show-all", "--quit", "$XDG_DATA_HOME/tickvane", "~/.local/share/tickvane",
        "$XDG_CACHE_HOME/tickvane", "$XDG_CONFIG_HOME/autostart/tickvane.desktop",
        "~/.config/autostart/tickvane.desktop"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
  // A terminal's width: no line is longer than 80 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

TEST(DisplayFailure, NamesTheCause) {
  struct DisplayCase {
    DisplayEnvironment env;
    std::vector<std::string_view> says;
  };
  const std::vector<DisplayCase> cases = {
      // A Wayland session without Xwayland: no DISPLAY at all.
      {{"", "wayland-0", "wayland"},
       {"Wayland session has no X11 display", "apt install xwayland"}},
      {{"", "", "wayland"}, {"DISPLAY is not set", "Xwayland"}},
      {{"", "wayland-0", ""}, {"DISPLAY is not set", "Xwayland"}},
      // Xwayland configured but gone, or refusing us.
      {{":1", "wayland-0", "wayland"}, {"\":1\"", "Xwayland is not running or refused"}},
      // No desktop at all (a console, ssh).
      {{"", "", "tty"}, {"DISPLAY is not set", "desktop session"}},
      {{"", "", ""}, {"DISPLAY is not set", "desktop session"}},
      // A plain X11 session whose server is gone or closed to us.
      {{":0", "", "x11"}, {"\":0\"", "X server is not running", "XAUTHORITY"}},
  };
  for (const auto& c : cases) {
    const auto text = display_failure_text(c.env);
    for (const auto part : c.says)
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  // Only a Wayland session is told about Xwayland.
  EXPECT_EQ(display_failure_text({"", "", ""}).find("Xwayland"), std::string::npos);
  EXPECT_EQ(display_failure_text({":0", "", "x11"}).find("Xwayland"), std::string::npos);
}

}  // namespace
}  // namespace tkv
