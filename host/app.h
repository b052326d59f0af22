// SPDX-License-Identifier: MIT
// The host application: the windows, the page interface and the main loop,
// over the platform's web host (core/web_host.h). Start-up reads as
// startup_gtk.cc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/page_operations.h"
#include "core/page_policy.h"
#include "core/page_table.h"
#include "core/web_host.h"
#include "core/window_options.h"

namespace tkv {

// The page calls themselves are decided in core/page_operations.h; the
// app lends them its windows, its events and its commands.
class App final : public PageHost, public WebWindowEvents {
 public:
  // `pages` is served under tkv://app/; `commands` are the host commands
  // pages reach with tkvHost.invoke(); every page is served with the
  // content security policy, which `allow` widens for test builds alone.
  App(PageTable pages, CommandRegistry commands, const TestAllowances& allow = {});
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the web host with its data under `data_dir` and `cache_dir`.
  // Throws std::runtime_error when it cannot.
  void start_web(const std::string& data_dir, const std::string& cache_dir);

  // Creates a window showing `uri` (an absolute tkv://app/ URI). Throws
  // std::runtime_error when the label is taken or the web host refuses.
  WebWindow& create_window(const std::string& label, const std::string& uri,
                           const WindowOptions& options);

  WebWindow* find_window(std::string_view label);

  // Delivers an app-wide event to every window's page.
  void emit_event(std::string_view name, const Json& payload) override;
  // Shows and un-minimizes every window, hidden ones included, then focuses
  // "main" if it exists.
  void show_all();
  // Ends the main loop with `status`.
  void quit(int status);

  // Runs the main loop until quit(), a stop signal (SIGTERM, SIGINT,
  // SIGHUP: status 0) or until the last window is destroyed.
  // Throws std::runtime_error when the program cannot go on (its page
  // process keeps failing).
  int run();

  // What the windows tell the app (core/web_host.h).
  // The page process serving the windows ended (`why`: "crashed", ...):
  // every window's page is loaded again where it stood, once for all the
  // windows it served. Failing again and again ends the program.
  void page_process_ended(std::string_view why) override;
  // The page process serving `window` stopped answering: it is ended, and
  // page_process_ended() follows.
  void page_process_unresponsive(WebWindow& window) override;
  // Every call a page makes, after the origin check.
  void page_call(WebWindow& caller, std::string_view op, const Json& args,
                 const Reply& reply) override;
  // A window was destroyed; the dead windows are dropped from the main
  // loop, and the loop ends with the last one.
  void window_destroyed() override;

  // Closes the window labelled `label`: the label is free when this
  // returns, the window is destroyed from the main loop.
  void close_window(std::string_view label) override;

  // What the page operations ask of the app.
  PageWindow* page_window(std::string_view label) override;
  void open_page_window(const std::string& label, const std::string& uri,
                        const WindowOptions& options) override;
  Json monitor_work_areas() const override;
  const CommandRegistry& commands() const override { return commands_; }
  bool every_group() const override { return every_group_; }

 private:
  PageTable pages_;
  std::string page_policy_;
  bool every_group_ = false;
  CommandRegistry commands_;
  std::unique_ptr<WebHost> web_;
  // Windows by label. A window leaves this map the moment it is closed or
  // destroyed, so its label is free for a new window at once; it waits in
  // retired_ until the toolkit has destroyed it and the main loop is back.
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<WebWindow>> retired_;
  // The main loop and the app's own sources in it: the page process
  // reload and watchdog, and the stop signals.
  std::unique_ptr<struct MainLoop> loop_;
  int exit_status_ = 0;
  std::string fatal_error_;
  std::vector<std::int64_t> page_process_failures_;  // monotonic microseconds
  unsigned stop_requests_ = 0;
};

}  // namespace tkv
