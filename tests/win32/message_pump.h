// SPDX-License-Identifier: MIT
// The UI thread's message loop for the tests: pumped until something has
// happened, or for a while to show that nothing does.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace tkv::test {

// Dispatches this thread's messages until `done()` or `limit`; whether
// `done()` came true.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

// The one wait for "nothing happens": dispatches this thread's messages
// for `span`.
inline void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

}  // namespace tkv::test
