// SPDX-License-Identifier: MIT
#include "win32/hidden_window_win32.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "win32/text_win32.h"

namespace tkv::win32 {

HiddenWindow::HiddenWindow(const wchar_t* class_name, Kind kind, Handler handler)
    : handler_(std::move(handler)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &HiddenWindow::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("cannot register the window class " + narrow(class_name) + ": " +
                             system_text(GetLastError()));
  }
  // A tool window stays out of the taskbar and the task switcher should it
  // ever be shown; WS_POPUP makes no frame or caption.
  window_ = kind == Kind::top_level ? CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP,
                                                      0, 0, 0, 0, nullptr, nullptr, instance, this)
                                    : CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0,
                                                      HWND_MESSAGE, nullptr, instance, this);
  if (window_ == nullptr) {
    throw std::runtime_error("cannot make a hidden window: " + system_text(GetLastError()));
  }
}

HiddenWindow::~HiddenWindow() {
  // Its timers go with it: nothing is called after this.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

LRESULT CALLBACK HiddenWindow::window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HiddenWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && self->handler_) {
    // A copy: what it calls may end this window, and its handler with it.
    const Handler handler = self->handler_;
    if (const auto answer = handler(message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tkv::win32
