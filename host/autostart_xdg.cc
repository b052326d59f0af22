// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "host/app_info.h"
#include "host/autostart.h"

namespace tkv::autostart {
namespace {

// Keeps the desktop entry that starts the program at login: finds its path, writes it, removes it
// and reads it back. enable builds the whole text first, with the executable quoted by exec_value,
// then writes a temporary file and renames it into place. System failures go through fail_errno,
// which turns an errno value into an Error with the system's text. Nothing is cached, so
// is_enabled reflects the file as it is on disk.
[[noreturn]] void fail_errno(int err) {
  throw Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// An owned POSIX file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership: the -1 left behind keeps the destructor from closing the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    // write() may take fewer bytes than asked; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) fail_errno(ec.value());
}

}  // namespace

std::filesystem::path entry_path(const std::map<std::string, std::string>& env) {
  std::filesystem::path config;
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is used: with HOME=/home/u the base is
  // /home/u/.config.
  if (const auto it = env.find("XDG_CONFIG_HOME");
      it != env.end() && !it->second.empty() && it->second.front() == '/') {
    config = it->second;
  } else if (const auto home = env.find("HOME"); home != env.end() && !home->second.empty()) {
    config = std::filesystem::path(home->second) / ".config";
  } else {
    throw Error("no home folder (HOME is not set)");
  }
  return config / "autostart" / (std::string(app_info::kDataFolder) + ".desktop");
}

std::filesystem::path entry_path_from_environment() {
  std::map<std::string, std::string> env;
  for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
    if (const char* v = std::getenv(name)) env[name] = v;  // NOLINT(concurrency-mt-unsafe)
  }
  return entry_path(env);
}

std::string exec_value(std::string_view executable) {
  if (executable.empty() || executable.front() != '/') {
    throw Error("the executable path is not absolute");
  }
  std::string quoted = "\"";
  for (const char c : executable) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) throw Error("the executable path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign starts a field code in Exec, so a literal one is doubled.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The desktop file's string type escapes backslashes once more.
  std::string value;
  // Order matters: this pass also doubles the backslashes the quoting added. The path /a$b becomes
  // "/a\$b" and then "/a\\$b", and one backslash in the path ends up as four.
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string entry_text(std::string_view executable) {
  std::ostringstream s;
  s << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << app_info::kName << "\n"
    << "Comment=" << app_info::kDescription << "\n"
    << "Exec=" << exec_value(executable) << "\n"
    << "Icon=" << app_info::kDataFolder << "\n"
    << "Terminal=false\n"
    << "X-GNOME-Autostart-enabled=true\n";
  return s.str();
}

void enable(const std::filesystem::path& entry, std::string_view executable) {
  // Built before the disk is touched, so an unusable executable path throws with no folder or file
  // made.
  const auto text = entry_text(executable);
  make_dirs(entry.parent_path());
  // In the entry's own folder, so the rename stays within one file system and replaces the old
  // entry in one step.
  const auto tmp = entry.string() + ".tmp";
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail_errno(errno);
    try {
      write_all(fd.get(), text);
      // The data must reach the disk before the rename, or a crash could leave an empty entry
      // under the final name.
      if (::fsync(fd.get()) != 0) fail_errno(errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
    // Closed by hand because close() can report a late write error, which the destructor would
    // drop; release() prevents a second close.
    if (::close(fd.release()) != 0) fail_errno(errno);
  }
  if (::rename(tmp.c_str(), entry.c_str()) != 0) {
    // Saved first, since unlink() may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    fail_errno(err);
  }
}

void disable(const std::filesystem::path& entry) {
  // A missing entry is an error here too: disabling twice throws on the second call.
  if (::unlink(entry.c_str()) != 0) fail_errno(errno);
}

bool is_enabled(const std::filesystem::path& entry) {
  Fd fd(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // No file, or a parent that is not a folder, means not enabled; other failures throw, so
    // "unreadable" is not mistaken for "off".
    if (errno == ENOENT || errno == ENOTDIR) return false;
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
  std::istringstream in(text);
  bool in_main_group = false;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (t.front() == '[') {
      // Keys count just inside this group; the same key under another group header is skipped.
      in_main_group = (t == "[Desktop Entry]");
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    const auto key = trim(std::string_view(t).substr(0, eq));
    const auto value = trim(std::string_view(t).substr(eq + 1));
    // Either key alone turns the entry off, and the comparison is case-sensitive.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  // A file with neither key counts as enabled, even an empty one.
  return true;
}

}  // namespace tkv::autostart
