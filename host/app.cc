// SPDX-License-Identifier: MIT
#include "host/app.h"

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "core/app_info.h"
#include "core/backend.h"
#include "core/capabilities.h"
#include "core/page_call.h"
#include "platform/glib_ptr.h"

namespace tkv {

struct MainLoop {
  MainLoop() : loop(g_main_loop_new(nullptr, FALSE)) {}
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  ~MainLoop() { g_main_loop_unref(loop); }
  GMainLoop* loop;
  SourceId reload_source;
  SourceId watchdog_source;
  // SIGTERM, SIGINT and SIGHUP end the main loop as quit(0) does. One that
  // comes while the web engine is finishing cuts that wait short.
  std::vector<SourceId> stop_signals;
};

namespace {

// The page process watchdog and how often a failing page process may be
// brought back before the program gives up.
constexpr guint kProbeIntervalSeconds = 2;
constexpr gint64 kProbeLimitSeconds = 8;
constexpr std::int64_t kFailureWindowSeconds = 60;
constexpr std::size_t kMaxFailures = 3;

// How long the end of the program waits for the web engine to write what
// the pages stored.
constexpr std::chrono::milliseconds kEngineEndLimit{5000};

}  // namespace

App::App(PageTable pages, CommandRegistry commands, const TestAllowances& allow)
    : pages_(pages),
      page_policy_(tkv::page_policy(allow)),
      every_group_(allow.every_group),
      commands_(std::move(commands)),
      loop_(std::make_unique<MainLoop>()) {
  // GLib turns the signal into a main loop event: nothing runs inside the
  // signal handler itself.
  for (const int signum : {SIGTERM, SIGINT, SIGHUP}) {
    loop_->stop_signals.emplace_back(g_unix_signal_add(
        signum,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<App*>(data);
          ++self->stop_requests_;
          self->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

App::~App() {
  // Windows go first: their pages must not call into a half-destroyed app.
  auto windows = std::move(windows_);
  windows.clear();
  auto retired = std::move(retired_);
  retired.clear();
  const unsigned asked = stop_requests_;
  end_web_host(std::move(web_), kEngineEndLimit, [this, asked] { return stop_requests_ != asked; });
}

void App::start_web(const std::string& data_dir, const std::string& cache_dir) {
  web_ = make_web_host(
      {.data_dir = data_dir, .cache_dir = cache_dir, .pages = pages_, .page_policy = page_policy_},
      *this);
  // The page process watchdog: each window's page is asked a trivial
  // question every few seconds; one that has not answered in time is
  // ended and loaded again.
  loop_->watchdog_source = SourceId(g_timeout_add_seconds(
      kProbeIntervalSeconds,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<App*>(data);
        const gint64 now = g_get_monotonic_time();
        for (const auto& [_, w] : self->windows_) {
          if (!w->probe_page(now, kProbeLimitSeconds * G_USEC_PER_SEC)) {
            self->page_process_unresponsive(*w);
            break;
          }
        }
        return G_SOURCE_CONTINUE;
      },
      this));
}

void App::page_process_unresponsive(WebWindow& window) {
  if (loop_->reload_source) return;  // already on its way back
  window.end_page_process();
}

void App::page_process_ended(std::string_view why) {
  // Every view served by the process reports it; one recovery serves all.
  if (loop_->reload_source || !fatal_error_.empty()) return;
  const std::int64_t now = g_get_monotonic_time();
  std::erase_if(page_process_failures_,
                [now](std::int64_t t) { return now - t > kFailureWindowSeconds * G_USEC_PER_SEC; });
  page_process_failures_.push_back(now);
  if (page_process_failures_.size() >= kMaxFailures) {
    fatal_error_ = "the page process " + std::string(why) + ", " +
                   std::to_string(page_process_failures_.size()) + " times within " +
                   std::to_string(kFailureWindowSeconds) + " s";
    quit(1);
    return;
  }
  std::cerr << app_info::kName << ": the page process " << why << "; loading " << windows_.size()
            << " window(s) again" << std::endl;
  // From the main loop: the other views are still hearing of the end.
  loop_->reload_source = SourceId(g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<App*>(data);
        self->loop_->reload_source.release();
        for (const auto& [_, w] : self->windows_) w->reload();
        return G_SOURCE_REMOVE;
      },
      this));
}

WebWindow& App::create_window(const std::string& label, const std::string& uri,
                              const WindowOptions& options) {
  if (!web_) throw std::runtime_error("the web view environment is not running");
  if (!valid_label(label)) throw std::runtime_error("invalid window label `" + label + "`");
  if (!is_app_uri(uri)) throw std::runtime_error("not an app page: " + uri);
  if (auto refusal =
          check_label_page(label, std::string_view(uri).substr(app_info::kOriginPrefix.size()))) {
    throw std::runtime_error(*refusal);
  }
  if (const auto* existing = find_window(label); existing) {
    throw std::runtime_error("a window with label `" + label + "` already exists");
  }
  auto window = web_->create_window(label, options);
  WebWindow& ref = *window;
  // Registered before it loads, so that the page's first call finds it.
  windows_.emplace(label, std::move(window));
  ref.load(uri);
  return ref;
}

WebWindow* App::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return (it == windows_.end() || !it->second->alive()) ? nullptr : it->second.get();
}

void App::close_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto window = std::move(it->second);
  windows_.erase(it);
  window->close();
  retired_.push_back(std::move(window));
}

void App::window_destroyed() {
  // A destroyed window's label is free at once; the C++ object waits for
  // the main loop: we are inside the toolkit's destroy signal of that very
  // window.
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (it->second->alive()) {
      ++it;
      continue;
    }
    retired_.push_back(std::move(it->second));
    it = windows_.erase(it);
  }
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<App*>(data);
        std::erase_if(self->retired_, [](const auto& w) { return !w->alive(); });
        // A closed window still on its way out keeps the loop running.
        if (self->windows_.empty() && self->retired_.empty()) self->quit(0);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void App::emit_event(std::string_view name, const Json& payload) {
  const auto script = delivery_script({{"type", "event"}, {"event", name}, {"payload", payload}});
  for (const auto& [_, w] : windows_) {
    if (w->alive()) w->post(script);
  }
}

void App::show_all() {
  for (const auto& [_, w] : windows_) {
    if (!w->alive()) continue;
    w->show();
    w->unminimize();
  }
  if (auto* manager = find_window(app_info::kManagerLabel)) manager->focus();
}

void App::quit(int status) {
  exit_status_ = status;
  g_main_loop_quit(loop_->loop);
}

int App::run() {
  g_main_loop_run(loop_->loop);
  if (!fatal_error_.empty()) throw std::runtime_error(fatal_error_);
  return exit_status_;
}

void App::page_call(WebWindow& caller, std::string_view op, const Json& args, const Reply& reply) {
  tkv::handle_page_call(*this, caller, op, args, reply);
}

PageWindow* App::page_window(std::string_view label) {
  return find_window(label);
}

void App::open_page_window(const std::string& label, const std::string& uri,
                           const WindowOptions& options) {
  create_window(label, uri, options);
}

Json App::monitor_work_areas() const {
  Json out = Json::array();
  if (!web_) return out;
  for (const WorkArea& area : web_->work_areas()) {
    out.push_back({{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}});
  }
  return out;
}

}  // namespace tkv
