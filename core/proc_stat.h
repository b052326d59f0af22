// SPDX-License-Identifier: MIT
// The fields of /proc/<pid>/stat this program reads: which process is whose
// child, what it is called and whether it still runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tkv {

// {comm, state, ppid} from the text of /proc/<pid>/stat; nothing when it
// does not parse. The command name may hold spaces and parentheses.
struct StatFields {
  std::string comm;
  int ppid = 0;
  char state = '?';  // 'R', 'S', ...; 'Z' and 'X' once it has ended
};
std::optional<StatFields> parse_proc_stat(std::string_view stat);

}  // namespace tkv
