// SPDX-License-Identifier: MIT
// Whether a folder and every folder above it are the user's alone: what
// decides that the program keeps its data and its cache in a folder, and
// that a login entry may start its executable. Pure: the facts come from
// the system through platform/folder_trust.h.
//
// A folder above ours is safe when it belongs to the user or to root and
// nobody else may write into it: whoever may write into it can rename what
// it holds and put a folder of theirs in its place, and the web engine,
// which is handed a path, would follow. A sticky folder (/tmp) is the one
// exception for the program's folders: others may add names there but not
// rename or remove ours, and a folder someone else made first under our
// name is refused as theirs at every start. It is no exception for the
// executable of a login entry: the entry outlives the file, and once the
// shared folder is emptied (at every boot for /tmp) anyone may make the same
// path and have the next login run it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tkv {

// What the system says of one folder or file.
struct PathFacts {
  std::string path;
  std::uint32_t owner = 0;  // user id
  std::uint32_t mode = 0;   // type and permission bits, as stat gives them
};

// The mode the program's folders are left with.
inline constexpr std::uint32_t kPrivateFolderMode = 0700;

// Why the program's folder `folder` must not be used, given the folders
// above it from its parent up to "/" (no symbolic links among them), or
// nothing.
std::optional<std::string> private_folder_ancestors_refusal(std::string_view folder,
                                                            std::span<const PathFacts> ancestors,
                                                            std::uint32_t uid);

// Why the program's folder must not be used, given what it is itself
// (never following a symbolic link), or nothing: it must be a folder of
// the user's own.
std::optional<std::string> private_folder_refusal(const PathFacts& folder, std::uint32_t uid);

// True when the folder's permission bits are other than kPrivateFolderMode.
bool needs_private_mode(std::uint32_t mode);

// Why a login entry must not start `executable`, given the folders above
// it up to "/" (a path without symbolic links), or nothing. The text says
// so for the settings window.
std::optional<std::string> login_start_refusal(const PathFacts& executable,
                                               std::span<const PathFacts> ancestors,
                                               std::uint32_t uid);

}  // namespace tkv
