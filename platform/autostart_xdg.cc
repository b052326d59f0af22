// SPDX-License-Identifier: MIT
#include "platform/autostart_xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace tkv::autostart {
namespace {

// Reads, replaces and removes the autostart entry's file with POSIX calls, and leaves the meaning
// of its text to core/autostart.h. Enabling and repointing both end in write_atomically, which
// fills a temporary file beside the entry and renames it over the old one. Repointing and the
// enabled check begin with read_file, where a missing file is an empty optional and not an error.
[[noreturn]] void fail_errno(int err) {
  throw Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// One write may take less than it was given: of 100 bytes it may accept 60, and the next round
// then passes the remaining 40. A call interrupted by a signal is repeated with the same data.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) fail_errno(ec.value());
}

// The whole file, or nothing when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOTDIR means that a file stands where a parent folder should be, so the entry cannot exist
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail_errno(errno);
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const auto n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Replaces `path` with `text` in one step: a reader sees the old file or the
// new one, never a part.
void write_atomically(const std::filesystem::path& path, std::string_view text) {
  make_dirs(path.parent_path());
  // A temporary name of its own: two starts writing at once must not
  // write into one file. It becomes the entry by an atomic rename.
  std::string tmp = path.string() + ".XXXXXX";
  {
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) fail_errno(errno);
    try {
      // mkostemp creates the file as 0600; fchmod sets the final mode without the umask having a
      // say.
      if (::fchmod(fd.get(), 0644) != 0) fail_errno(errno);
      write_all(fd.get(), text);
      // The data reaches the disk before the rename, or a crash could leave the entry's name on an
      // empty file.
      if (::fsync(fd.get()) != 0) fail_errno(errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
    if (::close(fd.release()) != 0) fail_errno(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    fail_errno(err);
  }
}

}  // namespace

std::filesystem::path entry_path_from_environment() {
  std::map<std::string, std::string> env;
  for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
    // An unset variable gets no key, while one set to nothing gets an empty value.
    if (const char* v = std::getenv(name)) env[name] = v;  // NOLINT(concurrency-mt-unsafe)
  }
  return entry_path(env);
}

void enable(const std::filesystem::path& entry, std::string_view executable) {
  write_atomically(entry, entry_text(executable));
}

bool repoint(const std::filesystem::path& entry, std::string_view executable) {
  const auto text = read_file(entry);
  if (!text) return false;
  const auto program = entry_program(*text);
  if (program.empty() || program.front() != '/') return false;
  struct stat st {};
  // Only these two errors show that the program is gone. Another failure, such as EACCES, proves
  // nothing, so the entry is kept.
  if (::stat(program.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
  write_atomically(entry, with_exec(*text, executable));
  return true;
}

void disable(const std::filesystem::path& entry) {
  if (::unlink(entry.c_str()) != 0) fail_errno(errno);
}

bool is_enabled(const std::filesystem::path& entry) {
  const auto text = read_file(entry);
  return text && entry_enabled(*text);
}

}  // namespace tkv::autostart
