// SPDX-License-Identifier: MIT
#include "core/proc_stat.h"

#include <charconv>

namespace tkv {

// Takes the command name from between the first '(' and the last ')', then reads the state and
// parent id as the next two fields: "7 (a) b) S 1" gives "a) b", 'S' and 1.
std::optional<StatFields> parse_proc_stat(std::string_view stat) {
  // "pid (comm) state ppid ...": comm ends at the last ')'.
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::string_view rest = stat.substr(close + 1);
  // " S 1234 ..."
  auto next_field = [&rest]() -> std::string_view {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    rest = rest.substr(start);
    const auto end = rest.find(' ');
    const auto field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return field;
  };
  const auto state = next_field();
  // Also stops text that ends after the ')', so state[0] exists below.
  if (state.size() != 1) return std::nullopt;
  const auto ppid_text = next_field();
  int ppid = -1;
  const auto [ptr, ec] =
      std::from_chars(ppid_text.data(), ppid_text.data() + ppid_text.size(), ppid);
  // ptr must reach the field's end: from_chars reads 12 from "12x", which is rejected here.
  if (ppid_text.empty() || ec != std::errc() || ptr != ppid_text.data() + ppid_text.size() ||
      ppid < 0) {
    return std::nullopt;
  }
  return StatFields{std::string(stat.substr(open + 1, close - open - 1)), ppid, state[0]};
}

}  // namespace tkv
