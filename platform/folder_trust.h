// SPDX-License-Identifier: MIT
// The program's folders and its executable's place, looked at on the
// system and judged by the rules of core/folder_trust.h.
#pragma once

#include <optional>
#include <string>

namespace tkv {

// A folder the program may use, or why not.
struct PrivateFolder {
  std::string path;     // without symbolic links; empty when refused
  std::string refusal;  // empty when usable
};

// Makes the program's folder `path` when it is missing (with any missing
// folder above it, 0700), opens it without following a symbolic link at
// its last component, checks it and the folders above it, and tightens it
// to 0700 through the open descriptor.
PrivateFolder prepare_private_folder(const std::string& path);

// Why a login entry must not start the executable at `executable`, or
// nothing; a place that cannot be looked at is refused with the system's
// error.
std::optional<std::string> login_start_refusal_for(const std::string& executable);

}  // namespace tkv
