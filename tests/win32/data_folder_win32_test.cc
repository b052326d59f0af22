// SPDX-License-Identifier: MIT
// The data folder under Wine: in the run's own prefix, under the user's
// profile, made when missing, refused when something else holds its name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <string>

#include "core/data_folder.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

// Runs prepare_data_folder against the real file system and checks both the path it returns and
// what is on disk afterwards. The fixture works out the expected folder from the user's profile
// and clears that place before and after each test, so each starts with nothing there. A test then
// either lets the folder be made or first puts a file or a link in its place and expects a
// runtime_error that says which it was.
std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1] = {};
  // On success this is the length without the terminator; for a value that does not fit it is the
  // size needed, which is above MAX_PATH. An unset name gives 0. Only 1 to MAX_PATH therefore
  // counts as a value.
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(value, n) : std::wstring();
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Wine's own call for the Unix path of a Windows one; absent on Windows.
std::string unix_path(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  char* raw = to_unix(path.c_str());
  if (raw == nullptr) return {};
  std::string text(raw);
  // The buffer comes from the process heap and is the caller's to free, after the text has been
  // copied.
  HeapFree(GetProcessHeap(), 0, raw);
  return text;
}

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  const std::wstring expected_ = environment(L"USERPROFILE") + L"\\AppData\\Local\\Tickvane";

 private:
  // The file goes first because RemoveDirectoryW takes only an empty folder. The last call covers
  // a plain file under the folder's own name. Calls that find nothing fail, and that is ignored.
  void clear() const {
    const std::wstring file = expected_ + L"\\kept.txt";
    DeleteFileW(file.c_str());
    RemoveDirectoryW(expected_.c_str());  // a folder, or a link to one
    DeleteFileW(expected_.c_str());
  }
};

TEST_F(DataFolder, IsMadeInTheUsersProfileOfThePrefix) {
  ASSERT_FALSE(environment(L"USERPROFILE").empty());
  ASSERT_EQ(GetFileAttributesW(expected_.c_str()), INVALID_FILE_ATTRIBUTES);

  const std::wstring got = win32::widen(prepare_data_folder());
  // Compared in lower case, as Windows paths may differ in case and still name the same folder.
  EXPECT_EQ(lower(got), lower(expected_));
  const DWORD attributes = GetFileAttributesW(got.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0U);

  // On the Unix side: inside this run's prefix, nowhere else.
  const std::string prefix = win32::narrow(environment(L"WINEPREFIX"));
  const std::string on_unix = unix_path(got);
  if (prefix.empty() || on_unix.empty()) GTEST_SKIP() << "not under Wine";
  // The added slash keeps a sibling such as prefix2 from passing as prefix.
  EXPECT_EQ(on_unix.rfind(prefix + "/", 0), 0U) << on_unix << " not in " << prefix;
  EXPECT_NE(on_unix.find("/users/"), std::string::npos) << on_unix;
}

TEST_F(DataFolder, AnExistingFolderIsKeptWithWhatItHolds) {
  const std::string first = prepare_data_folder();
  const std::wstring file = expected_ + L"\\kept.txt";
  // CREATE_NEW fails if the file is already there, so the file found at the end is the one made
  // here.
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(prepare_data_folder(), first);
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DataFolder, AFileInItsPlaceIsRefused) {
  const HANDLE h =
      CreateFileW(expected_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  try {
    prepare_data_folder();
    ADD_FAILURE() << "a file taken for the data folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is a file"), std::string::npos) << e.what();
  }
}

TEST_F(DataFolder, ALinkInItsPlaceIsRefused) {
  const std::wstring elsewhere = environment(L"USERPROFILE") + L"\\elsewhere";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  if (CreateSymbolicLinkW(
          expected_.c_str(), elsewhere.c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
    GTEST_SKIP() << "cannot make a link: " << win32::system_text(GetLastError());
  }
  // Wine 8 says yes and makes nothing.
  if (GetFileAttributesW(expected_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The skip below leaves the function, so the target folder has to be removed before it.
    RemoveDirectoryW(elsewhere.c_str());
    GTEST_SKIP() << "the system made no link";
  }
  try {
    prepare_data_folder();
    ADD_FAILURE() << "a link taken for the data folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is a link"), std::string::npos) << e.what();
  }
  // Removes just the target; the link is left to TearDown, where RemoveDirectoryW takes away the
  // link itself.
  RemoveDirectoryW(elsewhere.c_str());
}

}  // namespace
}  // namespace tkv
