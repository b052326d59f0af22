// SPDX-License-Identifier: MIT
// Text at the Win32 boundary: the program's UTF-8 against the system's
// UTF-16, and the system's messages for its error codes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tkv::win32 {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's message for a Win32 or Winsock error code, without the line
// break it ends with; "Unknown error" when the system has none.
std::string system_text(DWORD code);

// The path of this process's executable.
std::wstring executable_path();

}  // namespace tkv::win32
