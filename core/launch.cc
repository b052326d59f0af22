// SPDX-License-Identifier: MIT
#include "core/launch.h"

#include <array>
#include <charconv>
#include <utility>

namespace tkv {
namespace {

// One table serves both directions between launch actions and their names, so the two lookups
// cannot disagree. The plain start has no row: its name comes out empty and no name leads to it.
// Apart from that, the code reads the time at the end of a startup id.
constexpr std::array<std::pair<LaunchAction, std::string_view>, 4> kNames = {{
    {LaunchAction::new_timer, "new-timer"},
    {LaunchAction::timers, "timers"},
    {LaunchAction::show_all, "show-all"},
    {LaunchAction::quit, "quit"},
}};

}  // namespace

std::string_view launch_action_name(LaunchAction action) {
  for (const auto& [a, name] : kNames) {
    if (a == action) return name;
  }
  return "";
}

std::optional<LaunchAction> launch_action_from_name(std::string_view name) {
  for (const auto& [a, n] : kNames) {
    if (n == name) return a;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> startup_id_time(std::string_view startup_id) {
  constexpr std::string_view kMark = "_TIME";
  // The last mark counts, in case the text before it contains the same letters.
  const auto at = startup_id.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = startup_id.substr(at + kMark.size());
  std::uint32_t time = 0;
  // For an unsigned type from_chars takes no sign and reports overflow, so "_TIME123" gives 123
  // while "_TIME-5" and "_TIME4294967296" give nothing.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // 0 is "no time" to the window manager; so is a number with anything after it.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || time == 0) {
    return std::nullopt;
  }
  return time;
}

}  // namespace tkv
