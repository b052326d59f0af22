// SPDX-License-Identifier: MIT
#include "core/run_key.h"

#include <algorithm>

namespace tkv::run_key {
namespace {

constexpr std::size_t kStampBytes = 8;

bool is_drive_path(std::string_view path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 3 && letter(path[0]) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

bool is_unc_path(std::string_view path) {
  return path.size() > 2 && path.starts_with("\\\\") && path[2] != '\\';
}

}  // namespace

std::string value_for(std::string_view executable) {
  if (!is_drive_path(executable) && !is_unc_path(executable)) {
    throw Error("not an absolute path: " + std::string(executable));
  }
  const bool unsafe = std::any_of(executable.begin(), executable.end(), [](char c) {
    return c == '"' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F;
  });
  if (unsafe) throw Error("a path with a quote or a control character cannot be started");
  return "\"" + std::string(executable) + "\" ";
}

std::string program_of(std::string_view value) {
  const auto start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  value.remove_prefix(start);
  if (value.front() == '"') {
    value.remove_prefix(1);
    return std::string(value.substr(0, value.find('"')));
  }
  return std::string(value.substr(0, value.find(' ')));
}

bool approved(std::span<const std::uint8_t> mark) {
  if (mark.size() < kStampBytes) return true;
  const auto stamp = mark.last(kStampBytes);
  return std::all_of(stamp.begin(), stamp.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace tkv::run_key
