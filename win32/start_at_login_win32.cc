// SPDX-License-Identifier: MIT
// Start at login on Windows: the value "Tickvane" under the user's Run key,
// and Explorer's StartupApproved mark beside it where Explorer keeps one.
// What the values say is core/run_key.h.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
// clang-format on

#include <iostream>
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

std::runtime_error registry_error(const char* what, LSTATUS status) {
  return std::runtime_error(std::string(what) + ": " +
                            win32::system_text(static_cast<DWORD>(status)));
}

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

const std::wstring& value_name() {
  static const std::wstring name = win32::widen(run_key::kValueName);
  return name;
}

// The Run key, made when missing (a new profile may have none).
void open_run_key(RegistryKey& key, REGSAM access) {
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr,
                                         key.out(), nullptr);
  if (status != ERROR_SUCCESS) throw registry_error("cannot open the Run key", status);
}

// Explorer's StartupApproved key, only where it already exists: Explorer
// makes it, and a key of ours there would mean nothing to it.
bool open_approved_key(RegistryKey& key, REGSAM access) {
  return RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, access, key.out()) == ERROR_SUCCESS;
}

// The Run value's text, or nothing when there is none of a text type.
std::optional<std::wstring> run_value(HKEY key) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, value_name().c_str(), nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, value_name().c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text.data());
}

void write_run_value(HKEY key, const std::wstring& executable) {
  const std::wstring value = win32::widen(run_key::value_for(win32::narrow(executable)));
  const LSTATUS status = RegSetValueExW(key, value_name().c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) throw registry_error("cannot write the Run value", status);
}

// Only a program that is not there any more: one we cannot look at (a
// share that is offline, a folder we may not read) may come back.
bool gone(const std::wstring& program) {
  if (GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring this_executable() {
  std::wstring path = win32::executable_path();
  if (path.empty()) throw std::runtime_error("cannot tell this program's path");
  return path;
}

}  // namespace

namespace start_at_login {

void enable() {
  const std::wstring executable = this_executable();
  RegistryKey run;
  open_run_key(run, KEY_SET_VALUE);
  try {
    write_run_value(run.get(), executable);
  } catch (const run_key::Error& e) {
    throw std::runtime_error(std::string("cannot start this program at login: ") + e.what());
  }
  RegistryKey approved;
  if (!open_approved_key(approved, KEY_SET_VALUE)) return;
  const LSTATUS status = RegSetValueExW(approved.get(), value_name().c_str(), 0, REG_BINARY,
                                        run_key::kApprovedMark.data(),
                                        static_cast<DWORD>(run_key::kApprovedMark.size()));
  if (status != ERROR_SUCCESS)
    throw registry_error("cannot write the StartupApproved mark", status);
}

void disable() {
  RegistryKey run;
  open_run_key(run, KEY_SET_VALUE);
  const LSTATUS status = RegDeleteValueW(run.get(), value_name().c_str());
  if (status != ERROR_SUCCESS) throw registry_error("cannot remove the Run value", status);
}

bool is_enabled() {
  RegistryKey run;
  open_run_key(run, KEY_QUERY_VALUE);
  if (!run_value(run.get())) return false;
  RegistryKey approved;
  if (!open_approved_key(approved, KEY_QUERY_VALUE)) return true;
  std::vector<std::uint8_t> mark(64);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(mark.size());
  if (RegQueryValueExW(approved.get(), value_name().c_str(), nullptr, &type, mark.data(), &size) !=
      ERROR_SUCCESS) {
    return true;
  }
  mark.resize(size);
  return run_key::approved(mark);
}

void repoint() {
  try {
    const std::wstring executable = this_executable();
    RegistryKey run;
    open_run_key(run, KEY_QUERY_VALUE | KEY_SET_VALUE);
    const auto value = run_value(run.get());
    if (!value) return;
    const std::wstring program = win32::widen(run_key::program_of(win32::narrow(*value)));
    if (program.empty() || !gone(program)) return;
    write_run_value(run.get(), executable);
  } catch (const std::exception& e) {
    std::cerr << "start at login: cannot update the entry: " << e.what() << "\n";
  }
}

// The Linux back end refuses an executable in a folder that another user
// may write. Here the same question is one of the folders' access lists,
// which Wine does not keep: it is left for a real Windows (docs/windows.md),
// and nothing is refused.
std::optional<std::string> refusal() {
  return std::nullopt;
}

}  // namespace start_at_login
}  // namespace tkv
