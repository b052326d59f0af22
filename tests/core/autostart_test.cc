// SPDX-License-Identifier: MIT
// Start at login: the autostart entry on a real file system, checked with
// desktop-file-validate.

#include "core/autostart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart_xdg.h"

namespace tkv {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tkv-autostart-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    entry_ = autostart::entry_path({{"XDG_CONFIG_HOME", (root_ / "config").string()}});
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) {
    fs::create_directories(entry_.parent_path());
    std::ofstream(entry_) << text;
  }

  fs::path root_;
  fs::path entry_;
};

TEST_F(Autostart, EntryPathFollowsXdgRules) {
  EXPECT_EQ(autostart::entry_path({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}),
            "/c/autostart/tickvane.desktop");
  EXPECT_EQ(autostart::entry_path({{"HOME", "/h"}}), "/h/.config/autostart/tickvane.desktop");
  // A relative or empty XDG_CONFIG_HOME is ignored, as the base directory rules say.
  EXPECT_EQ(autostart::entry_path({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}),
            "/h/.config/autostart/tickvane.desktop");
  EXPECT_THROW(autostart::entry_path({}), autostart::Error);
}

TEST_F(Autostart, EnableDisableIsEnabled) {
  EXPECT_FALSE(autostart::is_enabled(entry_));
  autostart::enable(entry_, "/usr/bin/tickvane");
  EXPECT_TRUE(autostart::is_enabled(entry_));
  EXPECT_NE(read(entry_).find("\nExec=\"/usr/bin/tickvane\"\n"), std::string::npos);
  autostart::enable(entry_, "/opt/tickvane");  // writing again overwrites
  EXPECT_NE(read(entry_).find("Exec=\"/opt/tickvane\""), std::string::npos);
  autostart::disable(entry_);
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(autostart::is_enabled(entry_));
}

TEST_F(Autostart, StartsEnablingAtOnceEachWriteTheirOwnFile) {
  // Two programs enabling at once: every write succeeds, the entry is one
  // whole file, the mode is 0644, and no temporary file stays behind.
  std::vector<std::thread> starts;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    starts.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        try {
          autostart::enable(entry_, "/opt/tickvane-" + std::to_string(i));
        } catch (const autostart::Error&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : starts) t.join();
  EXPECT_EQ(failures, 0);
  const auto text = read(entry_);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("Exec=\"/opt/tickvane-"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Desktop Entry]", 1), std::string::npos) << text;
  EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const auto left = std::distance(fs::directory_iterator(entry_.parent_path()), {});
  EXPECT_EQ(left, 1);
}

TEST_F(Autostart, DisableWithoutEntryIsTheSystemsError) {
  try {
    autostart::disable(entry_);
    FAIL() << "disable of a missing entry must fail";
  } catch (const autostart::Error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

TEST_F(Autostart, UsersTurnedOffMark) {
  const std::string head = "[Desktop Entry]\nType=Application\nName=Tickvane\nExec=x\n";
  struct Case {
    const char* extra;
    bool enabled;
  } cases[] = {
      {"", true},
      {"Hidden=true\n", false},
      {"Hidden = true\n", false},
      {"Hidden=false\n", true},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      // Keys of another group are not the entry's.
      {"[Desktop Action x]\nHidden=true\n", true},
  };
  for (const auto& c : cases) {
    write(head + c.extra);
    EXPECT_EQ(autostart::is_enabled(entry_), c.enabled) << c.extra;
    EXPECT_EQ(autostart::entry_enabled(head + c.extra), c.enabled) << c.extra;
  }
  // enable restores a turned-off entry.
  write(head + "Hidden=true\n");
  autostart::enable(entry_, "/usr/bin/tickvane");
  EXPECT_TRUE(autostart::is_enabled(entry_));
}

TEST_F(Autostart, UnreadableEntryIsAnError) {
  // A folder where the entry should be: it exists but cannot be read as one.
  fs::create_directories(entry_);
  try {
    autostart::is_enabled(entry_);
    FAIL() << "reading a folder as the entry must fail";
  } catch (const autostart::Error& e) {
    EXPECT_STREQ(e.what(), "Is a directory (os error 21)");
  }
  EXPECT_THROW(autostart::disable(entry_), autostart::Error);
}

// Runs desktop-file-validate on the entry and returns its output (empty when valid).
std::string validate(const fs::path& p) {
  const std::string cmd = "desktop-file-validate '" + p.string() + "' 2>&1";
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return "cannot run desktop-file-validate";
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  const int status = pclose(f);
  if (WEXITSTATUS(status) != 0 && out.empty()) out = "exit status " + std::to_string(status);
  return out;
}

// Undoes the desktop file string escaping and then the Exec quoting, the
// way a launcher reads the value back into one argument.
std::string exec_argument(const std::string& value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
      unescaped += value[i] == 's' ? ' ' : value[i];
    } else {
      unescaped += value[i];
    }
  }
  EXPECT_EQ(unescaped.front(), '"');
  EXPECT_EQ(unescaped.back(), '"');
  std::string arg;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\') {
      ++i;
    } else if (unescaped[i] == '%') {
      ++i;  // "%%" is a literal percent
    }
    arg += unescaped[i];
  }
  return arg;
}

