// SPDX-License-Identifier: MIT
// The desktop signals under Wine: the watches' hidden windows found as any
// program finds a top-level window, the power and display messages sent to
// them or broadcast, and the system's own broadcasts of a work area and a
// display mode set (in a Wine desktop of its own, this program started
// again with --mode-set).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/backend.h"
#include "tests/win32/message_pump.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

// Longer than the watch's settle time.
constexpr auto kSettled = 400ms;

HWND watch_window(const wchar_t* class_name) {
  // FindWindow sees top-level windows only: the ones broadcasts reach.
  return FindWindowW(class_name, nullptr);
}

struct WakeCase {
  const char* what;
  std::vector<WPARAM> events;
  int wakes;
};

TEST(WakeWatch, EachSleepIsOneWakeHoweverManyResumesFollowIt) {
  const std::vector<WakeCase> cases = {
      {"a key woke it", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}, 1},
      {"a timer woke it, nobody came", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC}, 1},
      {"the user's resume alone", {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND}, 1},
      {"after a critical suspend", {PBT_APMRESUMECRITICAL}, 1},
      {"two sleeps",
       {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, PBT_APMSUSPEND,
        PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND},
       2},
      {"the suspend missed", {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}, 1},
      {"resumes repeated, no suspend",
       {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND},
       1},
      {"going to sleep", {PBT_APMSUSPEND}, 0},
      {"battery and power settings", {PBT_APMPOWERSTATUSCHANGE, PBT_POWERSETTINGCHANGE}, 0},
  };
  for (const auto& c : cases) {
    int wakes = 0;
    const auto watch = watch_wake([&wakes] { ++wakes; });
    const HWND window = watch_window(L"Tickvane.WakeWatch");
    ASSERT_NE(window, nullptr) << c.what;
    for (const WPARAM event : c.events) {
      EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, event, 0), TRUE) << c.what;
    }
    EXPECT_EQ(wakes, c.wakes) << c.what;
  }
}

TEST(WakeWatch, ABroadcastReachesItAndAnEndedWatchIsGone) {
  int wakes = 0;
  auto watch = watch_wake([&wakes] { ++wakes; });
  // To every top-level window of the run's own prefix: Wine's desktop and
  // this program's.
  for (const WPARAM event : {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC}) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, event, 0, SMTO_ABORTIFHUNG, 2000,
                        &answer);
  }
  EXPECT_EQ(wakes, 1);

  watch.reset();
  EXPECT_EQ(watch_window(L"Tickvane.WakeWatch"), nullptr);
}

TEST(WakeWatch, ACallbackMayEndItsOwnWatch) {
  std::unique_ptr<DesktopWatch> watch;
  int wakes = 0;
  watch = watch_wake([&] {
    ++wakes;
    watch.reset();
  });
  SendMessageW(watch_window(L"Tickvane.WakeWatch"), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(watch, nullptr);
  EXPECT_EQ(watch_window(L"Tickvane.WakeWatch"), nullptr);
}

TEST(ScreenWatch, ABurstOfChangesIsToldOnceAfterItSettles) {
  int changes = 0;
  const auto watch = watch_screens([&changes] { ++changes; });
  const HWND window = watch_window(L"Tickvane.ScreenWatch");
  ASSERT_NE(window, nullptr);

  // A monitor unplugged: display changes and work area changes together.
  for (int i = 0; i < 3; ++i) {
    SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  }
  EXPECT_EQ(changes, 0);  // not while the burst may go on
  ASSERT_TRUE(pump_until([&] { return changes > 0; }));
  pump_for(kSettled);
  EXPECT_EQ(changes, 1);

  // A later change is a change of its own.
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  ASSERT_TRUE(pump_until([&] { return changes > 1; }));
  pump_for(kSettled);
  EXPECT_EQ(changes, 2);
}

TEST(ScreenWatch, OtherSettingsAreNoChangeOfTheScreens) {
  int changes = 0;
  const auto watch = watch_screens([&changes] { ++changes; });
  const HWND window = watch_window(L"Tickvane.ScreenWatch");
  ASSERT_NE(window, nullptr);
  const std::wstring locale = L"intl";
  SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(locale.c_str()));
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  pump_for(kSettled);
  EXPECT_EQ(changes, 0);
}

TEST(ScreenWatch, AnEndedWatchTellsNothingOfAChangeUnderWay) {
  int changes = 0;
  auto watch = watch_screens([&changes] { ++changes; });
  SendMessageW(watch_window(L"Tickvane.ScreenWatch"), WM_DISPLAYCHANGE, 32, 0);
  watch.reset();
  pump_for(kSettled);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(watch_window(L"Tickvane.ScreenWatch"), nullptr);
}

TEST(ScreenWatch, TheSystemsWorkAreaBroadcastIsHeard) {
  int changes = 0;
  const auto watch = watch_screens([&changes] { ++changes; });
  RECT area{};
  ASSERT_NE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0), 0);
  // A taskbar of 40 pixels at the bottom, as the shell sets it.
  RECT smaller = area;
  smaller.bottom -= 40;
  ASSERT_NE(
      SystemParametersInfoW(SPI_SETWORKAREA, 0, &smaller, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE), 0);
  EXPECT_TRUE(pump_until([&] { return changes > 0; }));
  pump_for(kSettled);
  EXPECT_EQ(changes, 1);
  SystemParametersInfoW(SPI_SETWORKAREA, 0, &area, 0);
}

TEST(ScreenWatch, ADisplayModeSetIsHeard) {
  // Wine on a bare X server (Xvfb) has one mode and refuses any other; in
  // a desktop of its own (explorer /desktop=) it offers the usual modes
  // and sets them. The watch runs there, in this program started again.
  // On Windows a test has no business changing the user's display.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "not under Wine";
  }
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  const std::wstring log =
      std::wstring(folder) + L"tkv-mode-set-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  std::wstring command = L"explorer.exe /desktop=tkv-mode-set,1280x800 \"" +
                         win32::executable_path() + L"\" --mode-set \"" + log + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process),
            0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  std::ifstream in{std::filesystem::path(log)};
  std::stringstream told;
  told << in.rdbuf();
  in.close();
  DeleteFileW(log.c_str());
  EXPECT_EQ(told.str(), "set 1024x768, told 1\n");
}

// In the desktop of its own: sets 1024x768 and writes to `log` how often
// the watch told of it.
int mode_set(const std::string& log) {
  int changes = 0;
  const auto watch = watch_screens([&changes] { ++changes; });
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = 1024;
  mode.dmPelsHeight = 768;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG set = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr);
  pump_until([&] { return changes > 0; });
  pump_for(kSettled);
  std::ofstream out(log);
  out << (set == DISP_CHANGE_SUCCESSFUL ? "set " : "refused ") << GetSystemMetrics(SM_CXSCREEN)
      << "x" << GetSystemMetrics(SM_CYSCREEN) << ", told " << changes << "\n";
  return 0;
}

}  // namespace
}  // namespace tkv

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--mode-set") return tkv::mode_set(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
