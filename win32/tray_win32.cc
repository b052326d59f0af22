// SPDX-License-Identifier: MIT
// The tray on Windows: one notification-area icon (Shell_NotifyIconW) with
// the fixed menu, owned by a hidden window that takes the icon's messages
// and adds the icon again when the shell restarts (TaskbarCreated).

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "win32/text_win32.h"
#include "win32/tray_data.h"

namespace tkv {
namespace {

constexpr wchar_t kWindowClass[] = L"com.tickvane.desktop.tray";
constexpr UINT kIconId = 1;
constexpr UINT kIconMessage = WM_APP + 1;
// Menu item ids: the entry's place in kTrayMenu, from 1.
constexpr UINT kFirstCommand = 1;

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// An icon of the pixmap's pixels and alpha, or nothing for a pixmap the
// tray cannot show.
IconPtr make_icon(const TrayPixmap& pixmap) {
  const auto pixels = win32::dib_pixels(pixmap);
  if (pixels.empty()) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = pixmap.width;
  header.bV5Height = -pixmap.height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  BitmapPtr color(CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                   DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || bits == nullptr) return nullptr;
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
  // The mask is unused with an alpha channel, but an icon must have one.
  BitmapPtr mask(CreateBitmap(pixmap.width, pixmap.height, 1, 1, nullptr));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  return IconPtr(CreateIconIndirect(&info));
}

class Win32Tray final : public Tray {
 public:
  Win32Tray(TrayPixmap icon, TrayActions actions)
      : actions_(std::move(actions)), taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Tray::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    // A hidden top-level window rather than a message-only one: only
    // top-level windows hear the shell's TaskbarCreated broadcast.
    window_ = CreateWindowExW(0, kWindowClass, L"Tickvane", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, this);
    if (window_ == nullptr) {
      throw std::runtime_error("cannot make the tray's window: " +
                               win32::system_text(GetLastError()));
    }
    icon_ = make_icon(icon);
    tip_ = win32::widen(kTrayInitialTooltip);
    add();
  }

  ~Win32Tray() override {
    NOTIFYICONDATAW data = base_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(window_);
  }
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  void set_icon(TrayPixmap pixmap) override {
    IconPtr icon = make_icon(pixmap);
    if (!icon) return;
    icon_ = std::move(icon);
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_ICON;
    data.hIcon = icon_.get();
    modify(data);
  }

  void set_tooltip(std::string_view text) override {
    tip_ = win32::tip_text(win32::widen(text));
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    copy_tip(data);
    modify(data);
  }

  std::optional<bool> shown() const override { return shown_; }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    return data;
  }

  void copy_tip(NOTIFYICONDATAW& data) const {
    const std::size_t units = std::min(tip_.size(), std::size(data.szTip) - 1);
    std::copy_n(tip_.begin(), units, data.szTip);
    data.szTip[units] = L'\0';
  }

  // Adds the icon; after the shell restarted, again.
  void add() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_.get();
    copy_tip(data);
    shown_ = Shell_NotifyIconW(NIM_ADD, &data) != 0;
    if (*shown_) {
      data.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
  }

  void modify(NOTIFYICONDATAW& data) {
    // A shell that lost the icon without telling us gets it again.
    if (Shell_NotifyIconW(NIM_MODIFY, &data) == 0) add();
  }

  void show_menu(POINT at) {
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    UINT command = kFirstCommand;
    for (const auto& item : kTrayMenu) {
      AppendMenuW(menu, MF_STRING, command++, win32::widen(item.label).c_str());
    }
    // The menu closes when the user clicks elsewhere only if our window is
    // in front while it shows.
    SetForegroundWindow(window_);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr));
    DestroyMenu(menu);
    if (chosen != 0) run(chosen);
  }

  void run(UINT command) {
    if (command < kFirstCommand || command >= kFirstCommand + std::size(kTrayMenu)) return;
    run_tray_menu_action(kTrayMenu[command - kFirstCommand].id, actions_);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      add();
      return 0;
    }
    if (message == kIconMessage) {
      // NOTIFYICON_VERSION_4: the event in the low word of lParam, the
      // place of the click in wParam.
      if (LOWORD(lparam) == WM_CONTEXTMENU) {
        show_menu(POINT{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))});
      }
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      run(LOWORD(wparam));
      return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) {
      return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
  }

  TrayActions actions_;
  UINT taskbar_created_ = 0;
  HWND window_ = nullptr;
  IconPtr icon_;
  std::wstring tip_;
  std::optional<bool> shown_;
};

}  // namespace

std::unique_ptr<Tray> make_tray(TrayPixmap icon, TrayActions actions) {
  return std::make_unique<Win32Tray>(std::move(icon), std::move(actions));
}

}  // namespace tkv
