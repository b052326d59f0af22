// SPDX-License-Identifier: MIT
// The other applications' windows on Windows: the desktop's top-level
// windows in z-order, front-most first, as EnumWindows gives them.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
#include <dwmapi.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "core/backend.h"
#include "services/window_list.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

// The shell's own windows, listed by some systems with a title and a
// rectangle: the classic Start button, the taskbar, the desktop and its
// wallpaper layer.
bool shell_window(HWND window) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  const std::wstring_view class_name(name, static_cast<std::size_t>(std::max(length, 0)));
  return class_name == L"Button" || class_name == L"Shell_TrayWnd" || class_name == L"Progman" ||
         class_name == L"WorkerW";
}

// On another virtual desktop, or hidden by the system (a suspended store
// app): cloaked. Where the compositor cannot tell (Wine), not cloaked.
bool cloaked(HWND window) {
  DWORD value = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof value)) &&
         value != 0;
}

// The visible frame: the window rectangle without the invisible resize
// borders that Windows 10 and later add on three sides. Where the
// compositor cannot say, the window rectangle.
bool frame_of(HWND window, RECT& frame) {
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
    return true;
  }
  return GetWindowRect(window, &frame) != 0;
}

// The title, cut as every lister cuts it: at most kMaxTitleBytes of UTF-8,
// never inside a character.
std::string title_of(HWND window, int length) {
  constexpr int kMaxUnits = static_cast<int>(kMaxTitleBytes);
  std::wstring text(static_cast<std::size_t>(std::min(length, kMaxUnits)) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  std::string utf8 = win32::narrow(text);
  if (utf8.size() > kMaxTitleBytes) {
    utf8 = std::string(without_cut_utf8_tail(std::string_view(utf8).substr(0, kMaxTitleBytes)));
  }
  return utf8;
}

struct Scan {
  DWORD own_process = 0;
  std::vector<std::uint64_t> own_windows;
  std::vector<WindowRecord> records;
};

BOOL CALLBACK visit(HWND window, LPARAM param) {
  auto& scan = *reinterpret_cast<Scan*>(param);
  if (!IsWindowVisible(window) || IsIconic(window)) return TRUE;
  const int length = GetWindowTextLengthW(window);
  if (length <= 0 || cloaked(window)) return TRUE;
  if ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0 || shell_window(window)) {
    return TRUE;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
  if (process == scan.own_process ||
      std::find(scan.own_windows.begin(), scan.own_windows.end(), id) != scan.own_windows.end()) {
    return TRUE;
  }
  RECT frame{};
  if (!frame_of(window, frame) || frame.right <= frame.left || frame.bottom <= frame.top) {
    return TRUE;
  }
  std::string title = title_of(window, length);
  if (title.empty()) return TRUE;
  scan.records.push_back(WindowRecord{std::move(title), frame.left, frame.top,
                                      frame.right - frame.left, frame.bottom - frame.top});
  return TRUE;
}

class Win32WindowLister final : public WindowLister {
 public:
  explicit Win32WindowLister(OwnWindows own_windows) : own_windows_(std::move(own_windows)) {}

  std::vector<WindowRecord> list() override {
    Scan scan;
    scan.own_process = GetCurrentProcessId();
    if (own_windows_) scan.own_windows = own_windows_();
    // A failing enumeration leaves what it gathered.
    EnumWindows(&visit, reinterpret_cast<LPARAM>(&scan));
    ++calls_;
    return std::move(scan.records);
  }

  // One enumeration a call; the system answers from its own tables.
  std::uint64_t round_trips() const override { return calls_; }
  WindowListSource source() const override { return {"win32", ""}; }

 private:
  OwnWindows own_windows_;
  std::uint64_t calls_ = 0;
};

}  // namespace

std::unique_ptr<WindowLister> make_window_lister(std::string /*display*/, OwnWindows own_windows) {
  return std::make_unique<Win32WindowLister>(std::move(own_windows));
}

}  // namespace tkv
