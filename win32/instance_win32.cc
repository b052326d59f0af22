// SPDX-License-Identifier: MIT
// One running program per session on Windows: a named mutex in the
// session's namespace is the claim, and a message-only window of the
// running program takes a later start's request as WM_COPYDATA.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
// clang-format on

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/backend.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

// Tells our requests from any other WM_COPYDATA a window might be sent.
constexpr ULONG_PTR kRequestTag = 0x544B5631;  // "TKV1"
// An action name is a short word; anything longer is not ours.
constexpr DWORD kLongestRequest = 64;
// How long a later start waits for the running program to take its request,
// or to end, before it gives up.
constexpr auto kHandOverTime = std::chrono::seconds(10);
constexpr UINT kSendTimeoutMs = 5000;

std::wstring mutex_name(const std::string& id) {
  // "Local\" is the namespace of the user's session: another user's
  // session, or a service, has its own program.
  return L"Local\\" + win32::widen(id);
}

std::wstring window_class(const std::string& id) {
  return win32::widen(id) + L".instance";
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

class Win32InstanceName final : public InstanceName {
 public:
  Win32InstanceName(std::string id, HANDLE owned_mutex) : id_(std::move(id)), mutex_(owned_mutex) {
    const std::wstring class_name = window_class(id_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32InstanceName::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name.c_str();
    RegisterClassExW(&wc);  // already registered by an earlier claim: fine
    window_ = CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
    if (window_ == nullptr) {
      throw std::runtime_error("cannot make the program's message window: " +
                               win32::system_text(GetLastError()));
    }
  }

  ~Win32InstanceName() override { give_up(); }
  Win32InstanceName(const Win32InstanceName&) = delete;
  Win32InstanceName& operator=(const Win32InstanceName&) = delete;

  void serve(std::function<void(const LaunchRequest&)> handler) override {
    handler_ = std::move(handler);
    while (handler_ && !waiting_.empty()) {
      const LaunchRequest request = waiting_.front();
      waiting_.pop_front();
      handler_(request);
    }
  }

  void ending() override { give_up(); }

 private:
  void give_up() {
    if (window_ != nullptr) {
      DestroyWindow(window_);
      window_ = nullptr;
    }
    if (mutex_.get() != nullptr) {
      ReleaseMutex(mutex_.get());
      mutex_.reset();
    }
  }

  bool take(const COPYDATASTRUCT& data) {
    if (data.dwData != kRequestTag || data.cbData > kLongestRequest) return false;
    const std::string name(static_cast<const char*>(data.lpData), data.cbData);
    LaunchRequest request;
    if (!name.empty()) {
      const auto action = launch_action_from_name(name);
      if (!action) return false;
      request.action = *action;
    }
    if (handler_) {
      handler_(request);
    } else {
      waiting_.push_back(request);
    }
    return true;
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32InstanceName*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr && lparam != 0) {
      return self->take(*reinterpret_cast<const COPYDATASTRUCT*>(lparam)) ? TRUE : FALSE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::string id_;
  Handle mutex_;
  HWND window_ = nullptr;
  std::function<void(const LaunchRequest&)> handler_;
  std::deque<LaunchRequest> waiting_;
};

enum class HandOver { taken, refused, nobody };

HandOver hand_over(const std::string& id, const LaunchRequest& request) {
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, window_class(id).c_str(), nullptr);
  if (window == nullptr) return HandOver::nobody;
  const std::string_view name = launch_action_name(request.action);
  COPYDATASTRUCT data{};
  data.dwData = kRequestTag;
  data.cbData = static_cast<DWORD>(name.size());
  data.lpData = const_cast<char*>(name.data());
  DWORD_PTR answer = FALSE;
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &answer) == 0) {
    return HandOver::refused;
  }
  return answer == TRUE ? HandOver::taken : HandOver::refused;
}

}  // namespace

std::string instance_object_path(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  return path;
}

InstanceClaim claim_instance(const std::string& id, const LaunchRequest& request) {
  const std::wstring name = mutex_name(id);
  const auto give_up_at = std::chrono::steady_clock::now() + kHandOverTime;
  for (;;) {
    Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    if (mutex.get() == nullptr) {
      throw std::runtime_error("cannot claim the program's name: " +
                               win32::system_text(GetLastError()));
    }
    const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
    // A quit with no program running is done; one that claimed the name on
    // the way gives it back at once.
    const auto claimed = [&]() -> InstanceClaim {
      if (request.action == LaunchAction::quit) {
        ReleaseMutex(mutex.get());
        return {InstanceClaim::Outcome::handed_over, {}};
      }
      return {InstanceClaim::Outcome::primary,
              std::make_unique<Win32InstanceName>(id, mutex.release())};
    };
    if (!running) return claimed();
    switch (hand_over(id, request)) {
      case HandOver::taken:
        return {InstanceClaim::Outcome::handed_over, {}};
      case HandOver::refused:
        throw std::runtime_error("the running program did not take the request");
      case HandOver::nobody:
        break;
    }
    // The running program is starting (no window yet) or ending (its window
    // gone, the mutex not yet given up): wait for it to give the mutex up.
    const DWORD waited = WaitForSingleObject(mutex.get(), 100);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return claimed();
    if (std::chrono::steady_clock::now() > give_up_at) {
      throw std::runtime_error("the running program neither took the request nor ended");
    }
  }
}

}  // namespace tkv
