// SPDX-License-Identifier: MIT
// Windows that show the application's pages, as the app sees them: the web
// engine, its windows and the page interface behind one interface, so that
// the app (host/app.h) holds no engine type. The back end makes the host
// (make_web_host in core/backend.h); WebKitGTK's is host/web_gtk.cc with
// host/window_gtk.cc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/page_operations.h"
#include "core/page_table.h"
#include "core/window_options.h"

namespace tkv {

// One window and its page. What the page operations do with a window is
// PageWindow's; this adds what the app itself does with it.
class WebWindow : public PageWindow {
 public:
  // Starts loading `uri` (an absolute tkv://app/ URI) and shows the window
  // unless its options say otherwise. Called once, after the app has
  // registered the window, so that the page's first call finds it.
  virtual void load(const std::string& uri) = 0;
  // False once the window is destroyed (closed by the app, or by the user
  // or the window manager); a dead window does nothing.
  virtual bool alive() const = 0;
  // Runs `script`, a text made by delivery_script() (core/page_call.h), in
  // the page's bridge: posts an event or a move to the page. Built once,
  // it may go to many windows.
  virtual void post(const std::string& script) = 0;
  // Destroys the window from the main loop, once the current call has
  // returned (the page that asked may be its own).
  virtual void close() = 0;
  // Loads the page again where it stood, after its page process ended. The
  // window, its place and its size stay.
  virtual void reload() = 0;
  // One round of the page process watchdog at `now_us` (monotonic): false
  // when the last probe sent to the page has gone unanswered for `limit_us`
  // or more; otherwise sends a new probe if none is on its way.
  virtual bool probe_page(std::int64_t now_us, std::int64_t limit_us) = 0;
  // Ends the page process that serves this window (it stopped answering).
  virtual void end_page_process() = 0;
};

// What the windows tell the app, on the UI thread.
class WebWindowEvents {
 public:
  virtual ~WebWindowEvents() = default;
  // A call of `caller`'s page, after the host checked that it comes from the
  // application's own page of that window (origin and label) and parsed it
  // (core/page_call.h); `reply` settles it, now or later.
  virtual void page_call(WebWindow& caller, std::string_view op, const Json& args,
                         const Reply& reply) = 0;
  // A window was destroyed; its object may be dropped from the main loop,
  // never from inside this call.
  virtual void window_destroyed() = 0;
  // The page process serving the windows ended (`why`: "crashed", "ran out
  // of memory", "stopped answering and was ended"); every window it served
  // reports it.
  virtual void page_process_ended(std::string_view why) = 0;
  // The page process serving `window` says it stopped answering.
  virtual void page_process_unresponsive(WebWindow& window) = 0;

 protected:
  WebWindowEvents() = default;
  WebWindowEvents(const WebWindowEvents&) = default;
  WebWindowEvents& operator=(const WebWindowEvents&) = default;
};

struct WebHostConfig {
  // The engine's data (the pages' local storage: every window shares it)
  // and its cache, both folders that exist and are the user's alone.
  std::string data_dir;
  std::string cache_dir;
  // Served under tkv://app/, exact table paths only, nothing from files.
  PageTable pages;
  // The content security policy every page is served with.
  std::string page_policy;
};

// A monitor's work area (the screen less panels), physical pixels of the
// virtual screen.
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The web engine and the windows it shows. Its duties, each a condition of
// the page interface (docs/page-interface.md):
// - serve the scheme: tkv://app/<path> from WebHostConfig::pages, with the
//   page's content type, "Cache-Control: no-cache" and the policy; any
//   other path fails as not found, and no navigation, new window or frame
//   load leaves the origin (a window shows the one page of its label,
//   check_label_page in core/capabilities.h);
// - inject the bridge: before a page's first script, in its top frame only,
//   the scripts of bridge_scripts() (core/page_table.h): page_api.js called
//   with the window's label, and isolated_bridge.js in a script world of its
//   own where page content cannot reach it;
// - take each call the bridge sends, check its origin again, and hand it to
//   the window's call queue (core/page_call_queue.h), which reaches
//   WebWindowEvents::page_call in order;
// - post to a page: WebWindow::post;
// - share one page process among all windows where the engine allows it
//   (memory), let pages play sound without a gesture, and keep the
//   engine's own menus, developer tools and navigation gestures away.
class WebHost {
 public:
  virtual ~WebHost() = default;
  // A new window for the page of `label`, not yet loading (WebWindow::load).
  // Throws std::runtime_error when the toolkit or the engine refuses.
  virtual std::unique_ptr<WebWindow> create_window(const std::string& label,
                                                   const WindowOptions& options) = 0;
  // The work area of every monitor.
  virtual std::vector<WorkArea> work_areas() const = 0;

 protected:
  WebHost() = default;
  WebHost(const WebHost&) = default;
  WebHost& operator=(const WebHost&) = default;
};

}  // namespace tkv
