// SPDX-License-Identifier: MIT
// The window list under Wine: windows of another process (this program
// started again with --windows) and one of the test's own.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/backend.h"
#include "services/window_list.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

// Checks which top-level windows the window lister reports, in what order and with what bounds and
// titles. The program plays two roles: run with --windows it creates a set of windows, signals a
// named event and pumps messages; run normally it is the test, which starts that second copy
// through OtherProcess. Each test waits for the event before listing, so the windows are already
// created and shown by then.
const std::wstring kEuro(1400, L'\u20AC');  // 4200 bytes of UTF-8, 3 to a character

// The style lacks WS_VISIBLE, so a window stays hidden until ShowWindow. "Static" is a system
// class and needs no registration.
HWND make_window(const std::wstring& title, int x, int y, int w, int h, DWORD ex_style = 0) {
  return CreateWindowExW(ex_style, L"Static", title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The other process: ordinary windows and those that must not be listed.
int show_windows(const std::wstring& ready_name) {
  const HWND a = make_window(L"Chart A", 40, 60, 320, 200);
  const HWND b = make_window(L"Chart B", 400, 80, 300, 240);
  const HWND tool = make_window(L"Tool palette", 50, 400, 200, 100, WS_EX_TOOLWINDOW);
  const HWND hidden = make_window(L"Hidden chart", 60, 420, 200, 100);
  const HWND untitled = make_window(L"", 70, 440, 200, 100);
  const HWND minimised = make_window(L"Minimised chart", 80, 460, 200, 100);
  const HWND long_title = make_window(kEuro, 600, 400, 200, 100);
  for (const HWND w : {a, tool, untitled, long_title}) ShowWindow(w, SW_SHOWNOACTIVATE);
  ShowWindow(minimised, SW_SHOWMINNOACTIVE);
  // Left unshown on purpose; the cast just keeps the compiler from warning about an unused
  // variable.
  static_cast<void>(hidden);
  // B last and on top: the front-most of the two charts.
  ShowWindow(b, SW_SHOWNOACTIVATE);
  // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; this call changes the stacking
  // order alone.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_name.c_str());
  SetEvent(ready);
  // The windows belong to this thread and vanish with it, so it keeps dispatching until the parent
  // terminates the process.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

// Owns the second process and the event it signals. The event is created before the process
// starts, so the child can open it by name.
class OtherProcess {
 public:
  OtherProcess() {
    // The process id keeps simultaneous runs apart. The name has no spaces, so it reaches the
    // child as one argument without quotes.
    const std::wstring name = L"Local\\tkv-window-list-" + std::to_wstring(GetCurrentProcessId());
    // Manual reset: the signal stays set even if the child raises it before ready() waits.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    // CreateProcessW may write into its command line, so this must be a mutable string.
    std::wstring command = L"\"" + win32::executable_path() + L"\" --windows " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
  }
  ~OtherProcess() {
    if (started_) {
      TerminateProcess(process_.hProcess, 0);
      // Termination is asynchronous. Without the wait, the next test could find this process's
      // "Chart A" by title.
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(ready_);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool ready() const { return started_ && WaitForSingleObject(ready_, 20000) == WAIT_OBJECT_0; }

 private:
  HANDLE ready_ = nullptr;
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// The pointer refers into `records` and is valid while that vector lives unchanged.
const WindowRecord* find(const std::vector<WindowRecord>& records, const std::string& title) {
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const WindowRecord& r) { return r.title == title; });
  return it == records.end() ? nullptr : &*it;
}

// Index in list order, or -1 when the title is missing.
std::ptrdiff_t position(const std::vector<WindowRecord>& records, const std::string& title) {
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const WindowRecord& r) { return r.title == title; });
  return it == records.end() ? -1 : it - records.begin();
}

TEST(Win32WindowList, AnotherProcesssOrdinaryWindowsFrontMostFirstAndNothingElse) {
  const HWND own = make_window(L"Own widget", 10, 10, 200, 120);
  ShowWindow(own, SW_SHOWNOACTIVATE);
  OtherProcess other;
  ASSERT_TRUE(other.ready());

  const auto lister = make_window_lister("", nullptr);
  const auto records = lister->list();
  std::string titles;
  for (const auto& r : records) titles += "[" + r.title.substr(0, 20) + "] ";

  const auto* a = find(records, "Chart A");
  const auto* b = find(records, "Chart B");
  ASSERT_NE(a, nullptr) << titles;
  ASSERT_NE(b, nullptr) << titles;
  // A missing Chart B would give -1 and pass here, so the null checks above must come first.
  EXPECT_LT(position(records, "Chart B"), position(records, "Chart A")) << titles;
  // Wine has no compositor frame bounds: the window rectangle, as created.
  EXPECT_EQ((std::vector<int>{a->x, a->y, a->w, a->h}), (std::vector<int>{40, 60, 320, 200}));
  EXPECT_EQ((std::vector<int>{b->x, b->y, b->w, b->h}), (std::vector<int>{400, 80, 300, 240}));

  for (const char* absent : {"Own widget", "Tool palette", "Hidden chart", "Minimised chart"}) {
    EXPECT_EQ(find(records, absent), nullptr) << absent << " in " << titles;
  }
  for (const auto& r : records) EXPECT_FALSE(r.title.empty());

  // The long title is cut as on Linux: whole characters, within the bound.
  const auto it = std::find_if(records.begin(), records.end(),
                               [](const WindowRecord& r) { return r.title.starts_with("\u20AC"); });
  ASSERT_NE(it, records.end()) << titles;
  EXPECT_LE(it->title.size(), kMaxTitleBytes);
  // Each euro sign takes 3 bytes, so a remainder would mean a split character: 99 bytes are 33
  // signs, 100 are not whole.
  EXPECT_EQ(it->title.size() % 3, 0U);
  EXPECT_EQ(it->title, valid_utf8(it->title));
  DestroyWindow(own);
}

TEST(Win32WindowList, WindowsNamedAsOwnAreLeftOut) {
  OtherProcess other;
  ASSERT_TRUE(other.ready());
  const HWND chart_a = FindWindowW(nullptr, L"Chart A");
  ASSERT_NE(chart_a, nullptr);
  // Chart A belongs to the other process, so its absence comes from this callback; Chart B shows
  // the rest is still listed.
  const auto lister = make_window_lister("", [chart_a] {
    return std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(chart_a)};
  });
  const auto records = lister->list();
  EXPECT_EQ(find(records, "Chart A"), nullptr);
  EXPECT_NE(find(records, "Chart B"), nullptr);
  EXPECT_EQ(lister->source().name, "win32");
}

}  // namespace
}  // namespace tkv

int main(int argc, char** argv) {
  // Checked before GoogleTest starts, so the child shows its windows and runs no tests, which
  // would start further children.
  if (argc == 3 && std::string(argv[1]) == "--windows") {
    return tkv::show_windows(tkv::win32::widen(argv[2]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
