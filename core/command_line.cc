// SPDX-License-Identifier: MIT
#include "core/command_line.h"

#include <sstream>
#include <vector>

#include "core/app_info.h"

namespace tkv {

// Boils the arguments down to one outcome and answers help, version and mistakes itself, leaving
// only a real start to the caller. answer_command_line passes main()'s arguments to the parser,
// which skips the program name and reads the rest in one pass, and then picks a text and an exit
// status from the result.
CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine result;
  bool have_action = false;
  for (const auto arg : args) {
    const auto action =
        arg.starts_with("--") ? launch_action_from_name(arg.substr(2)) : std::nullopt;
    if (action) {
      // Even the same action twice is an error. The result is built anew, so nothing read earlier
      // survives in it.
      if (have_action)
        return {CommandLineAction::usage_error, LaunchAction::activate, std::string(arg)};
      have_action = true;
      result.launch = *action;
    } else if (arg == "-h" || arg == "--help") {
      result.action = CommandLineAction::help;
    } else if (arg == "-V" || arg == "--version") {
      // Version is taken only while nothing else is chosen, whereas help overwrites it, so help
      // wins in either order.
      if (result.action == CommandLineAction::run) result.action = CommandLineAction::version;
    } else {
      // Returns at once, so the first bad argument is the one named, even after a --help.
      return {CommandLineAction::usage_error, LaunchAction::activate, std::string(arg)};
    }
  }
  return result;
}

std::string version_text() {
  return std::string(app_info::kName) + " " + std::string(app_info::kVersion) + "\n";
}

std::string help_text() {
  const auto exe = app_info::kExecutable;
  // The same folder name forms the entry's path in entry_path; the paths printed below must follow
  // any change there.
  const auto folder = app_info::kDataFolder;
  std::ostringstream s;
  s << "Usage: " << exe << " [OPTION]\n"
    << app_info::kDescription << "\n"
    << "Each timer is a small window; the tray icon's menu adds timers, lists them,\n"
    << "shows hidden ones and quits. The program runs once per session: starting it\n"
    << "again shows every timer of the running one, and the options below act on\n"
    << "the running one as the menu does.\n"
    << "\n"
    << "Options:\n"
    << "  --new-timer    add a timer\n"
    << "  --timers       open the timers list\n"
    << "  --show-all     show every timer, hidden ones included\n"
    << "  --quit         end the running program (starts nothing when none runs)\n"
    << "  -h, --help     print this help and exit\n"
    << "  -V, --version  print the name and version and exit\n"
    << "\n"
    << "Files:\n"
    << "  $XDG_DATA_HOME/" << folder << "  (default ~/.local/share/" << folder << ")\n"
    << "      settings, timers and the clock offset, in the web view's local storage\n"
    << "  $XDG_CACHE_HOME/" << folder << "  (default ~/.cache/" << folder << ")\n"
    << "      the web view's cache\n"
    << "  $XDG_CONFIG_HOME/autostart/" << folder << ".desktop\n"
    << "      (default ~/.config/autostart/" << folder << ".desktop)\n"
    << "      the start-at-login entry; delete it to turn start at login off\n";
  return s.str();
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  // The views point into argv. With no arguments the list is empty and the result is a plain run.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);  // NOLINT
  return parse_command_line(args);
}

std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err) {
  const auto command_line = parse_command_line(argc, argv);
  switch (command_line.action) {
    case CommandLineAction::run:
      return std::nullopt;
    case CommandLineAction::help:
      out << help_text();
      return 0;
    case CommandLineAction::version:
      out << version_text();
      return 0;
    case CommandLineAction::usage_error:
      // A mistake prints the help to `err`, so that output piped from `out` stays free of it.
      err << app_info::kExecutable << ": unrecognized argument '" << command_line.bad_argument
          << "'\n"
          << help_text();
      return 2;
  }
  // Reached only by a value outside the enum, since every case above returns.
  return 2;
}

}  // namespace tkv
