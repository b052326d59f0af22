// SPDX-License-Identifier: MIT
// Start at login through the registry of a Wine prefix of the test's own:
// what the back end writes is read back with the registry's own calls.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/backend.h"
#include "core/run_key.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kName[] = L"Tickvane";

std::optional<std::wstring> read_text(const wchar_t* key) {
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key, kName, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

std::optional<std::vector<std::uint8_t>> read_binary(const wchar_t* key) {
  std::vector<std::uint8_t> bytes(256);
  DWORD size = static_cast<DWORD>(bytes.size());
  if (RegGetValueW(HKEY_CURRENT_USER, key, kName, RRF_RT_REG_BINARY, nullptr, bytes.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

void write_text(const wchar_t* key, const std::wstring& text) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, kName, REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void write_binary(const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kName, REG_BINARY, bytes.data(),
                            static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

void make_approved_key() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void remove_keys() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kName);
  RegDeleteTreeW(HKEY_CURRENT_USER, kApprovedKey);
}

std::wstring our_value() {
  return L"\"" + win32::executable_path() + L"\" ";
}

class StartAtLogin : public ::testing::Test {
 protected:
  void SetUp() override { remove_keys(); }
  void TearDown() override { remove_keys(); }
};

TEST_F(StartAtLogin, EnableWritesTheQuotedPathAndDisableRemovesIt) {
  EXPECT_FALSE(start_at_login::is_enabled());
  start_at_login::enable();
  EXPECT_EQ(read_text(kRunKey), our_value());
  EXPECT_TRUE(start_at_login::is_enabled());
  // Explorer has no StartupApproved key in this prefix: none is made.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_READ, &key), ERROR_SUCCESS);

  start_at_login::enable();  // again: the same value
  EXPECT_EQ(read_text(kRunKey), our_value());

  start_at_login::disable();
  EXPECT_EQ(read_text(kRunKey), std::nullopt);
  EXPECT_FALSE(start_at_login::is_enabled());
  EXPECT_THROW(start_at_login::disable(), std::runtime_error);
}

TEST_F(StartAtLogin, ExplorersTurnedOffMarkWinsUntilEnableTurnsItOn) {
  make_approved_key();
  start_at_login::enable();
  const std::vector<std::uint8_t> on(run_key::kApprovedMark.begin(), run_key::kApprovedMark.end());
  EXPECT_EQ(read_binary(kApprovedKey), on);
  EXPECT_TRUE(start_at_login::is_enabled());

  // The user turns it off in the system's start-up settings.
  write_binary({0x03, 0, 0, 0, 0x5C, 0x2A, 0x71, 0x0B, 0xD9, 0x4E, 0xDB, 0x01});
  EXPECT_FALSE(start_at_login::is_enabled());
  EXPECT_EQ(read_text(kRunKey), our_value());

  start_at_login::enable();
  EXPECT_EQ(read_binary(kApprovedKey), on);
  EXPECT_TRUE(start_at_login::is_enabled());

  // Disabling leaves Explorer's mark as it is.
  start_at_login::disable();
  EXPECT_EQ(read_binary(kApprovedKey), on);
}

TEST_F(StartAtLogin, RepointFollowsAMovedProgramAndLeavesOthersAlone) {
  const struct {
    const char* name;
    std::wstring value;
    bool repointed;
  } cases[] = {
      {"a removed build", L"\"C:\\gone\\old build\\tickvane.exe\" ", true},
      {"an unquoted value of a removed program", L"C:\\gone\\tickvane.exe --x", true},
      {"another program that is there", L"\"C:\\windows\\system32\\notepad.exe\" ", false},
  };
  for (const auto& c : cases) {
    write_text(kRunKey, c.value);
    start_at_login::repoint();
    EXPECT_EQ(read_text(kRunKey), c.repointed ? our_value() : c.value) << c.name;
  }
  // No value: nothing is written.
  remove_keys();
  start_at_login::repoint();
  EXPECT_EQ(read_text(kRunKey), std::nullopt);
}

}  // namespace
}  // namespace tkv
