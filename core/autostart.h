// SPDX-License-Identifier: MIT
// Start at login as an XDG autostart entry: a desktop file in
// $XDG_CONFIG_HOME/autostart whose Exec line starts this executable. Here
// the entry as text, free of the file system (autostart_entry.cc); the
// files are platform/autostart_xdg.h.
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

// The Exec= value that runs exactly `executable`: one quoted argument with
// `"`, backtick, `$` and `\` escaped, `%` doubled, then the desktop file's
// own string escaping. Throws Error for paths a desktop file cannot carry
// (control characters, not absolute).
std::string exec_value(std::string_view executable);

// The whole desktop file written by enable().
std::string entry_text(std::string_view executable);

// The program an entry's Exec line starts: its first argument, with the
// desktop file's string escaping, the Exec quoting and "%%" undone. Empty
// when the [Desktop Entry] group has no Exec line.
std::string entry_program(std::string_view entry_text);

// Whether the user has left the entry on: neither Hidden=true nor
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool entry_enabled(std::string_view entry_text);

// The entry with its Exec line starting `executable`, everything else as it
// was (a user's turned-off mark stays). Throws Error as exec_value() does.
std::string with_exec(std::string_view entry_text, std::string_view executable);

}  // namespace tkv::autostart
