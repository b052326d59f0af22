// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/folder_trust.h"
#include "platform/folder_trust.h"
#include "platform/unique_fd.h"

namespace tkv {
namespace {

// Collects the owner and mode of a folder or an executable and of the folders above it, and lets
// the rules of core/folder_trust.h judge them. prepare_private_folder resolves and judges the
// parent first, then creates, opens and checks the last component relative to the opened parent,
// so its steps stay in one directory even if a path is renamed meanwhile. login_start_refusal_for
// only looks and changes nothing.
PathFacts facts_of(const std::string& path, const struct stat& st) {
  return {.path = path, .owner = st.st_uid, .mode = st.st_mode};
}

std::string system_error(const std::string& path, int err) {
  return path + ": " + g_strerror(err);
}

// The folders above `path` (absolute, without symbolic links), nearest
// first, up to "/"; an error text when one cannot be looked at.
std::vector<PathFacts> folders_above(const std::filesystem::path& path, std::string& error) {
  std::vector<PathFacts> out;
  // For /a/b this records /a and then "/", where no relative part is left and the loop ends. The
  // path itself is not looked at.
  for (auto p = path; p.has_relative_path();) {
    p = p.parent_path();
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      error = system_error(p.string(), errno);
      return {};
    }
    out.push_back(facts_of(p.string(), st));
  }
  return out;
}

PrivateFolder refused(std::string text) {
  return {.path = {}, .refusal = std::move(text)};
}

}  // namespace

PrivateFolder prepare_private_folder(const std::string& path) {
  const std::filesystem::path given(path);
  const std::string name = given.filename().string();
  const std::string parent = given.parent_path().string();
  // A trailing slash leaves the file name empty, so "/a/b/" is refused too.
  if (!given.is_absolute() || name.empty() || name == "." || name == "..") {
    return refused(path + ": not a folder's absolute path");
  }
  if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) return refused(system_error(parent, errno));
  // The folders above are judged on the path they really are at.
  std::error_code ec;
  const auto real_parent = std::filesystem::canonical(parent, ec);
  if (ec) return refused(system_error(parent, ec.value()));
  const uid_t uid = ::geteuid();
  std::string error;
  // The folder need not exist yet, because folders_above starts at its parent.
  auto ancestors = folders_above(real_parent / name, error);
  if (!error.empty()) return refused(error);
  if (auto why = private_folder_ancestors_refusal(path, ancestors, uid)) return refused(*why);

  const UniqueFd above(
      ::open(real_parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (above.get() < 0) return refused(system_error(real_parent.string(), errno));
  // EEXIST is no failure: whatever already has the name is opened and judged below.
  if (::mkdirat(above.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return refused(system_error(path, errno));
  }
  const UniqueFd folder(
      ::openat(above.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.get() < 0) {
    // Kept for the fallback message, because fstatat may change errno.
    const int err = errno;
    // A link or a file in the folder's place: say which.
    if (::fstatat(above.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (auto why = private_folder_refusal(facts_of(path, st), uid)) return refused(*why);
    }
    return refused(system_error(path, err));
  }
  if (::fstat(folder.get(), &st) != 0) return refused(system_error(path, errno));
  if (auto why = private_folder_refusal(facts_of(path, st), uid)) return refused(*why);
  // Comes after the ownership and type checks on the same descriptor, so a refused folder's mode
  // is not touched.
  if (needs_private_mode(st.st_mode) && ::fchmod(folder.get(), kPrivateFolderMode) != 0) {
    return refused(system_error(path, errno));
  }
  // Mode bits do not show everything, such as a read-only mount. AT_EACCESS asks for the effective
  // user, the one the rules above were given.
  if (::faccessat(above.get(), name.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return refused(system_error(path, errno));
  }
  return {.path = (real_parent / name).string(), .refusal = {}};
}

std::optional<std::string> login_start_refusal_for(const std::string& executable) {
  struct stat st {};
  // stat follows links, so these are the facts of the file that would run.
  if (::stat(executable.c_str(), &st) != 0) return system_error(executable, errno);
  std::string error;
  const auto ancestors = folders_above(executable, error);
  if (!error.empty()) return error;
  return login_start_refusal(facts_of(executable, st), ancestors, ::geteuid());
}

}  // namespace tkv
