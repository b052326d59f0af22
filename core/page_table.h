// SPDX-License-Identifier: MIT
// The embedded page table: every page file compiled into the executable,
// Brotli-compressed at build time and decompressed when served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tkv {

struct PageEntry {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html"
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // bytes after decompression
};

using PageTable = std::span<const PageEntry>;

// The product's pages. Exactly one table library defines this per executable.
PageTable embedded_pages();
// The page-interface scripts the host injects into every page.
PageTable bridge_scripts();
// The scripts the window list loads into Wayland compositors.
PageTable compositor_scripts();

// Content type for a served path by its extension, or empty when the
// extension is not one that the table may hold.
std::string_view content_type_for(std::string_view path);

// The entry for an exact table path, or nullptr. Paths are matched byte for
// byte; nothing is normalised, so "/a/../index.html" or "/index.html/" is
// simply absent.
const PageEntry* find_page(PageTable table, std::string_view path);

// The decompressed bytes, or nothing if the stored data is damaged.
std::optional<std::string> decompress(const PageEntry& entry);

}  // namespace tkv
