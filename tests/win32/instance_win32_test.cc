// SPDX-License-Identifier: MIT
// One running program per session under Wine: a first start in a process
// of its own (this program started again with --serve), later starts from
// the test, the requests as the first one received them.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/backend.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

std::string unique_id(const char* what) {
  return "com.tickvane.test." + std::string(what) + "." + std::to_string(GetCurrentProcessId());
}

std::wstring ready_event_name(const std::string& id) {
  return L"Local\\" + win32::widen(id) + L".ready";
}

// The first start: claims `id`, writes each request it is handed to
// `log_path`, one name a line, and ends after a quit.
int serve(const std::string& id, const std::string& log_path) {
  auto claim = claim_instance(id, LaunchRequest{});
  if (claim.outcome != InstanceClaim::Outcome::primary) return 2;
  std::ofstream log(log_path);
  claim.name->serve([&log](const LaunchRequest& request) {
    const auto name = launch_action_name(request.action);
    log << (name.empty() ? "activate" : std::string(name)) << std::endl;
    if (request.action == LaunchAction::quit) PostQuitMessage(0);
  });
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_event_name(id).c_str());
  SetEvent(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  claim.name->ending();
  CloseHandle(ready);
  return 0;
}

class FirstStart {
 public:
  FirstStart(const std::string& id, const std::string& log_path) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready_event_name(id).c_str());
    std::wstring command = L"\"" + win32::executable_path() + L"\" --serve " + win32::widen(id) +
                           L" \"" + win32::widen(log_path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      ADD_FAILURE() << "cannot start the first program: " << GetLastError();
    }
  }
  ~FirstStart() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 9);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(ready_);
  }
  FirstStart(const FirstStart&) = delete;
  FirstStart& operator=(const FirstStart&) = delete;

  bool ready() const { return WaitForSingleObject(ready_, 15000) == WAIT_OBJECT_0; }
  DWORD exit_code(DWORD wait_ms) const {
    if (WaitForSingleObject(process_.hProcess, wait_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION process_{};
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temp_file(const char* name) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return win32::narrow(folder) + name + std::to_string(GetCurrentProcessId()) + ".log";
}

TEST(SingleInstance, LaterStartsHandTheirRequestsToTheFirstInOrder) {
  const std::string id = unique_id("handover");
  const std::string log = temp_file("tkv-instance-");
  FirstStart first(id, log);
  ASSERT_TRUE(first.ready());

  for (const auto action : {LaunchAction::new_timer, LaunchAction::activate, LaunchAction::timers,
                            LaunchAction::quit}) {
    const auto claim = claim_instance(id, LaunchRequest{action, ""});
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::handed_over) << launch_action_name(action);
    EXPECT_EQ(claim.name, nullptr);
  }
  EXPECT_EQ(first.exit_code(15000), 0U);
  EXPECT_EQ(read_file(log), "new-timer\nactivate\ntimers\nquit\n");

  // With the first one gone, the next start is the program.
  const auto next = claim_instance(id, LaunchRequest{});
  EXPECT_EQ(next.outcome, InstanceClaim::Outcome::primary);
  DeleteFileW(win32::widen(log).c_str());
}

TEST(SingleInstance, AQuitWithNothingRunningIsDoneAndClaimsNothing) {
  const std::string id = unique_id("quit");
  const auto quit = claim_instance(id, LaunchRequest{LaunchAction::quit, ""});
  EXPECT_EQ(quit.outcome, InstanceClaim::Outcome::handed_over);
  const auto next = claim_instance(id, LaunchRequest{});
  EXPECT_EQ(next.outcome, InstanceClaim::Outcome::primary);
}

TEST(SingleInstance, RequestsBeforeServeWaitAndForeignMessagesAreRefused) {
  const std::string id = unique_id("foreign");
  auto claim = claim_instance(id, LaunchRequest{});
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::primary);
  const HWND window =
      FindWindowExW(HWND_MESSAGE, nullptr, (win32::widen(id) + L".instance").c_str(), nullptr);
  ASSERT_NE(window, nullptr);

  const auto send = [window](ULONG_PTR tag, const std::string& text) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  };
  constexpr ULONG_PTR kOurs = 0x544B5631;
  EXPECT_EQ(send(0x1234, "new-timer"), FALSE);          // not our tag
  EXPECT_EQ(send(kOurs, "format-disk"), FALSE);         // no such action
  EXPECT_EQ(send(kOurs, std::string(65, 'x')), FALSE);  // too long for a name
  EXPECT_EQ(send(kOurs, "show-all"), TRUE);             // before serve: kept

  std::vector<LaunchAction> got;
  claim.name->serve([&got](const LaunchRequest& r) { got.push_back(r.action); });
  EXPECT_EQ(got, std::vector<LaunchAction>{LaunchAction::show_all});
  EXPECT_EQ(send(kOurs, "new-timer"), TRUE);
  EXPECT_EQ(got, (std::vector<LaunchAction>{LaunchAction::show_all, LaunchAction::new_timer}));

  // Ending gives the claim up: the window goes, and a later start runs.
  claim.name->ending();
  EXPECT_EQ(
      FindWindowExW(HWND_MESSAGE, nullptr, (win32::widen(id) + L".instance").c_str(), nullptr),
      nullptr);
}

}  // namespace
}  // namespace tkv

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--serve") return tkv::serve(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
