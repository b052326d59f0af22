// SPDX-License-Identifier: MIT
// The data folder on Windows: Tickvane in the user's local application
// data (%LOCALAPPDATA%, in the user's profile). Local, not roaming: the web
// engine's state is large, tied to the machine's engine version and must
// not follow the user to another machine mid-write.
#include <windows.h>
// The shell's header builds on windows.h.
#include <shlobj.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/app_info.h"
#include "core/data_folder.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

struct TaskMemFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::wstring local_app_data() {
  wchar_t* raw = nullptr;
  // Made when missing: a new profile may not have it yet.
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
  const std::unique_ptr<wchar_t, TaskMemFree> path(raw);
  if (FAILED(result) || path == nullptr) {
    throw std::runtime_error("cannot find the local application data folder: " +
                             win32::system_text(static_cast<DWORD>(result)));
  }
  return path.get();
}

}  // namespace

std::string prepare_data_folder() {
  const std::wstring folder = local_app_data() + L"\\" + win32::widen(app_info::kName);
  const std::string shown = win32::narrow(folder);
  // Made with the folder above's permissions: the profile's own, the user
  // and the system alone.
  if (CreateDirectoryW(folder.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error("cannot make the data folder " + shown + ": " +
                             win32::system_text(GetLastError()));
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw std::runtime_error("cannot look at the data folder " + shown + ": " +
                             win32::system_text(GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw std::runtime_error("the data folder " + shown + " is a file");
  }
  // A junction or a symbolic link: the web engine, handed the path, would
  // follow it elsewhere.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw std::runtime_error("the data folder " + shown + " is a link");
  }
  return shown;
}

}  // namespace tkv
