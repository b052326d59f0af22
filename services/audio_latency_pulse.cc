// SPDX-License-Identifier: MIT
// `audio_output_latency` over the sound server's client library (PulseAudio,
// or PipeWire through its PulseAudio server), run by the GLib main loop:
// nothing here waits for the server or reads /proc on the UI thread.
#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "core/backend.h"
#include "core/page_operations.h"
#include "services/audio_latency.h"

namespace tkv {
namespace {

// The server is asked again at most this often, however often pages ask.
constexpr gint64 kRefreshUsec = 200 * G_TIME_SPAN_MILLISECOND;
// Readings older than this are no longer used. The answer is the median of
// the recent ones: a stream's buffer swings as its client writes in bursts.
constexpr gint64 kFreshUsec = 3 * G_TIME_SPAN_SECOND;
constexpr std::size_t kMaxReadings = 9;
// The web processes are looked up again after this long (a crashed one is
// started anew with another id).
constexpr gint64 kProcessesUsec = 5 * G_TIME_SPAN_SECOND;
// After a failed connection the next attempt waits this long.
constexpr gint64 kReconnectUsec = 2 * G_TIME_SPAN_SECOND;

std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every process's parent and name, and the namespace ids of those named as
// the web process. Processes that go away while being read are left out.
std::vector<ProcessEntry> read_process_table() {
  std::vector<ProcessEntry> entries;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = parse_proc_stat(read_small_file(dir.path() / "stat"));
    if (!stat) continue;
    ProcessEntry e{std::stoi(name), stat->ppid, stat->comm, {}};
    if (e.comm.starts_with("WebKit"))
      e.nspids = parse_nspids(read_small_file(dir.path() / "status"));
    entries.push_back(std::move(e));
  }
  return entries;
}

struct ContextFree {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationFree {
  void operator()(pa_operation* o) const {
    pa_operation_cancel(o);
    pa_operation_unref(o);
  }
};
struct MainloopFree {
  void operator()(pa_glib_mainloop* m) const { pa_glib_mainloop_free(m); }
};

class PulseLatency : public std::enable_shared_from_this<PulseLatency> {
 public:
  PulseLatency() = default;
  PulseLatency(const PulseLatency&) = delete;
  PulseLatency& operator=(const PulseLatency&) = delete;
  ~PulseLatency() {
    // The operation and the context go before the loop that runs them.
    operation_.reset();
    context_.reset();
    loop_.reset();
  }

  // The latest figure, at once; asks the server again when it is due.
  Json answer() {
    const gint64 now = g_get_monotonic_time();
    if (!refreshing_ && now - asked_at_ >= kRefreshUsec) start_refresh(now);
    std::erase_if(readings_, [now](const Reading& r) { return now - r.at > kFreshUsec; });
    if (readings_.empty()) return latency_answer(std::nullopt, 0, 0, reason_);
    std::vector<std::uint64_t> values;
    for (const auto& r : readings_) values.push_back(r.usec);
    std::ranges::nth_element(values,
                             values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
    return latency_answer(values[values.size() / 2], streams_,
                          (now - readings_.back().at) / G_TIME_SPAN_MILLISECOND, {});
  }

 private:
  void start_refresh(gint64 now) {
    asked_at_ = now;
    refreshing_ = true;
    if (now - scanned_at_ < kProcessesUsec) {
      ask_server();
      return;
    }
    // /proc is read on a worker thread; the rest goes on here.
    const std::weak_ptr<PulseLatency> weak = weak_from_this();
    const int root = static_cast<int>(getpid());
    run_in_background(
        [root]() -> CommandResult {
          const auto table = read_process_table();
          Json ids = Json::array();
          for (const auto& p : web_processes_under(table, root)) ids.push_back({p.pid, p.own_pid});
          return ids;
        },
        [weak](CommandResult result) {
          const auto self = weak.lock();
          if (!self) return;
          self->ours_.clear();
          if (const auto* ids = std::get_if<Json>(&result)) {
            for (const auto& p : *ids) self->ours_.push_back({p[0].get<int>(), p[1].get<int>()});
          }
          self->scanned_at_ = g_get_monotonic_time();
          self->ask_server();
        });
  }

  void ask_server() {
    if (context_) {
      const auto state = pa_context_get_state(context_.get());
      if (state == PA_CONTEXT_READY) {
        list_streams();
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        operation_.reset();
        context_.reset();
      } else {
        return;  // still connecting: on_state goes on
      }
    }
    if (g_get_monotonic_time() - failed_at_ < kReconnectUsec) {
      refreshing_ = false;
      return;
    }
    if (!loop_) loop_.reset(pa_glib_mainloop_new(nullptr));
    context_.reset(pa_context_new(pa_glib_mainloop_get_api(loop_.get()),
                                  std::string(app_info::kName).c_str()));
    if (!context_) {
      fail("the sound server's client library failed");
      return;
    }
    pa_context_set_state_callback(context_.get(), on_state, this);
    // Never starts a server: without one the answer is "unknown".
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      fail(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_.get())));
    }
  }

