// SPDX-License-Identifier: MIT
// The program's folders and the executable's place on real folders: made,
// opened without following a link, tightened, or refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folder_trust.h"

namespace tkv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::uint32_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A fresh folder of the system's temporary folder, removed at the end.
class PrivateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tkv-folders-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Another user's ownership, which only root can give.
  static bool can_give_away() { return ::geteuid() == 0; }

  fs::path root_;
};

TEST_F(PrivateFolders, AMissingFolderIsMadeTheUsersAlone) {
  const auto path = root_ / "data" / "tickvane";
  const auto folder = prepare_private_folder(path.string());
  EXPECT_EQ(folder.refusal, "");
  EXPECT_EQ(folder.path, fs::canonical(path).string());
  EXPECT_EQ(mode_of(path), 0700U);
  EXPECT_EQ(mode_of(root_ / "data"), 0700U);
}

TEST_F(PrivateFolders, AWideFolderIsTightenedAndKeepsWhatItHolds) {
  const auto path = root_ / "tickvane";
  fs::create_directory(path);
  ::chmod(path.c_str(), 02775);
  std::ofstream(path / "kept") << "timers";
  const auto folder = prepare_private_folder(path.string());
  EXPECT_EQ(folder.refusal, "");
  EXPECT_EQ(mode_of(path), 0700U);
  EXPECT_TRUE(fs::exists(path / "kept"));
  // A folder the owner cannot write is given back to them.
  ::chmod(path.c_str(), 0500);
  EXPECT_EQ(prepare_private_folder(path.string()).refusal, "");
  EXPECT_EQ(mode_of(path), 0700U);
}

TEST_F(PrivateFolders, ALinkInTheFoldersPlaceIsNotFollowed) {
  const auto elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  const auto path = root_ / "tickvane";
  fs::create_directory_symlink(elsewhere, path);
  const auto folder = prepare_private_folder(path.string());
  EXPECT_EQ(folder.path, "");
  EXPECT_EQ(
      folder.refusal,
      path.string() + " is a symbolic link; the program keeps its files in a real folder only");
  EXPECT_EQ(mode_of(elsewhere), 0755U) << "the link's target is left as it was";
  // A dangling link is not made a folder through either.
  fs::remove(path);
  fs::create_directory_symlink(root_ / "missing", path);
  EXPECT_NE(prepare_private_folder(path.string()).refusal, "");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  // Nor is a file taken for a folder.
  fs::remove(path);
  std::ofstream(path) << "x";
  EXPECT_EQ(prepare_private_folder(path.string()).refusal, path.string() + " is not a folder");
}

TEST_F(PrivateFolders, LinksAboveTheFolderAreFollowedAndTheRealPathIsGiven) {
  fs::create_directories(root_ / "real" / "share");
  fs::create_directory_symlink(root_ / "real", root_ / "home");
  const auto folder = prepare_private_folder((root_ / "home" / "share" / "tickvane").string());
  EXPECT_EQ(folder.refusal, "");
  EXPECT_EQ(folder.path, (fs::canonical(root_) / "real" / "share" / "tickvane").string());
}

TEST_F(PrivateFolders, AFolderAboveThatOthersCanWriteIsRefusedUnlessSticky) {
  const auto share = root_ / "share";
  fs::create_directory(share);
  const auto path = share / "tickvane";
  ::chmod(share.c_str(), 0777);
  const auto open_to_all = prepare_private_folder(path.string());
  EXPECT_EQ(open_to_all.path, "");
  EXPECT_NE(open_to_all.refusal.find(share.string() + " can be written by other users (mode 0777)"),
            std::string::npos)
      << open_to_all.refusal;
  EXPECT_FALSE(fs::exists(path)) << "nothing is made in it";
  ::chmod(share.c_str(), 01777);
  EXPECT_EQ(prepare_private_folder(path.string()).refusal, "");
  // Two folders up.
  fs::remove(path);
  ::chmod(share.c_str(), 0755);
  ::chmod(root_.c_str(), 0757);
  EXPECT_NE(prepare_private_folder(path.string()).refusal, "");
  ::chmod(root_.c_str(), 0700);
}

TEST_F(PrivateFolders, AnotherUsersFolderIsRefused) {
  if (!can_give_away()) GTEST_SKIP() << "only root can give a folder to another user";
  const auto path = root_ / "tickvane";
  fs::create_directory(path);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(prepare_private_folder(path.string()).refusal,
            path.string() + " belongs to another user (uid 65534)");
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  // Above it: another user's folder, sticky or not.
  const auto share = root_ / "share";
  fs::create_directory(share);
  ASSERT_EQ(::chown(share.c_str(), kNobody, kNobody), 0);
  for (const mode_t mode : {0755, 01777}) {
    ::chmod(share.c_str(), mode);
    const auto refusal = prepare_private_folder((share / "tickvane").string()).refusal;
    EXPECT_NE(refusal.find(share.string() + " belongs to another user (uid 65534)"),
              std::string::npos)
        << refusal;
  }
}

TEST_F(PrivateFolders, ALoginEntryStartsNoProgramFromAPlaceOthersCanChange) {
  // An installed program: root's, in root's folders. (The test's own
  // executable may lie in a checkout under the temporary folder.)
  EXPECT_EQ(login_start_refusal_for("/usr/bin/env"), std::nullopt);
  const auto self = fs::read_symlink("/proc/self/exe");
  // An archive unpacked in the temporary folder.
  const auto unpacked = fs::canonical(root_) / "tickvane-1.0";
  fs::create_directory(unpacked);
  ::chmod(unpacked.c_str(), 0755);
  fs::copy_file(self, unpacked / "tickvane");
  const auto refusal = login_start_refusal_for((unpacked / "tickvane").string());
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("Not started at login"), std::string::npos) << *refusal;
  EXPECT_NE(login_start_refusal_for((root_ / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace tkv
