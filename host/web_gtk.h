// SPDX-License-Identifier: MIT
// The one web context all windows share: its data manager, the tkv: scheme
// serving the embedded pages, and the per-view pieces (content manager with
// the page interface, policies, settings).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/page_table.h"
#include "platform/glib_ptr.h"

namespace tkv {

class App;
class AppWindow;

// Serves one scheme request from `pages`: exact table paths only, each with
// the content security policy `policy`.
void serve_page_request(WebKitURISchemeRequest* request, PageTable pages,
                        const std::string& policy);

// Has the web engine's processes allocate with the C library's malloc,
// tuned to hold little, rather than the engine's own allocator, through the
// environment they inherit. Runs before any other thread exists (the
// environment is not safe to change beside them) and before the first web
// process starts.
void choose_web_allocator();

class WebEnvironment {
 public:
  WebEnvironment(App& app, const std::string& data_dir, const std::string& cache_dir);
  WebEnvironment(const WebEnvironment&) = delete;
  WebEnvironment& operator=(const WebEnvironment&) = delete;
  ~WebEnvironment();

  // A web view for `window`, related to `related` (one web process for all
  // windows) when given.
  WebKitWebView* new_view(AppWindow& window, WebKitWebView* related);

 private:
  App& app_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
};

// Ends the web engine: `web` is destroyed, then the main context runs until
// the engine's helper processes have ended, for local storage reaches the
// disk only as they end. Gives up after `limit`, or as soon as `cut()`
// returns true, saying so on standard error.
void end_web_engine(std::unique_ptr<WebEnvironment> web, std::chrono::milliseconds limit,
                    const std::function<bool()>& cut);

// Handler of "script-message-with-reply-received::tkv" on a window's content
// manager; `self` is the AppWindow.
gboolean on_page_call(WebKitUserContentManager* manager, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer self);

// The isolated script world the bridge runs in.
inline constexpr const char* kBridgeWorld = "tkv-bridge";

}  // namespace tkv
