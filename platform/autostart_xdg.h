// SPDX-License-Identifier: MIT
// The XDG autostart entry's file, in $XDG_CONFIG_HOME/autostart: written,
// removed and read back with the entry's text from core/autostart.h. Every
// failure is an autostart::Error with the system's text.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/autostart.h"

namespace tkv::autostart {

// entry_path() of this process's environment.
std::filesystem::path entry_path_from_environment();

// Writes (or overwrites) the entry atomically.
void enable(const std::filesystem::path& entry, std::string_view executable);
// Removes the entry; a missing entry is an error.
void disable(const std::filesystem::path& entry);

// Points an existing entry at `executable` when the program its Exec line
// names is an absolute path that no longer exists (a removed build, a moved
// binary). Only the Exec line changes, so a user's turned-off mark stays.
// An entry that is missing, names an existing program or names one to be
// found on the search path is left alone. Returns whether it wrote.
bool repoint(const std::filesystem::path& entry, std::string_view executable);

// The entry exists and the user has not turned it off (entry_enabled()).
bool is_enabled(const std::filesystem::path& entry);

}  // namespace tkv::autostart
