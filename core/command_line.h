// SPDX-License-Identifier: MIT
// The program's few command-line options. They are answered before any
// display, bus or data folder is touched, so they work anywhere.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/launch.h"

namespace tkv {

enum class CommandLineAction { run, help, version, usage_error };

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  // What a run asks of the program (run only): a plain start, or one of the
  // tray menu's actions, done by the running program if there is one.
  LaunchAction launch = LaunchAction::activate;
  // The first argument not understood (usage_error only).
  std::string bad_argument;
};

// Reads the arguments after the program name. Any argument that is not an
// option of ours is an error, wherever it stands, and so is a second action
// option; otherwise --help wins over --version, and both over an action.
CommandLine parse_command_line(std::span<const std::string_view> args);
// The same for main()'s arguments, the program name first.
CommandLine parse_command_line(int argc, const char* const* argv);

// "Tickvane 0.1.0\n"
std::string version_text();
// What the program is, its options, and where it keeps its data and its
// start-at-login entry.
std::string help_text();

// Answers --help, --version and bad arguments on `out` and `err`; returns
// the exit status then (0, or 2 for a usage error), or nothing when the
// program should start.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err);

}  // namespace tkv
