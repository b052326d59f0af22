// SPDX-License-Identifier: MIT
// A window that is never shown, owned by the thread that makes it: what
// hears the system's broadcasts (a top-level one) or takes the program's
// own posted messages (a message-only one). Its messages reach `handler`
// through any message loop of that thread, a modal one (a menu, a message
// box, a window being moved) included.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace tkv::win32 {

class HiddenWindow {
 public:
  enum class Kind {
    // Unowned, top-level, never shown: the system's broadcasts
    // (WM_POWERBROADCAST, WM_DISPLAYCHANGE, WM_SETTINGCHANGE) reach it.
    top_level,
    // Message-only (HWND_MESSAGE): no broadcast reaches it, only messages
    // sent or posted to it.
    message_only,
  };
  // The answer to a message, or nothing for the system's default.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

  // Registers `class_name` once per process. Throws std::runtime_error with
  // the system's text when the window cannot be made.
  HiddenWindow(const wchar_t* class_name, Kind kind, Handler handler);
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  HWND get() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  Handler handler_;
  HWND window_ = nullptr;
};

}  // namespace tkv::win32
