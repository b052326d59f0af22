// SPDX-License-Identifier: MIT
#include <glib.h>
#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "platform/glib_ptr.h"
#include "platform/process_exe.h"

namespace tkv {
namespace {

// Looks a process up through the exe link in its /proc directory. Reading the link gives the path
// as text, while stat follows it to the running file itself, even one already removed.
std::optional<ProcessExecutable> executable_of(const std::string& proc_dir) {
  const std::string link = proc_dir + "/exe";
  struct stat st {};
  const GCharPtr target(g_file_read_link(link.c_str(), nullptr));
  if (!target || stat(link.c_str(), &st) != 0) return std::nullopt;
  std::string path(target.get());
  constexpr std::string_view kDeleted = " (deleted)";
  // "/usr/bin/app (deleted)" becomes "/usr/bin/app".
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return ProcessExecutable{.dev = st.st_dev, .ino = st.st_ino, .path = std::move(path)};
}

}  // namespace

std::string ProcessExecutable::file_name() const {
  const auto slash = path.rfind('/');
  // "/usr/bin/app" gives "app"; a path without a slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<ProcessExecutable> process_executable(std::int64_t pid) {
  // Zero and negative numbers name no single process.
  if (pid <= 0) return std::nullopt;
  return executable_of("/proc/" + std::to_string(pid));
}

std::optional<ProcessExecutable> own_executable() {
  return executable_of("/proc/self");
}

}  // namespace tkv
