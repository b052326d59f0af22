// SPDX-License-Identifier: MIT
// The WebKitGTK web host (core/web_host.h): the one web context all windows
// share, its data manager, the tkv: scheme serving the embedded pages, and
// the per-view pieces (content manager with the page interface, policies,
// settings).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "core/page_table.h"
#include "core/web_host.h"
#include "platform/glib_ptr.h"

namespace tkv {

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

class WebEnvironment final : public WebHost {
 public:
  WebEnvironment(WebHostConfig config, WebWindowEvents& events);
  WebEnvironment(const WebEnvironment&) = delete;
  WebEnvironment& operator=(const WebEnvironment&) = delete;
  ~WebEnvironment() override;

  std::unique_ptr<WebWindow> create_window(const std::string& label,
                                           const WindowOptions& options) override;
  std::vector<WorkArea> work_areas() const override;

  // A window going away; its view is no longer one a new view may share a
  // web process with.
  void forget(const AppWindow& window);

 private:
  // A web view for `window`, related to `related` (one web process for all
  // windows) when given.
  WebKitWebView* new_view(AppWindow& window, WebKitWebView* related);

  WebHostConfig config_;
  WebWindowEvents& events_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  std::vector<const AppWindow*> windows_;  // in the order they were made
};

// Handler of "script-message-with-reply-received::tkv" on a window's content
// manager; `self` is the AppWindow.
gboolean on_page_call(WebKitUserContentManager* manager, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer self);

// The isolated script world the bridge runs in.
inline constexpr const char* kBridgeWorld = "tkv-bridge";

}  // namespace tkv
