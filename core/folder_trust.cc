// SPDX-License-Identifier: MIT
#include "core/folder_trust.h"

#include <algorithm>
#include <cstdio>

#include "core/app_info.h"

namespace tkv {
namespace {

// The permission bits the folder rules read (stat's S_IFMT, S_IFDIR,
// S_IFLNK, S_ISVTX; the core includes no system header).
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kDirectory = 0040000;
constexpr std::uint32_t kSymbolicLink = 0120000;
constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kWritableByOthers = 0022;  // group or anyone
constexpr std::uint32_t kPermissionBits = 07777;

// The mask drops the type bits, so mode 040775 gives "0775"; at most four digits and the
// terminator reach the buffer.
std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & kPermissionBits);
  return text;
}

bool owned_by_user_or_root(const PathFacts& f, std::uint32_t uid) {
  return f.owner == uid || f.owner == 0;
}

// What lets another user replace what `f` holds, or nothing.
std::optional<std::string> danger(const PathFacts& f, std::uint32_t uid, bool sticky_protects) {
  // The owner is judged first, so the mode text below is only given for something the user or root
  // owns.
  if (!owned_by_user_or_root(f, uid)) {
    return f.path + " belongs to another user (uid " + std::to_string(f.owner) + ")";
  }
  // Mode 041777 has both write bits and the sticky bit: it passes when `sticky_protects` is true
  // and is refused when it is false.
  if ((f.mode & kWritableByOthers) != 0 && !(sticky_protects && (f.mode & kSticky) != 0)) {
    return f.path + " can be written by other users (mode " + octal(f.mode) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> private_folder_ancestors_refusal(std::string_view folder,
                                                            std::span<const PathFacts> ancestors,
                                                            std::uint32_t uid) {
  // The first folder that fails is the one named: with the parent first, that is the nearest. An
  // empty span refuses nothing.
  for (const auto& a : ancestors) {
    if (auto why = danger(a, uid, true)) {
      *why += ", who could put a folder of theirs in place of " + std::string(folder);
      // With an accepted owner, `danger` can only have objected to the mode, which chmod cures; it
      // would not cure a foreign owner.
      if (owned_by_user_or_root(a, uid)) {
        *why += "; make it writable by its owner alone (chmod go-w " + a.path + ")";
      }
      return why;
    }
  }
  return std::nullopt;
}

std::optional<std::string> private_folder_refusal(const PathFacts& folder, std::uint32_t uid) {
  // The type is compared as a whole value, since type codes share bits: a block device, 0060000,
  // contains the bit of 0040000.
  const auto type = folder.mode & kTypeMask;
  if (type == kSymbolicLink) {
    return folder.path + " is a symbolic link; the program keeps its files in a real folder only";
  }
  if (type != kDirectory) return folder.path + " is not a folder";
  // Stricter than `danger`: a folder owned by root is refused too, unless `uid` is 0. Write bits
  // are not looked at here.
  if (folder.owner != uid) {
    return folder.path + " belongs to another user (uid " + std::to_string(folder.owner) + ")";
  }
  return std::nullopt;
}

// An exact match, not an upper bound: 0755, 0500 and 01700 all give true, while 040700 gives false
// because the type bits are masked off.
bool needs_private_mode(std::uint32_t mode) {
  return (mode & kPermissionBits) != kPrivateFolderMode;
}

std::optional<std::string> login_start_refusal(const PathFacts& executable,
                                               std::span<const PathFacts> ancestors,
                                               std::uint32_t uid) {
  // Points at the caller's facts, not a copy. The executable comes first, so its own path is named
  // even when a folder above it fails as well.
  const PathFacts* unsafe = danger(executable, uid, false) ? &executable : nullptr;
  if (unsafe == nullptr) {
    const auto it = std::ranges::find_if(
        ancestors, [uid](const PathFacts& a) { return danger(a, uid, false).has_value(); });
    if (it != ancestors.end()) unsafe = &*it;
  }
  if (unsafe == nullptr) return std::nullopt;
  return "Not started at login: " + std::string(app_info::kName) +
         " runs from a place other users can change (" + unsafe->path +
         "). Move it to a folder of your own.";
}

}  // namespace tkv
