// SPDX-License-Identifier: MIT
#include "core/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tkv {

// Looks up embedded files by exact path, names their content type by extension and unpacks their
// Brotli data, reporting failure by an empty or null result.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The strict comparison wants something before the extension: "/a.js" matches, a bare ".js"
    // does not.
    if (path.size() > ext.size() && path.ends_with(ext)) return type;
  }
  return {};
}

const PageEntry* find_page(PageTable table, std::string_view path) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [path](const PageEntry& e) { return e.path == path; });
  return it == table.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const PageEntry& entry) {
  std::string out(entry.size, '\0');
  // In: the room in the buffer; out: the bytes written.
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(),
                                              &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // Data that unpacks to fewer bytes still decodes successfully, so the size is compared too;
  // longer data fails for lack of room.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

}  // namespace tkv