TEST_F(Autostart, AwkwardPathsStayOneExactArgument) {
  const char* paths[] = {
      "/usr/bin/tickvane",
      "/home/ann/My Apps/tickvane",
      "/opt/\"quoted\"/tickvane",
      "/opt/$HOME/`id`/tickvane",
      "/opt/back\\slash/tickvane",
      "/opt/100%/%f %u/tickvane",
      "/opt/caf\xc3\xa9 & co;/tickvane",
  };
  for (const char* path : paths) {
    autostart::enable(entry_, path);
    EXPECT_EQ(validate(entry_), "") << path << "\n" << read(entry_);
    const auto value = autostart::exec_value(path);
    EXPECT_EQ(exec_argument(value), path) << value;
    // The entry's reader gets back the very path the writer put in.
    EXPECT_EQ(autostart::entry_program(read(entry_)), path);
  }
}

TEST(AutostartEntryProgram, ReadsTheFirstArgumentOfTheMainGroupsExec) {
  const struct {
    const char* text;
    const char* program;
  } cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/tickvane\n", "/usr/bin/tickvane"},
      {"[Desktop Entry]\nExec = /opt/tv/tickvane --flag %U\n", "/opt/tv/tickvane"},
      {"[Desktop Entry]\nExec=\"/opt/a b/tickvane\" x\n", "/opt/a b/tickvane"},
      // String escapes come off before the words are split.
      {"[Desktop Entry]\nExec=\"/opt/a\\sb/tickvane\"\n", "/opt/a b/tickvane"},
      {"[Desktop Entry]\nExec=/opt/a\\sb/tickvane\n", "/opt/a"},
      {"[Desktop Entry]\nExec=tickvane\n", "tickvane"},
      {"[Desktop Entry]\nName=Tickvane\n", ""},
      {"[Desktop Entry]\nExec=\n", ""},
      // Another group's Exec is not the entry's.
      {"[Desktop Action x]\nExec=/other\n[Desktop Entry]\nName=T\n", ""},
      {"[Desktop Entry]\r\nExec=/usr/bin/tickvane\r\n", "/usr/bin/tickvane"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::entry_program(c.text), c.program) << c.text;
}

TEST_F(Autostart, RepointsAnEntryWhoseProgramIsGone) {
  const auto gone = (root_ / "old build" / "tickvane").string();
  const auto present = root_ / "present";
  std::ofstream(present) << "#!/bin/sh\n";

  // The user turned the entry off and added a line of their own: both stay.
  autostart::enable(entry_, gone);
  write(read(entry_) + "Hidden=true\n# mine\nX-Mine=1\n");
  const auto before = read(entry_);
  EXPECT_TRUE(autostart::repoint(entry_, "/usr/bin/tickvane"));
  const auto after = read(entry_);
  EXPECT_EQ(autostart::entry_program(after), "/usr/bin/tickvane");
  EXPECT_FALSE(autostart::is_enabled(entry_));
  auto expected = before;
  expected.replace(expected.find("Exec="), autostart::exec_value(gone).size() + 5,
                   "Exec=" + autostart::exec_value("/usr/bin/tickvane"));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(validate(entry_), "");
  EXPECT_FALSE(fs::exists(entry_.string() + ".tmp"));

  // Left alone: a program that exists, one found on the search path, an
  // entry without Exec, and no entry at all.
  for (const std::string& text :
       {autostart::entry_text(present.string()),
        std::string("[Desktop Entry]\nType=Application\nName=T\nExec=tickvane\n"),
        std::string("[Desktop Entry]\nType=Application\nName=T\n")}) {
    write(text);
    EXPECT_FALSE(autostart::repoint(entry_, "/usr/bin/tickvane")) << text;
    EXPECT_EQ(read(entry_), text);
  }
  fs::remove(entry_);
  EXPECT_FALSE(autostart::repoint(entry_, "/usr/bin/tickvane"));
  EXPECT_FALSE(fs::exists(entry_));
}

TEST_F(Autostart, PathsADesktopFileCannotCarryAreRefused) {
  EXPECT_THROW(autostart::exec_value("relative/tickvane"), autostart::Error);
  EXPECT_THROW(autostart::exec_value("/opt/new\nline"), autostart::Error);
  EXPECT_THROW(autostart::enable(entry_, "/opt/tab\there"), autostart::Error);
  EXPECT_FALSE(fs::exists(entry_));
}

}  // namespace
}  // namespace tkv
