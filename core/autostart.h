// SPDX-License-Identifier: MIT
// Start at login as an XDG autostart entry: a desktop file in
// $XDG_CONFIG_HOME/autostart whose Exec line starts this executable.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tkv::autostart {

// A failed file operation; what() is the system's error text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/autostart/tickvane.desktop, with $HOME/.config when
// XDG_CONFIG_HOME is unset, empty or relative. Throws Error without a home.
std::filesystem::path entry_path(const std::map<std::string, std::string>& env);
std::filesystem::path entry_path_from_environment();

// The Exec= value that runs exactly `executable`: one quoted argument with
// `"`, backtick, `$` and `\` escaped, `%` doubled, then the desktop file's
// own string escaping. Throws Error for paths a desktop file cannot carry
// (control characters, not absolute).
std::string exec_value(std::string_view executable);

// The whole desktop file written by enable().
std::string entry_text(std::string_view executable);

// Writes (or overwrites) the entry atomically.
void enable(const std::filesystem::path& entry, std::string_view executable);
// Removes the entry; a missing entry is an error.
void disable(const std::filesystem::path& entry);
// The program an entry's Exec line starts: its first argument, with the
// desktop file's string escaping, the Exec quoting and "%%" undone. Empty
// when the [Desktop Entry] group has no Exec line.
std::string entry_program(std::string_view entry_text);

// Points an existing entry at `executable` when the program its Exec line
// names is an absolute path that no longer exists (a removed build, a moved
// binary). Only the Exec line changes, so a user's turned-off mark stays.
// An entry that is missing, names an existing program or names one to be
// found on the search path is left alone. Returns whether it wrote.
bool repoint(const std::filesystem::path& entry, std::string_view executable);

// The entry exists and the user has not turned it off (Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group).
bool is_enabled(const std::filesystem::path& entry);

}  // namespace tkv::autostart
