// SPDX-License-Identifier: MIT
// The tray's image conversion and its menu's actions, without a bus (the
// item on a bus is tested in tests/tray).

#include "core/tray_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tkv {
namespace {

TEST(TrayMenuAction, ChoosesByExactId) {
  std::vector<std::string> ran;
  TrayActions actions{[&](std::string_view e) { ran.push_back(std::string(e)); },
                      [&] { ran.push_back("show_all"); }, [&] { ran.push_back("quit"); }};
  for (const char* id : {"", "New", "new ", "quit\n", "showAll", "lis"}) {
    run_tray_menu_action(id, actions);
  }
  EXPECT_TRUE(ran.empty());
  run_tray_menu_action(std::string_view("quit\0x", 6), actions);
  EXPECT_TRUE(ran.empty());
  run_tray_menu_action("list", actions);
  EXPECT_EQ(ran, std::vector<std::string>{"tkv-open-list"});
  // Missing actions are skipped, not called.
  run_tray_menu_action("quit", TrayActions{});
}

TEST(TrayPixmapFromRgba, ReordersToBigEndianArgb) {
  const std::vector<std::uint8_t> rgba = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00};
  auto p = tray_pixmap_from_rgba(2, 1, rgba);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->height, 1);
  EXPECT_EQ(p->argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xAA, 0xBB, 0xCC}));
}

TEST(TrayPixmapFromRgba, RefusesSizesThatDoNotMatchOrCannotBeBuilt) {
  const std::vector<std::uint8_t> four(4, 0), none;
  const struct {
    std::uint32_t w, h;
    std::size_t bytes;
  } bad[] = {
      {32, 32, 4095},
      {32, 32, 4097},
      {32, 32, 0},
      {0, 0, 0},
      {0, 1, 0},
      {1, 0, 0},
      // Sides beyond the signed 32-bit range; 2^31 x 2^31 x 4 is 2^64, which
      // wraps to 0 in a 64-bit product.
      {0x80000000u, 0x80000000u, 0},
      {0x80000000u, 1, 4},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 4},
  };
  for (const auto& c : bad) {
    const std::vector<std::uint8_t> buf(c.bytes, 7);
    EXPECT_FALSE(tray_pixmap_from_rgba(c.w, c.h, buf)) << c.w << "x" << c.h << " " << c.bytes;
  }
  EXPECT_TRUE(tray_pixmap_from_rgba(1, 1, four));
  // Larger than the cap, though consistent.
  const std::vector<std::uint8_t> huge(kMaxTrayImageBytes + 4096 * 4);
  EXPECT_FALSE(tray_pixmap_from_rgba(4096, 1025, huge));
}

}  // namespace
}  // namespace tkv
