// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "core/autostart.h"

namespace tkv::autostart {
namespace {

// Keeps start at login as one desktop entry file: enabling writes it whole, disabling removes it,
// and each question about it reads it afresh, so the file is the only state. The program's path
// goes through two layers of escaping on its way into the Exec line, and reading peels them off in
// reverse order. Whatever writes the file goes through one temporary file and rename, and whatever
// looks for a key shares one walk over the lines. A system call that fails for good surfaces as an
// Error with the system's text and number.
[[noreturn]] void fail_errno(int err) {
  throw Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// The carriage return is cut at the end only, so a file with CRLF line ends reads alike:
// "Hidden=true\r" still gives the value "true".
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
  // Gives up ownership: the destructor then finds -1 and does not close the descriptor a second
  // time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One write may take fewer bytes than asked, so the view moves on by what was taken until nothing
// is left. An interrupted call wrote nothing and is simply repeated.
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
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing folder on the way counts as a missing file. Other failures, such as a denied
    // permission, throw, so that they are not mistaken for "no entry".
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
  // The folder must exist before mkostemp runs. The temporary file lies beside the entry because a
  // rename cannot cross file systems.
  make_dirs(path.parent_path());
  // A temporary name of its own: two starts writing at once must not
  // write into one file. It becomes the entry by an atomic rename.
  std::string tmp = path.string() + ".XXXXXX";
  {
    // Fills in the six X in `tmp` itself, so from here on `tmp` is the real name that unlink and
    // rename need.
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) fail_errno(errno);
    try {
      // mkostemp creates the file readable by its owner alone; fchmod sets the usual mode whatever
      // the umask is.
      if (::fchmod(fd.get(), 0644) != 0) fail_errno(errno);
      write_all(fd.get(), text);
      // The data must be on disk before the name points at it, or a crash after the rename could
      // leave an empty entry.
      if (::fsync(fd.get()) != 0) fail_errno(errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
    // Closed by hand because the destructor drops the result of close, and a late write error may
    // show only here.
    if (::close(fd.release()) != 0) fail_errno(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Kept before unlink, which may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    fail_errno(err);
  }
}

// A key=value line of the [Desktop Entry] group, trimmed.
struct EntryLine {
  std::string key;
  std::string value;
};

// Calls `fn(line_index, entry_line)` for every key of the [Desktop Entry]
// group, with the line's index among all lines.
template <typename Fn>
void for_each_main_key(const std::vector<std::string>& lines, Fn fn) {
  bool in_main_group = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto t = trim(lines[i]);
    if (t.empty() || t.front() == '#') continue;
    if (t.front() == '[') {
      // Any other header ends the main group, so an Exec under "[Desktop Action new]" is not
      // passed on.
      in_main_group = (t == "[Desktop Entry]");
      continue;
    }
    if (!in_main_group) continue;
    // Only the first '=' divides the line: "Exec=/bin/a --x=1" keeps "--x=1" in its value.
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    fn(i, EntryLine{trim(std::string_view(t).substr(0, eq)),
                    trim(std::string_view(t).substr(eq + 1))});
  }
}

// A final newline ends the last line and starts no empty one: "a\nb\n" gives two lines. repoint
// relies on this when it adds a newline to each.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A desktop file value of the string type with its escapes undone.
std::string unescape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char e = value[++i];
      // An escape not listed stands for its own character, which is how a doubled backslash
      // becomes one. A lone backslash at the very end is kept.
      c = e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    out += c;
  }
  return out;
}

// The first argument of an Exec value whose string escaping is undone.
std::string first_argument(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  std::string arg;
  if (exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      // Inside quotes a backslash makes the next character literal, so an escaped quote does not
      // end the argument.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      arg += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) arg += exec[i];
  }
  std::string program;
  for (std::size_t k = 0; k < arg.size(); ++k) {
    // A doubled percent sign is one literal sign: "/opt/a%%b" names /opt/a%b.
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    program += arg[k];
  }
  return program;
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask: with "conf" and HOME
// "/home/u" the entry lies under /home/u/.config/autostart.
std::filesystem::path entry_path(const std::map<std::string, std::string>& env) {
  std::filesystem::path config;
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
    // A newline in the path would end the Exec line and let the rest be read as another key.
    if (u < 0x20 || u == 0x7f) throw Error("the executable path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The desktop file's string type escapes backslashes once more.
  std::string value;
  // For /opt/a$b the quoted form holds a\$b, and this pass makes it a\\$b. unescape_string and
  // then first_argument lead back to the path.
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

// An existing entry is replaced whole, so a Hidden=true in it goes too, as do any keys added by
// hand.
void enable(const std::filesystem::path& entry, std::string_view executable) {
  write_atomically(entry, entry_text(executable));
}

std::string entry_program(std::string_view entry_text) {
  std::string program;
  for_each_main_key(split_lines(std::string(entry_text)),
                    [&program](std::size_t, const EntryLine& line) {
                      // With several Exec lines the last one wins.
                      if (line.key == "Exec") program = first_argument(unescape_string(line.value));
                    });
  return program;
}

bool repoint(const std::filesystem::path& entry, std::string_view executable) {
  const auto text = read_file(entry);
  if (!text) return false;
  const auto program = entry_program(*text);
  // A bare name such as "timer" is looked up through PATH, so a stat cannot tell whether it is
  // gone; such an entry is left alone.
  if (program.empty() || program.front() != '/') return false;
  struct stat st {};
  // Only a program known to be missing counts. One that cannot be examined, say behind a closed
  // folder, is kept, while a dangling symbolic link counts as gone because stat follows it.
  if (::stat(program.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;

  auto lines = split_lines(*text);
  const auto exec_line = "Exec=" + exec_value(executable);
  for_each_main_key(lines, [&](std::size_t index, const EntryLine& line) {
    // Changes the vector during the walk over it; this works because the number of lines stays the
    // same and the key was copied out first. Arguments after the old program are dropped, but
    // other lines stay, so an entry switched off remains off.
    if (line.key == "Exec") lines[index] = exec_line;
  });
  std::string updated;
  for (const auto& line : lines) updated += line + "\n";
  write_atomically(entry, updated);
  return true;
}

void disable(const std::filesystem::path& entry) {
  // An entry that is not there is a failure here, not a quiet success.
  if (::unlink(entry.c_str()) != 0) fail_errno(errno);
}

bool is_enabled(const std::filesystem::path& entry) {
  const auto text = read_file(entry);
  if (!text) return false;
  // A file without either key counts as on. One line that switches it off is enough, and a later
  // "Hidden=false" does not undo it.
  bool enabled = true;
  for_each_main_key(split_lines(*text), [&enabled](std::size_t, const EntryLine& line) {
    if (line.key == "Hidden" && line.value == "true") enabled = false;
    if (line.key == "X-GNOME-Autostart-enabled" && line.value == "false") enabled = false;
  });
  return enabled;
}

}  // namespace tkv::autostart
