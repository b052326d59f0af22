// SPDX-License-Identifier: MIT
#include "services/audio_latency.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace tkv {
namespace {

// Works out how long this program's own sound waits, from tables the caller supplies.
// web_processes_under walks the process table down from a root id and pairs each web process's
// outer id with its own innermost one. our_latency passes those pairs to stream_is_ours to pick
// the streams that count, and latency_answer turns the resulting figure into JSON. Nothing is kept
// between calls.
constexpr std::string_view kWebProcessComm = "WebKitWebProces";  // 15 characters kept
constexpr std::string_view kWebProcessBinary = "WebKitWebProcess";

std::optional<int> parse_pid(std::string_view text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is not a digit, so the end check is what refuses
  // "12a".
  if (ec != std::errc() || ptr != end || value <= 0) return std::nullopt;
  return value;
}

bool is_web_process(const ProcessEntry& e) {
  // comm is cut to 15 characters; a longer name that starts the same would
  // be cut the same way, so the whole name must be exactly that.
  return e.comm == kWebProcessComm;
}

}  // namespace

std::vector<int> parse_nspids(std::string_view status) {
  constexpr std::string_view kKey = "NSpid:";
  std::size_t at = 0;
  while (at < status.size()) {
    // Without a final newline find gives npos; the minimum turns that into the text's end, and the
    // loop then stops.
    const auto eol = std::min(status.find('\n', at), status.size());
    const auto line = status.substr(at, eol - at);
    at = eol + 1;
    if (!line.starts_with(kKey)) continue;
    std::vector<int> ids;
    std::size_t i = kKey.size();
    while (i < line.size()) {
      const auto start = line.find_first_not_of(" \t", i);
      if (start == std::string_view::npos) break;
      const auto end = std::min(line.find_first_of(" \t", start), line.size());
      const auto id = parse_pid(line.substr(start, end - start));
      // One unreadable id drops the whole list, because the last entry is later taken as the
      // innermost id.
      if (!id) return {};
      ids.push_back(*id);
      i = end;
    }
    return ids;
  }
  return {};
}

std::vector<WebProcess> web_processes_under(std::span<const ProcessEntry> entries, int root) {
  std::multimap<int, const ProcessEntry*> children;
  for (const auto& e : entries) children.emplace(e.ppid, &e);
  std::vector<WebProcess> found;
  std::vector<int> pending = {root};
  std::vector<int> seen;
  while (!pending.empty()) {
    const int parent = pending.back();
    pending.pop_back();
    // A loop in the table (a reused id read between two scans) ends here.
    if (std::ranges::find(seen, parent) != seen.end()) continue;
    seen.push_back(parent);
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      const ProcessEntry& child = *it->second;
      if (child.pid == root) continue;
      pending.push_back(child.pid);
      if (!is_web_process(child)) continue;
      // The ids run outermost first: "4242 7" gives an own id of 7, and an empty list falls back
      // to the outer id.
      const int own = child.nspids.empty() ? child.pid : child.nspids.back();
      found.push_back({child.pid, own});
    }
  }
  return found;
}

bool stream_is_ours(const ServerStream& stream, std::span<const WebProcess> ours) {
  const auto id = parse_pid(stream.process_id);
  if (!id) return false;
  return std::ranges::any_of(ours, [&](const WebProcess& p) {
    if (p.pid == *id) return true;
    return p.own_pid != p.pid && p.own_pid == *id && stream.process_binary == kWebProcessBinary;
  });
}

OurLatency our_latency(std::span<const ServerStream> streams, std::span<const WebProcess> ours) {
  OurLatency result;
  std::optional<std::uint64_t> running;
  std::optional<std::uint64_t> corked;
  for (const auto& s : streams) {
    if (!stream_is_ours(s, ours)) continue;
    ++result.streams;
    // Running and corked maxima are kept apart: 20000 running and 90000 corked answer 20000. A
    // first figure of 0 still fills its slot, so it counts as known.
    auto& slot = s.corked ? corked : running;
    slot = std::max(slot.value_or(0), s.latency_usec);
  }
  result.usec = running ? running : corked;
  return result;
}

Json latency_answer(std::optional<std::uint64_t> usec, std::size_t streams, std::int64_t age_ms,
                    std::string_view reason) {
  if (!usec) return {{"latency", nullptr}, {"reason", reason}};
  return {{"latency", static_cast<double>(*usec) / 1e6}, {"streams", streams}, {"age_ms", age_ms}};
}

}  // namespace tkv
