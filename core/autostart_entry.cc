// SPDX-License-Identifier: MIT
// The XDG autostart entry as text: where it lives, what it says and how its
// Exec line is read back. The files themselves are platform/autostart_xdg.cc.
#include <sstream>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "core/autostart.h"

namespace tkv::autostart {
namespace {

// Builds the text of an autostart entry and reads it back, without touching any file. Readers
// split the text into lines and walk the keys of the [Desktop Entry] group, which with_exec() also
// uses to find the lines it replaces. An Exec value passes through two layers of escaping:
// exec_value() applies the Exec quoting and then the string escaping, and entry_program() undoes
// them in the opposite order. A change to one side needs the matching change on the other.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  // A '\r' is cut only at the end, for files with CRLF line ends. For a lone "\r", b is 0 and e is
  // npos, so the length e - b + 1 wraps to 0 and the result is empty.
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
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
      // Any other group header switches matching off again, so an Exec key under a later group is
      // neither read nor replaced.
      in_main_group = (t == "[Desktop Entry]");
      continue;
    }
    if (!in_main_group) continue;
    // Only the first '=' separates, so a value may hold more of them: "Exec=/bin/a --x=1" keeps
    // "/bin/a --x=1".
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    fn(i, EntryLine{trim(std::string_view(t).substr(0, eq)),
                    trim(std::string_view(t).substr(eq + 1))});
  }
}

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
    // A backslash at the very end has nothing to escape and is kept; an unknown escape yields its
    // second character, so `\\` becomes `\`.
    if (c == '\\' && i + 1 < value.size()) {
      const char e = value[++i];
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
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      arg += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) arg += exec[i];
  }
  std::string program;
  // Each "%%" pair is consumed as one, so "%%%%" gives "%%"; a single '%' stays as it is.
  for (std::size_t k = 0; k < arg.size(); ++k) {
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    program += arg[k];
  }
  return program;
}

}  // namespace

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

// The path `/opt/a$b` is first quoted as `"/opt/a\$b"`, then its backslash is doubled for the
// file: `"/opt/a\\$b"`. A backslash in the path itself thus ends up as four.
std::string exec_value(std::string_view executable) {
  if (executable.empty() || executable.front() != '/') {
    throw Error("the executable path is not absolute");
  }
  std::string quoted = "\"";
  for (const char c : executable) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) throw Error("the executable path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The desktop file's string type escapes backslashes once more.
  std::string value;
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

std::string entry_program(std::string_view entry_text) {
  std::string program;
  for_each_main_key(split_lines(std::string(entry_text)),
                    [&program](std::size_t, const EntryLine& line) {
                      // Each Exec line overwrites the one before, so the last one in the group
                      // counts.
                      if (line.key == "Exec") program = first_argument(unescape_string(line.value));
                    });
  return program;
}

bool entry_enabled(std::string_view entry_text) {
  bool enabled = true;
  for_each_main_key(split_lines(std::string(entry_text)),
                    [&enabled](std::size_t, const EntryLine& line) {
                      // Either mark is enough, and no later line turns the entry back on.
                      if (line.key == "Hidden" && line.value == "true") enabled = false;
                      if (line.key == "X-GNOME-Autostart-enabled" && line.value == "false") {
                        enabled = false;
                      }
                    });
  return enabled;
}

std::string with_exec(std::string_view entry_text, std::string_view executable) {
  auto lines = split_lines(std::string(entry_text));
  const auto exec_line = "Exec=" + exec_value(executable);
  for_each_main_key(lines, [&](std::size_t index, const EntryLine& line) {
    // Replacing a line during the walk is sound: the walk works on trimmed copies, and the number
    // of lines stays the same.
    if (line.key == "Exec") lines[index] = exec_line;
  });
  std::string updated;
  // Every line gets a newline, so text that lacked a final one gains it.
  for (const auto& line : lines) updated += line + "\n";
  return updated;
}

}  // namespace tkv::autostart
