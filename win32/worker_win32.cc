// SPDX-License-Identifier: MIT
// The worker of core/backend.h on Windows: the work runs on the system's
// thread pool, and its result comes back to the UI thread (the thread that
// first asked for a worker) as a message posted to a message-only window of
// that thread.
//
// A window, not PostThreadMessage: a thread message has no window, and a
// modal loop of the UI thread (the tray's menu, a message box, a window
// being moved or sized) dispatches what it takes off the queue to windows
// alone; a thread message taken by it is lost, and its reply with it. A
// window's message is dispatched by whichever loop runs.
#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/backend.h"
#include "win32/hidden_window_win32.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

constexpr UINT kJobDone = WM_APP + 1;

struct Job {
  std::function<CommandResult()> work;
  Reply reply;
  HWND reply_window = nullptr;
  std::optional<CommandResult> result;
};

// The UI thread's end: the window the results are posted to and the jobs
// under way, so that a message of another program to this window (any
// program of the desktop can find a message-only window and post to it)
// is never taken for a job.
class ReplyWindow {
 public:
  ReplyWindow()
      : window_(L"Tickvane.Worker", win32::HiddenWindow::Kind::message_only,
                [this](UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
                  if (message != kJobDone) return std::nullopt;
                  done(lparam);
                  return 0;
                }) {}

  HWND get() const { return window_.get(); }
  void started(const Job* job) { under_way_.insert(job); }

  // Reports a job that cannot start, through the window as any other: the
  // caller is never answered from inside its own call.
  void post(std::unique_ptr<Job> job) {
    if (PostMessageW(window_.get(), kJobDone, 0, reinterpret_cast<LPARAM>(job.get())) != 0) {
      static_cast<void>(job.release());
    } else {
      under_way_.erase(job.get());
    }
  }

 private:
  void done(LPARAM lparam) {
    auto* raw = reinterpret_cast<Job*>(lparam);
    if (under_way_.erase(raw) == 0) return;
    // Ended here, on the UI thread: the reply and the work may hold objects
    // of the UI thread, which must not be released on a worker.
    const std::unique_ptr<Job> job(raw);
    job->reply(job->result ? std::move(*job->result) : CommandError{"worker ended without result"});
  }

  win32::HiddenWindow window_;
  std::unordered_set<const Job*> under_way_;
};

ReplyWindow& reply_window() {
  // Made on the first call, by the UI thread; it is that thread's window.
  static ReplyWindow window;
  return window;
}

void CALLBACK run_job(PTP_CALLBACK_INSTANCE /*instance*/, void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->result = job->work();
  } catch (const std::exception& e) {
    job->result = CommandError{e.what()};
  } catch (...) {
    job->result = CommandError{"worker failed"};
  }
  // A full queue (10,000 messages) takes it a little later. When the
  // window is gone the program is ending: the job may hold objects of the
  // UI thread, which must not be released here, so it is left to the
  // process's end.
  while (PostMessageW(job->reply_window, kJobDone, 0, reinterpret_cast<LPARAM>(job)) == 0 &&
         GetLastError() == ERROR_NOT_ENOUGH_QUOTA && IsWindow(job->reply_window) != 0) {
    Sleep(10);
  }
}

}  // namespace

void run_in_background(std::function<CommandResult()> work, Reply reply) {
  ReplyWindow& window = reply_window();
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(reply), window.get(), {}});
  window.started(job.get());
  if (TrySubmitThreadpoolCallback(&run_job, job.get(), nullptr) != 0) {
    static_cast<void>(job.release());  // the pool's until it posts it back
    return;
  }
  job->result = CommandError{"cannot start the work: " + win32::system_text(GetLastError())};
  window.post(std::move(job));
}

}  // namespace tkv