  static void on_state(pa_context* c, void* data) {
    auto* self = static_cast<PulseLatency*>(data);
    const auto state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
      if (self->refreshing_) self->list_streams();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      // The context is let go at the next refresh, outside its own callback.
      self->fail(std::string("no sound server: ") + pa_strerror(pa_context_errno(c)));
    }
  }

  void list_streams() {
    streams_seen_.clear();
    operation_.reset(pa_context_get_sink_input_info_list(context_.get(), on_stream, this));
    if (!operation_) fail("the sound server refused to list its streams");
  }

  static void on_stream(pa_context* /*c*/, const pa_sink_input_info* info, int eol, void* data) {
    auto* self = static_cast<PulseLatency*>(data);
    if (eol < 0) {
      self->fail("the sound server failed to list its streams");
      return;
    }
    if (eol > 0) {
      self->finish();
      return;
    }
    if (info == nullptr) return;
    auto text = [info](const char* key) {
      const char* v = pa_proplist_gets(info->proplist, key);
      return std::string(v ? v : "");
    };
    // The stream's buffer only: see ServerStream::latency_usec.
    self->streams_seen_.push_back({text(PA_PROP_APPLICATION_PROCESS_ID),
                                   text(PA_PROP_APPLICATION_PROCESS_BINARY), info->corked != 0,
                                   info->buffer_usec});
  }

  void finish() {
    const auto result = our_latency(streams_seen_, ours_);
    streams_ = result.streams;
    if (result.usec) {
      readings_.push_back({g_get_monotonic_time(), *result.usec});
      if (readings_.size() > kMaxReadings) readings_.erase(readings_.begin());
    } else {
      readings_.clear();
    }
    reason_ = ours_.empty() ? "no web process found" : "no playback stream of ours";
    done();
  }

  void fail(std::string reason) {
    readings_.clear();
    streams_ = 0;
    reason_ = std::move(reason);
    failed_at_ = g_get_monotonic_time();
    done();
  }

  void done() {
    refreshing_ = false;
    // Done or failed: nothing left to cancel.
    if (operation_) pa_operation_unref(operation_.release());
  }

  std::unique_ptr<pa_glib_mainloop, MainloopFree> loop_;
  std::unique_ptr<pa_context, ContextFree> context_;
  std::unique_ptr<pa_operation, OperationFree> operation_;
  bool refreshing_ = false;
  gint64 asked_at_ = G_MININT64 / 2;
  gint64 failed_at_ = G_MININT64 / 2;
  gint64 scanned_at_ = G_MININT64 / 2;
  struct Reading {
    gint64 at;
    std::uint64_t usec;
  };
  std::vector<Reading> readings_;  // oldest first
  std::vector<WebProcess> ours_;
  std::vector<ServerStream> streams_seen_;
  std::size_t streams_ = 0;
  std::string reason_ = "measuring";
};

}  // namespace

void add_audio_latency_command(CommandRegistry& registry) {
  auto monitor = std::make_shared<PulseLatency>();
  registry.add(HostCommand::kAudioOutputLatency,
               [monitor](const Args&) { return monitor->answer(); });
}

}  // namespace tkv
