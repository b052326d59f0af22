// SPDX-License-Identifier: MIT
#include "services/compositor_windows.h"

#include <algorithm>
#include <limits>

#include "core/commands.h"

namespace tkv {
namespace {

// Turns a compositor's JSON window report into window records, and fills the reporting target into
// the script that sends such reports. Both parsers refuse an oversized, malformed or non-array
// report as a whole, but skip single bad entries and go on. The field readers give nothing for a
// missing field as well as for a mistyped one, so one test per entry covers both. No state is kept
// between calls.
std::optional<std::int32_t> i32_field(const Json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  // The range is checked before narrowing: 3000000000 is refused here, where the cast would give
  // -1294967296.
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

std::optional<bool> bool_field(const Json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// `text` cut to at most `limit` bytes without splitting a character.
std::string cut_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte the cut would split
  // a character, so end moves back to that character's lead byte. With limit 4, "abc" plus a
  // two-byte character becomes "abc".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Carries the two sort keys beside the record, which has no place for them.
struct Ranked {
  WindowRecord record;
  std::int64_t stacking;
  std::size_t order;
};

}  // namespace

std::optional<std::vector<WindowRecord>> compositor_window_records(std::string_view json,
                                                                   std::int64_t own_pid) {
  if (json.size() > kMaxCompositorReportBytes) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, tested below.
  const Json report = Json::parse(json, nullptr, false);
  if (report.is_discarded() || !report.is_array() || report.size() > kMaxCompositorWindows) {
    return std::nullopt;
  }
  std::vector<Ranked> kept;
  for (const auto& o : report) {
    if (!o.is_object()) continue;
    const auto title = o.find("title");
    const auto pid = o.find("pid");
    const auto x = i32_field(o, "x");
    const auto y = i32_field(o, "y");
    const auto w = i32_field(o, "w");
    const auto h = i32_field(o, "h");
    const auto stacking = i32_field(o, "stacking");
    const auto normal = bool_field(o, "normal");
    const auto minimized = bool_field(o, "minimized");
    const auto skip_taskbar = bool_field(o, "skipTaskbar");
    const auto current = bool_field(o, "onCurrentDesktop");
    // Must come before the filter below, which dereferences these optionals and reads pid as a
    // number.
    if (title == o.end() || !title->is_string() || pid == o.end() || !pid->is_number_integer() ||
        !x || !y || !w || !h || !stacking || !normal || !minimized || !skip_taskbar || !current) {
      continue;
    }
    if (pid->get<std::int64_t>() == own_pid || !*normal || *minimized || *skip_taskbar ||
        !*current || *w <= 0 || *h <= 0) {
      continue;
    }
    auto text = valid_utf8(cut_utf8(title->get<std::string>(), kMaxCompositorTitleBytes));
    if (text.empty()) continue;
    // kept.size() is read before the insertion, so it is this window's arrival index among those
    // kept.
    kept.push_back({WindowRecord{std::move(text), *x, *y, *w, *h}, *stacking, kept.size()});
  }
  // Front-most first; equal places keep the order they came in.
  std::ranges::sort(kept, [](const Ranked& a, const Ranked& b) {
    // std::ranges::sort is not stable, so the arrival index settles ties: stackings 5, 7, 5 come
    // out as 7, first 5, second 5.
    return a.stacking != b.stacking ? a.stacking > b.stacking : a.order < b.order;
  });
  std::vector<WindowRecord> out;
  out.reserve(kept.size());
  for (auto& r : kept) out.push_back(std::move(r.record));
  return out;
}

// Without process ids or state flags there is nothing to filter on but title and size, and no sort
// is needed as the report's order stands.
std::optional<std::vector<WindowRecord>> filtered_window_records(std::string_view json) {
  if (json.size() > kMaxCompositorReportBytes) return std::nullopt;
  const Json report = Json::parse(json, nullptr, false);
  if (report.is_discarded() || !report.is_array() || report.size() > kMaxCompositorWindows) {
    return std::nullopt;
  }
  std::vector<WindowRecord> out;
  for (const auto& o : report) {
    if (!o.is_object()) continue;
    const auto title = o.find("title");
    const auto x = i32_field(o, "x");
    const auto y = i32_field(o, "y");
    const auto w = i32_field(o, "w");
    const auto h = i32_field(o, "h");
    if (title == o.end() || !title->is_string() || !x || !y || !w || !h || *w <= 0 || *h <= 0) {
      continue;
    }
    auto text = valid_utf8(cut_utf8(title->get<std::string>(), kMaxCompositorTitleBytes));
    if (text.empty()) continue;
    out.push_back(WindowRecord{std::move(text), *x, *y, *w, *h});
  }
  return out;
}

std::string script_reporting_to(std::string_view script, std::string_view service,
                                std::string_view path, std::string_view iface) {
  constexpr std::string_view kMark = "// TKV-REPORT-TO";
  const auto mark = script.find(kMark);
  // A script without the mark is returned unchanged.
  if (mark == std::string_view::npos) return std::string(script);
  const auto line_start = script.rfind('\n', mark);
  const auto begin = line_start == std::string_view::npos ? 0 : line_start + 1;
  const auto end = mark + kMark.size();
  const Json target = {{"service", service}, {"path", path}, {"iface", iface}};
  // Replaces from the start of the marked line to the end of the mark, so text after the mark
  // stays. dump() quotes and escapes the values, which keeps the line a valid script literal.
  return std::string(script.substr(0, begin)) + "const REPORT_TO = " + target.dump() + ";" +
         std::string(script.substr(end));
}

}  // namespace tkv
