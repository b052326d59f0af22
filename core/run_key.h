// SPDX-License-Identifier: MIT
// Start at login on Windows as text: the Run value that starts this
// executable and the StartupApproved mark beside it, free of the registry
// (the registry calls are win32/start_at_login_win32.cc).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tkv::run_key {

// The value's name under HKCU\Software\Microsoft\Windows\CurrentVersion\Run
// and under the StartupApproved\Run key of Explorer beside it.
inline constexpr std::string_view kValueName = "Tickvane";

// A path the Run value cannot carry.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Run value that starts exactly `executable`: the path in double
// quotes, then one space for the (empty) list of arguments. The shell
// splits the value as a command line, so a path must be absolute (a drive
// or a UNC share) and can carry no double quote or control character,
// which no Windows file name holds. Throws Error otherwise.
std::string value_for(std::string_view executable);

// The program a Run value starts: the quoted first part, or up to the
// first space when unquoted (as the shell reads a value written by hand).
std::string program_of(std::string_view value);

// The mark by which Explorer records the entry as turned on.
inline constexpr std::array<std::uint8_t, 12> kApprovedMark = {0x02};

// Whether a StartupApproved value leaves the entry on: Explorer writes a
// non-zero time stamp in the last 8 bytes when the user turns it off.
bool approved(std::span<const std::uint8_t> mark);

}  // namespace tkv::run_key
