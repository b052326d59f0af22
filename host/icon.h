// SPDX-License-Identifier: MIT
// The default window icon compiled into the program.
#pragma once

#include <cstdint>
#include <span>

namespace tkv {

struct IconImage {
  int width;
  int height;
  std::span<const std::uint8_t> rgba;  // straight (not premultiplied) RGBA, rows from the top
};

// 16x16: windows use it as their icon; the tray shows it until the first
// live image arrives.
IconImage default_icon();

}  // namespace tkv
