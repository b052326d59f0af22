// SPDX-License-Identifier: MIT
#include <gio/gio.h>

#include <memory>
#include <optional>

#include "host/glib_ptr.h"
#include "host/worker.h"

namespace tkv {
namespace {

// Runs work on a GLib worker thread and replies in the caller's thread-default main context: the
// thread fills in the job's result, then the completion callback moves it into the reply.
struct Job {
  std::function<CommandResult()> work;
  Reply reply;
  std::optional<CommandResult> result;
};

void job_thread(GTask* /*task*/, gpointer /*source*/, gpointer data, GCancellable* /*cancel*/) {
  auto* job = static_cast<Job*>(data);
  try {
    job->result = job->work();
  } catch (const std::exception& e) {
    // An exception must not unwind into GLib's C code, so its text becomes the result.
    job->result = CommandError{e.what()};
  }
}

void job_done(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  job->reply(job->result ? std::move(*job->result) : CommandError{"worker ended without result"});
}

}  // namespace

void run_in_background(std::function<CommandResult()> work, Reply reply) {
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(reply), std::nullopt});
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, job_done, nullptr));
  // The task owns the job from here and frees it with its last reference, after job_done has run.
  g_task_set_task_data(task.get(), job.release(),
                       [](gpointer p) { std::unique_ptr<Job>(static_cast<Job*>(p)); });
  g_task_run_in_thread(task.get(), job_thread);
}

}  // namespace tkv
