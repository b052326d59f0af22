// SPDX-License-Identifier: MIT
// The desktop signals of core/backend.h on Windows. The system tells both
// by broadcast, to top-level windows only: each watch owns a hidden one.
// - A wake: WM_POWERBROADCAST. After a sleep the system sends
//   PBT_APMRESUMEAUTOMATIC, and PBT_APMRESUMESUSPEND as well once the user
//   is back (at once when a key or the lid woke it, later or never when a
//   timer did), so one sleep brings one or two resumes. A wake is told at
//   the first resume after a suspend; the resumes after it are the same
//   wake. A resume with no suspend before it (the suspend broadcast was
//   missed: the program was too busy to answer it in time, or started
//   while the machine was going down) is told too, once: until the next
//   suspend, later resumes add nothing.
// - A change of the monitors: WM_DISPLAYCHANGE (a monitor added or
//   removed, a mode or the layout changed) and WM_SETTINGCHANGE with
//   SPI_SETWORKAREA (the taskbar or an application bar came, went or
//   moved). One change sends several of each; the change is told once,
//   after none has come for kSettleMs.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/backend.h"
#include "win32/hidden_window_win32.h"

namespace tkv {
namespace {

constexpr UINT kSettleMs = 150;
constexpr UINT_PTR kSettleTimer = 1;

class WakeWatch final : public DesktopWatch {
 public:
  explicit WakeWatch(std::function<void()> on_wake)
      : on_wake_(std::move(on_wake)),
        window_(L"Tickvane.WakeWatch", win32::HiddenWindow::Kind::top_level,
                [this](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                  if (message != WM_POWERBROADCAST) return std::nullopt;
                  power_event(wparam);
                  return TRUE;
                }) {}

 private:
  void power_event(WPARAM event) {
    switch (event) {
      case PBT_APMSUSPEND:
        told_ = false;
        return;
      case PBT_APMRESUMEAUTOMATIC:
      case PBT_APMRESUMESUSPEND:
      case PBT_APMRESUMECRITICAL: {
        if (told_) return;
        told_ = true;
        // A copy: the callback may end this watch.
        const auto notify = on_wake_;
        if (notify) notify();
        return;
      }
      default:
        return;  // battery, power source and setting changes
    }
  }

  std::function<void()> on_wake_;
  bool told_ = false;
  win32::HiddenWindow window_;
};

class ScreenWatch final : public DesktopWatch {
 public:
  explicit ScreenWatch(std::function<void()> on_change)
      : on_change_(std::move(on_change)),
        window_(L"Tickvane.ScreenWatch", win32::HiddenWindow::Kind::top_level,
                [this](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                  return on_message(message, wparam);
                }) {}

 private:
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam) {
    switch (message) {
      case WM_DISPLAYCHANGE:
        changed();
        return 0;
      case WM_SETTINGCHANGE:
        if (wparam == SPI_SETWORKAREA) changed();
        return 0;
      case WM_TIMER:
        if (wparam != kSettleTimer) return std::nullopt;
        settled();
        return 0;
      default:
        return std::nullopt;
    }
  }

  // Each change starts the wait again (a timer of the same id replaces the
  // one running).
  void changed() { SetTimer(window_.get(), kSettleTimer, kSettleMs, nullptr); }

  void settled() {
    KillTimer(window_.get(), kSettleTimer);
    // A copy: the callback may end this watch.
    const auto notify = on_change_;
    if (notify) notify();
  }

  std::function<void()> on_change_;
  win32::HiddenWindow window_;
};

}  // namespace

std::unique_ptr<DesktopWatch> watch_wake(std::function<void()> on_wake) {
  return std::make_unique<WakeWatch>(std::move(on_wake));
}

std::unique_ptr<DesktopWatch> watch_screens(std::function<void()> on_change) {
  return std::make_unique<ScreenWatch>(std::move(on_change));
}

}  // namespace tkv
