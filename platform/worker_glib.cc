// SPDX-License-Identifier: MIT
#include <gio/gio.h>

#include <memory>
#include <optional>

#include "core/backend.h"
#include "platform/glib_ptr.h"

namespace tkv {
namespace {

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
    job->result = CommandError{e.what()};
  }
}

// Runs on the UI thread once the worker is done with the job, and ends it
// here: the reply and the work may hold the web engine's objects, which
// must not be released on a worker thread. The task itself may outlive
// this call on the worker (whichever lets go of it last ends it), so the
// job is not its data to destroy.
void job_done(GObject* /*source*/, GAsyncResult* /*result*/, gpointer data) {
  const std::unique_ptr<Job> job(static_cast<Job*>(data));
  job->reply(job->result ? std::move(*job->result) : CommandError{"worker ended without result"});
}

}  // namespace

void run_in_background(std::function<CommandResult()> work, Reply reply) {
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(reply), std::nullopt});
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, job_done, job.get()));
  // Owned by job_done from here: the worker only uses it until it returns.
  g_task_set_task_data(task.get(), job.release(), nullptr);
  g_task_run_in_thread(task.get(), job_thread);
}

}  // namespace tkv
