// SPDX-License-Identifier: MIT
// The executable file a process runs, as /proc/<pid>/exe shows it: the file
// itself (device and inode, also for one removed or replaced since the
// process started) and its path, without the " (deleted)" the kernel adds
// to a file no longer at that path. Linux; nothing where /proc does not
// answer (the process is gone, or another user's).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tkv {

struct ProcessExecutable {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
  // The same file, or a file installed at the same path since.
  bool same_program(const ProcessExecutable& other) const {
    return (dev == other.dev && ino == other.ino) || path == other.path;
  }
  // The last component of the path.
  std::string file_name() const;
};

std::optional<ProcessExecutable> process_executable(std::int64_t pid);
std::optional<ProcessExecutable> own_executable();

}  // namespace tkv
