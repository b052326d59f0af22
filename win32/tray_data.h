// SPDX-License-Identifier: MIT
// What the notification area is given, as plain data: the icon's pixels in
// the order a 32-bit DIB holds them, and the tooltip as the shell's
// fixed-size field can carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tray.h"

namespace tkv::win32 {

// The largest icon the tray takes; the page sends 32 by 32.
inline constexpr std::int32_t kLargestTrayIcon = 256;

// The pixmap's pixels as a top-down 32-bit DIB wants them: blue, green,
// red, alpha, not premultiplied. Empty for a pixmap that is inconsistent
// or larger than kLargestTrayIcon.
inline std::vector<std::uint8_t> dib_pixels(const TrayPixmap& pixmap) {
  if (pixmap.width <= 0 || pixmap.height <= 0 || pixmap.width > kLargestTrayIcon ||
      pixmap.height > kLargestTrayIcon) {
    return {};
  }
  const auto pixels =
      static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height);
  if (pixmap.argb.size() != pixels * 4) return {};
  std::vector<std::uint8_t> bgra(pixmap.argb.size());
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* argb = &pixmap.argb[i * 4];
    std::uint8_t* out = &bgra[i * 4];
    out[0] = argb[3];
    out[1] = argb[2];
    out[2] = argb[1];
    out[3] = argb[0];
  }
  return bgra;
}

// The tooltip as the shell's 128-unit field carries it: control characters
// as spaces, cut to 127 units, never between the halves of a surrogate
// pair.
inline std::wstring tip_text(std::wstring text) {
  constexpr std::size_t kUnits = 127;
  for (wchar_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = L' ';
  }
  if (text.size() > kUnits) {
    std::size_t cut = kUnits;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
  }
  return text;
}

}  // namespace tkv::win32
