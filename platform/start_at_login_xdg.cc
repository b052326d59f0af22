// SPDX-License-Identifier: MIT
// Start at login (core/backend.h) as an XDG autostart entry that starts
// this executable (autostart_xdg.h).
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/backend.h"
#include "platform/autostart_xdg.h"
#include "platform/folder_trust.h"

namespace tkv {
namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw autostart::Error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // A package upgrade replaces the file under a running program, and the
  // kernel then names the old one "<path> (deleted)": the new file at the
  // same path is the program to start.
  constexpr std::string_view kDeleted = " (deleted)";
  if (!exists(path) && path.ends_with(kDeleted)) {
    auto installed = path.substr(0, path.size() - kDeleted.size());
    if (exists(installed)) return installed;
  }
  return path;
}

}  // namespace

namespace start_at_login {

void enable() {
  const auto executable = executable_path();
  if (auto why = login_start_refusal_for(executable)) throw autostart::Error(*why);
  autostart::enable(autostart::entry_path_from_environment(), executable);
}

void disable() {
  autostart::disable(autostart::entry_path_from_environment());
}

bool is_enabled() {
  return autostart::is_enabled(autostart::entry_path_from_environment());
}

void repoint() {
  try {
    const auto executable = executable_path();
    if (!exists(executable)) return;
    // Most starts have no entry, and then nothing to look at: not even the
    // executable's folders.
    const auto entry = autostart::entry_path_from_environment();
    if (!exists(entry)) return;
    if (auto why = login_start_refusal_for(executable)) {
      std::cerr << "start at login: the entry is left as it is: " << *why << "\n";
      return;
    }
    autostart::repoint(entry, executable);
  } catch (const autostart::Error& e) {
    std::cerr << "start at login: cannot update the entry: " << e.what() << "\n";
  }
}

std::optional<std::string> refusal() {
  return login_start_refusal_for(executable_path());
}

}  // namespace start_at_login
}  // namespace tkv
