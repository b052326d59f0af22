// SPDX-License-Identifier: MIT
// The worker under Wine: the work on the system's thread pool, each reply
// once on the UI thread (this test's thread, which pumps its messages),
// many at once, and one while a modal loop runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/backend.h"
#include "tests/win32/message_pump.h"

namespace tkv {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

TEST(Worker, ManyRepliesComeOnceEachOnTheUiThreadFromWorkOffIt) {
  constexpr int kJobs = 256;
  const DWORD ui = GetCurrentThreadId();
  std::atomic<int> work_on_ui{0};
  std::vector<int> replied;
  int replies_off_ui = 0;
  for (int i = 0; i < kJobs; ++i) {
    run_in_background(
        [i, ui, &work_on_ui]() -> CommandResult {
          if (GetCurrentThreadId() == ui) ++work_on_ui;
          Sleep(static_cast<DWORD>(i % 3));
          return Json(i);
        },
        [&](CommandResult result) {
          if (GetCurrentThreadId() != ui) ++replies_off_ui;
          replied.push_back(std::get<Json>(result).get<int>());
        });
  }
  // Never answered inside run_in_background: only the loop brings replies.
  EXPECT_TRUE(replied.empty());
  ASSERT_TRUE(pump_until([&] { return replied.size() >= kJobs; }, 30s)) << replied.size();
  pump_for(200ms);

  std::vector<int> expected(kJobs);
  std::iota(expected.begin(), expected.end(), 0);
  std::sort(replied.begin(), replied.end());
  EXPECT_EQ(replied, expected);
  EXPECT_EQ(work_on_ui.load(), 0);
  EXPECT_EQ(replies_off_ui, 0);
}

TEST(Worker, RepliesBeyondAFullQueueAreNotLost) {
  // A thread's queue holds 10,000 messages on Windows; the UI thread busy
  // elsewhere while more replies than that come must still get every one.
  // Wine's queues have no such bound: there this shows only that nothing
  // is lost on the way.
  constexpr int kJobs = 12000;
  std::atomic<int> ran{0};
  int replied = 0;
  for (int i = 0; i < kJobs; ++i) {
    run_in_background(
        [&ran]() -> CommandResult {
          ++ran;
          return Json(nullptr);
        },
        [&replied](CommandResult) { ++replied; });
  }
  const auto busy_until = std::chrono::steady_clock::now() + 20s;
  while (ran.load() < kJobs && std::chrono::steady_clock::now() < busy_until) Sleep(20);
  Sleep(200);
  ASSERT_TRUE(pump_until([&] { return replied >= kJobs; }, 60s)) << replied << " of " << kJobs;
}

TEST(Worker, SlowWorkHoldsNoOtherUp) {
  // A network query that waits for its timeout must not keep a quick
  // registry write from running: the slow one waits for the quick one.
  const HANDLE quick_ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::string> order;
  run_in_background(
      [quick_ran]() -> CommandResult {
        return Json(WaitForSingleObject(quick_ran, 10000) == WAIT_OBJECT_0);
      },
      [&order](CommandResult result) {
        order.push_back(std::get<Json>(result).get<bool>() ? "slow" : "slow, alone");
      });
  run_in_background(
      [quick_ran]() -> CommandResult {
        SetEvent(quick_ran);
        return Json("quick");
      },
      [&order](CommandResult) { order.push_back("quick"); });
  ASSERT_TRUE(pump_until([&] { return order.size() == 2; }, 20s));
  EXPECT_NE(std::find(order.begin(), order.end(), "slow"), order.end());
  CloseHandle(quick_ran);
}

TEST(Worker, WorkThatThrowsIsARejection) {
  std::vector<std::string> texts;
  const auto keep = [&texts](CommandResult result) {
    texts.push_back(std::holds_alternative<CommandError>(result)
                        ? std::get<CommandError>(result).text
                        : "answered " + std::get<Json>(result).dump());
  };
  run_in_background([]() -> CommandResult { throw std::runtime_error("registry said no"); }, keep);
  ASSERT_TRUE(pump_until([&] { return texts.size() == 1; }));
  run_in_background([]() -> CommandResult { throw 42; }, keep);
  ASSERT_TRUE(pump_until([&] { return texts.size() == 2; }));
  EXPECT_EQ(texts, (std::vector<std::string>{"registry said no", "worker failed"}));
}

TEST(Worker, AReplyComesWhileAModalLoopRuns) {
  // A message box runs a loop of its own, as the tray's menu and a window
  // being moved do; the reply must come inside it, not after.
  const wchar_t* const title = L"Tickvane worker test";
  bool in_box = false;
  bool replied_in_box = false;
  run_in_background(
      []() -> CommandResult {
        Sleep(300);  // the box is up by now
        return Json("done");
      },
      [&](CommandResult) {
        replied_in_box = in_box;
        if (const HWND box = FindWindowW(L"#32770", title)) {
          PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
      });
  // What the window is for: a thread message, posted the other way, is
  // taken by the box's loop and lost.
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0);
  // Should no reply come, the box ends all the same.
  const UINT_PTR give_up = SetTimer(nullptr, 0, 15000, [](HWND, UINT, UINT_PTR, DWORD) {
    if (const HWND box = FindWindowW(L"#32770", L"Tickvane worker test")) {
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  in_box = true;
  MessageBoxW(nullptr, L"Waiting for the worker", title, MB_OK);
  in_box = false;
  KillTimer(nullptr, give_up);

  EXPECT_TRUE(replied_in_box);
  MSG message;
  EXPECT_EQ(PeekMessageW(&message, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE), FALSE);
}

}  // namespace
}  // namespace tkv
