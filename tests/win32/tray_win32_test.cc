// SPDX-License-Identifier: MIT
// The tray under Wine: the icon in Wine's notification area, its image and
// tooltip replaced, the menu's commands, and the icon added again when the
// shell says it restarted.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backend.h"
#include "win32/tray_data.h"

namespace tkv {
namespace {

constexpr wchar_t kWindowClass[] = L"com.tickvane.desktop.tray";

TrayPixmap solid(std::int32_t size, std::uint8_t a, std::uint8_t r, std::uint8_t g,
                 std::uint8_t b) {
  TrayPixmap p{size, size, {}};
  for (std::int32_t i = 0; i < size * size; ++i) p.argb.insert(p.argb.end(), {a, r, g, b});
  return p;
}

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

HWND tray_window() {
  return FindWindowW(kWindowClass, nullptr);
}

// Whether the shell holds our icon: it changes only an icon it has.
bool shell_has_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray_window();
  data.uID = 1;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"probe");
  return data.hWnd != nullptr && Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

TEST(TrayData, PixelsInDibOrderAndNothingForABadPixmap) {
  const TrayPixmap two{2, 1, {0x80, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}};
  EXPECT_EQ(win32::dib_pixels(two),
            (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}));
  EXPECT_TRUE(win32::dib_pixels(TrayPixmap{2, 2, {1, 2, 3}}).empty());
  EXPECT_TRUE(win32::dib_pixels(TrayPixmap{0, 0, {}}).empty());
  EXPECT_TRUE(win32::dib_pixels(solid(257, 1, 2, 3, 4)).empty());
  EXPECT_EQ(win32::dib_pixels(solid(256, 1, 2, 3, 4)).size(), 256U * 256U * 4U);
}

TEST(TrayData, TheTooltipFitsTheShellsField) {
  EXPECT_EQ(win32::tip_text(L"ES 5M \u2014 closes in 02:15"), L"ES 5M \u2014 closes in 02:15");
  EXPECT_EQ(win32::tip_text(L"a\nb\tc"), L"a b c");
  EXPECT_EQ(win32::tip_text(std::wstring(300, L'x')).size(), 127U);
  // A surrogate pair straddling the cut goes whole.
  std::wstring pairs = std::wstring(126, L'x') + L"\U0001F56F";
  EXPECT_EQ(win32::tip_text(pairs), std::wstring(126, L'x'));
}

TEST(Win32Tray, TheIconLivesInTheNotificationAreaAndTheMenuRunsItsActions) {
  std::vector<std::string> ran;
  TrayActions actions;
  actions.emit = [&ran](std::string_view event) { ran.emplace_back(event); };
  actions.show_all = [&ran] { ran.emplace_back("show-all"); };
  actions.quit = [&ran] { ran.emplace_back("quit"); };
  {
    auto tray = make_tray(solid(32, 0xFF, 0x20, 0x80, 0xE0), actions);
    pump();
    ASSERT_EQ(tray->shown(), true);
    ASSERT_NE(tray_window(), nullptr);
    EXPECT_TRUE(shell_has_icon());

    tray->set_icon(solid(32, 0xC0, 0xE0, 0x40, 0x20));
    tray->set_icon(TrayPixmap{3, 3, {1}});  // ignored
    tray->set_tooltip("ES 5M closes in 00:42\nsecond line");
    EXPECT_TRUE(shell_has_icon());

    // The menu's entries, as the popup menu sends them, in its order.
    for (WPARAM command = 1; command <= 5; ++command) {
      SendMessageW(tray_window(), WM_COMMAND, command, 0);
    }
    EXPECT_EQ(ran,
              (std::vector<std::string>{"tkv-new-timer", "tkv-open-list", "show-all", "quit"}));

    // The shell restarted and lost every icon: TaskbarCreated brings ours back.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_window();
    data.uID = 1;
    ASSERT_NE(Shell_NotifyIconW(NIM_DELETE, &data), 0);
    EXPECT_FALSE(shell_has_icon());
    SendMessageW(tray_window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell_has_icon());

    // An icon the shell lost without a word comes back at the next change.
    ASSERT_NE(Shell_NotifyIconW(NIM_DELETE, &data), 0);
    tray->set_tooltip("again");
    EXPECT_TRUE(shell_has_icon());
  }
  // Destroyed: the icon and its window are gone.
  pump();
  EXPECT_EQ(tray_window(), nullptr);
}

}  // namespace
}  // namespace tkv
