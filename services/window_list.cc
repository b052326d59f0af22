// SPDX-License-Identifier: MIT
#include "services/window_list.h"

#include <utility>

#include "core/page_operations.h"

namespace tkv {

// Brings text into valid UTF-8 and answers the window list command as JSON. The text helpers keep
// no state: one replaces invalid bytes, one drops an incomplete tail, one widens Latin-1. The
// command handler shares ownership of the lister, asks it for its windows on each call and passes
// the records to the JSON builder.
std::string valid_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, so they keep len 0 and are replaced.
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
      min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= text.size();
    // The mask keeps the lead's payload bits: for len 3 it is 0x0F, so 0xE2 gives 2.
    std::uint32_t code = ok ? (lead & (0x7Fu >> len)) : 0;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      code = (code << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid too.
    ok = ok && code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      // Skipping a single byte lets the following ones be examined afresh: E2 82 41 becomes two
      // replacements and then "A".
      ++i;
    }
  }
  return out;
}

std::string_view without_cut_utf8_tail(std::string_view text) {
  // Walk back over at most three continuation bytes to the lead byte of the
  // last sequence; drop it when it announces more bytes than are there.
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Example: 61 E2 82 meets the lead at back 2; it announces 3 bytes, so only 61 remains.
    return len > back ? text.substr(0, size - back) : text;
  }
  return text;
}

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // Example: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Json window_records_json(const std::vector<WindowRecord>& records) {
  // Starting from an array makes an empty list come out as an empty array.
  Json out = Json::array();
  for (const auto& r : records) {
    out.push_back({{"title", r.title}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
  }
  return out;
}

void add_window_list_command(CommandRegistry& registry, std::shared_ptr<WindowLister> lister) {
  registry.add(HostCommand::kListWindows, [lister = std::move(lister)](const Args&) -> Json {
    return window_records_json(lister->list());
  });
}

}  // namespace tkv
