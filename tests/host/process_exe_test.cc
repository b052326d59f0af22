// SPDX-License-Identifier: MIT
// Which program a process runs, as a later start and the KWin list ask it:
// real processes of copies of /bin/sleep in a folder of the test's, one of
// them replaced at its path while it runs, as a package upgrade does.
#include "platform/process_exe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tkv {
namespace {

namespace fs = std::filesystem;

class Child {
 public:
  explicit Child(const fs::path& exe) : pid_(fork()) {
    if (pid_ == 0) {
      const std::string path = exe.string();
      std::array<char*, 3> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("30"),
                                   nullptr};
      execv(path.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // What the process runs, once it runs it.
  ProcessExecutable exe() const {
    for (int i = 0; i < 500; ++i) {
      if (auto e = process_executable(pid_); e && e->file_name() != "tkv_process_exe_tests")
        return *e;
      usleep(2000);
    }
    ADD_FAILURE() << "the child never ran its program";
    return {};
  }

 private:
  pid_t pid_;
};

class ProcessExe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tkv-exe-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path copy(const std::string& name) {
    const auto to = dir_ / name;
    fs::copy_file("/bin/sleep", to, fs::copy_options::overwrite_existing);
    return to;
  }
  fs::path dir_;
};

TEST_F(ProcessExe, OwnExecutableIsTheTestItself) {
  const auto own = own_executable();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->path, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(own->file_name(), "tkv_process_exe_tests");
}

TEST_F(ProcessExe, SameFileSamePathOrReplacedAtItsPath) {
  const auto a = copy("tickvane");
  const Child first(a);
  const auto running = first.exe();
  EXPECT_EQ(running.path, a.string());
  const Child again(a);
  EXPECT_TRUE(running.same_program(again.exe()));

  // Another file of the same content elsewhere is another program.
  const Child elsewhere(copy("other"));
  EXPECT_FALSE(running.same_program(elsewhere.exe()));

  // Installed anew at the path while the first runs: /proc says
  // "(deleted)" after the old one's path, and it is still that program.
  const auto fresh = copy("tickvane.new");
  fs::rename(fresh, a);
  const auto upgraded = first.exe();
  EXPECT_EQ(upgraded.path, a.string());
  const Child after(a);
  const auto now = after.exe();
  EXPECT_NE(now.ino, upgraded.ino);
  EXPECT_TRUE(upgraded.same_program(now));
}

TEST_F(ProcessExe, NothingForAProcessThatIsNotThere) {
  EXPECT_FALSE(process_executable(0));
  EXPECT_FALSE(process_executable(-1));
  EXPECT_FALSE(process_executable(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace tkv
