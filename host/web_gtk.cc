// SPDX-License-Identifier: MIT
#include "host/web_gtk.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_info.h"
#include "core/backend.h"
#include "core/capabilities.h"
#include "core/js_literal.h"
#include "core/page_call.h"
#include "core/proc_stat.h"
#include "core/window_options.h"
#include "host/startup_trace.h"
#include "host/window_gtk.h"

namespace tkv {
namespace {

constexpr guint kWebProcessMemoryLimitMiB = 128;

struct MemoryPressureSettingsFree {
  void operator()(WebKitMemoryPressureSettings* p) const {
    webkit_memory_pressure_settings_free(p);
  }
};

const PageEntry& bridge_script(std::string_view path) {
  const auto* entry = find_page(bridge_scripts(), path);
  if (!entry) throw std::runtime_error("bridge script missing: " + std::string(path));
  return *entry;
}

std::string bridge_source(std::string_view path) {
  auto text = decompress(bridge_script(path));
  if (!text) throw std::runtime_error("bridge script damaged: " + std::string(path));
  return *text;
}

struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// Only the app origin's own top frames get the page interface.
constexpr const char* kAllowList[] = {"tkv://app/*", nullptr};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer config) {
  const auto* self = static_cast<const WebHostConfig*>(config);
  serve_page_request(request, self->pages, self->page_policy);
}

// The path of an app URI ("index.html?x" of "tkv://app/index.html?x").
std::string_view app_path(std::string_view uri) {
  return uri.substr(app_info::kOriginPrefix.size());
}

// Every navigation and every new window outside the app origin is refused:
// the page interface then never meets content from anywhere else. A window
// shows the one page of its label (`label`): the main frame's load of any
// other page is refused when its response comes, and the page shown stays.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer label) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !is_app_uri(uri)) return FALSE;  // refused as a navigation already
    const auto& name = *static_cast<const std::string*>(label);
    if (auto refusal = check_label_page(name, app_path(uri))) {
      std::cerr << app_info::kName << ": " << *refusal << std::endl;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && is_app_uri(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The engine's own menu (back, forward, reload, ...) belongs to a browser:
// "Reload" would restart a page in the middle of its work. Pages draw any
// menu they need themselves.
gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  return TRUE;
}

struct DirClose {
  void operator()(GDir* d) const { g_dir_close(d); }
};

// The engine's helper processes (page and storage processes) are this
// process's children; counts those still running.
int running_children() {
  const std::unique_ptr<GDir, DirClose> proc(g_dir_open("/proc", 0, nullptr));
  if (!proc) return 0;
  const int self = getpid();
  int count = 0;
  while (const char* name = g_dir_read_name(proc.get())) {
    if (!g_ascii_isdigit(name[0])) continue;
    char* raw = nullptr;
    const std::string file = std::string("/proc/") + name + "/stat";
    if (!g_file_get_contents(file.c_str(), &raw, nullptr, nullptr)) continue;  // gone already
    const GCharPtr text(raw);
    const auto stat = parse_proc_stat(text.get());
    // A zombie has ended; GLib reaps it.
    if (stat && stat->ppid == self && stat->state != 'Z' && stat->state != 'X') ++count;
  }
  return count;
}

}  // namespace

void end_web_host(std::unique_ptr<WebHost> web, std::chrono::milliseconds limit,
                  const std::function<bool()>& cut) {
  // With the views, the web context and its data manager gone, the engine
  // ends its processes, and the storage process writes out the pages'
  // local storage as it ends. A program that exits first loses the last
  // writes: the helpers end with it.
  web.reset();
  const gint64 deadline =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  // Wakes the loop below to look again.
  const SourceId tick(g_timeout_add(
      25, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr));
  while (running_children() > 0) {
    if (cut()) {
      std::cerr << app_info::kName << ": stopped at once; what the pages stored last may be lost"
                << std::endl;
      return;
    }
    if (g_get_monotonic_time() >= deadline) {
      std::cerr << app_info::kName << ": the web engine did not end within " << limit.count()
                << " ms; what the pages stored last may be lost" << std::endl;
      return;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

gboolean on_page_call(WebKitUserContentManager* /*manager*/, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                        webkit_script_message_reply_unref);
  auto context = std::shared_ptr<JSCContext>(
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
  auto settle = [held, context](CommandResult result) {
    if (const auto* error = std::get_if<CommandError>(&result)) {
      webkit_script_message_reply_return_error_message(held.get(), error->text.c_str());
      return;
    }
    const auto text = std::get<Json>(result).dump(-1, ' ', false, Json::error_handler_t::replace);
    // The reply travels as text and is parsed by the bridge, so any JSON
    // value (null included) crosses unchanged.
    const GObjectPtr<JSCValue> out(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(held.get(), out.get());
  };
  // Re-check the origin of the calling page on every call.
  const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
  if (!uri || !is_app_uri(uri)) {
    settle(CommandError{"calls are accepted only from the application's own pages"});
    return TRUE;
  }
  if (auto refusal = check_label_page(window->label(), app_path(uri))) {
    settle(CommandError{std::move(*refusal)});
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    settle(CommandError{"malformed page call"});
    return TRUE;
  }
  const GCharPtr raw(jsc_value_to_string(value));
  window->calls().take(std::string(raw.get()), settle);
  return TRUE;
}

void serve_page_request(WebKitURISchemeRequest* request, PageTable pages,
                        const std::string& policy) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const PageEntry* entry = (uri && path && is_app_uri(uri)) ? find_page(pages, path) : nullptr;
  std::optional<std::string> body;
  if (entry) body = decompress(*entry);
  if (!body) {
    const GErrorPtr error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "(no path)"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto size = static_cast<gint64>(body->size());
  // g_bytes_new copies the bytes, so `body` may go when this returns.
  const GBytesPtr bytes(
      g_bytes_new(body->data(), body->size()));  // NOLINT(clang-analyzer-cplusplus.InnerPointer)
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  const std::string type = std::string(entry->content_type) + "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Pages may read their own headers (fetch); the response carries them as
  // an HTTP response would. The headers object is taken over by WebKit.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  if (startup_trace_on()) startup_mark((std::string("served ") + path).c_str());
}

// The engine's own allocator hands the pages a render emptied back to the
// system within a fraction of a second and faults them in again at the next
// second's render: 4 idle widgets made the web process call madvise 558
// times in 20 s, 7 times with malloc, and cost 2.4 % of a core against
// 1.8 %. The engine takes any value of "Malloc" as the switch. The C
// library's malloc then holds what the engine frees: two arenas and fixed
// trim and mmap thresholds (which it otherwise raises as large blocks come
// and go) keep that near what is in use.
// Every collection of the script heap is a full one: a closed audio
// context (one per widget and close) holds the engine's wave tables, 264 KiB
// at 22.05 kHz, which the script heap does not count, and lives through the
// alert long enough to be taken for old; collections of the young objects
// alone never free it, and a heap of a few MiB seldom calls a full one. With
// a sound server busy with another program's sound (a browser beside), 4
// widgets on 1-minute candles grew the web process by 4 MiB a minute so. The
// full collection of that heap takes a few milliseconds, once or twice a
// minute. A value the user set is kept.
void choose_web_allocator() {
  static constexpr std::array<std::pair<const char*, const char*>, 5> kSettings{{
      {"Malloc", "1"},
      {"MALLOC_ARENA_MAX", "2"},
      {"MALLOC_TRIM_THRESHOLD_", "131072"},
      {"MALLOC_MMAP_THRESHOLD_", "131072"},
      {"JSC_useGenerationalGC", "0"},
  }};
  for (const auto& [name, value] : kSettings) g_setenv(name, value, FALSE);
}

std::unique_ptr<WebHost> make_web_host(WebHostConfig config, WebWindowEvents& events) {
  return std::make_unique<WebEnvironment>(std::move(config), events);
}

WebEnvironment::WebEnvironment(WebHostConfig config, WebWindowEvents& events)
    : config_(std::move(config)), events_(events) {
  const std::string& data_dir = config_.data_dir;
  const std::string& cache_dir = config_.cache_dir;
  data_manager_.reset(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  // A web process that grows past 51.2 MiB gives back what it can (caches),
  // and past 57.6 MiB it collects its script garbage as well; looked at
  // every 30 s, and never killed for its size. With 4 widgets on 1-minute
  // candles, the engine on malloc (choose_web_allocator) and the tone's
  // audio context closed after each close, the process's own memory
  // settled at 57 MiB within ten minutes and read 60 MiB at the hour's end;
  // with the engine's allocator and the context suspended and resumed at
  // each close it climbed from 42 to 63 MiB over 40 minutes under these
  // same thresholds.
  const std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree> pressure(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMiB);
  // The conservative threshold must stay below the strict one already set,
  // or it is refused: the strict one goes first.
  webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), 0.45);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), 0.4);
  webkit_memory_pressure_settings_set_kill_threshold(pressure.get(), 0);
  context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 data_manager_.get(), "memory-pressure-settings",
                                                 pressure.get(), nullptr)));
  if (!context_) throw std::runtime_error("cannot create the web context");
  webkit_web_context_register_uri_scheme(context_.get(), std::string(app_info::kScheme).c_str(),
                                         on_scheme_request, &config_, nullptr);
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  settings_.reset(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
  // The page console is the program's only log; WebKit writes it to
  // standard error.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings_.get(), FALSE);
  webkit_settings_set_user_agent_with_application_details(settings_.get(),
                                                          std::string(app_info::kName).c_str(),
                                                          std::string(app_info::kVersion).c_str());
  // A few small widgets gain nothing from GPU compositing, and without a GPU
  // (software GL) it costs most of a core and seconds at start.
  webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Fail early if the bridge scripts are missing from the build.
  bridge_script("/page_api.js");
  bridge_script("/isolated_bridge.js");
}

WebEnvironment::~WebEnvironment() = default;

WebKitWebView* WebEnvironment::new_view(AppWindow& window, WebKitWebView* related) {
  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const UserScriptPtr bridge(webkit_user_script_new_for_world(
      bridge_source("/isolated_bridge.js").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, kAllowList, nullptr));
  webkit_user_content_manager_add_script(content.get(), bridge.get());
  const std::string api =
      bridge_source("/page_api.js") + "(" + js_string_literal(window.label()) + ");\n";
  const UserScriptPtr page_api(
      webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllowList, nullptr));
  webkit_user_content_manager_add_script(content.get(), page_api.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "tkv",
                                                                              kBridgeWorld)) {
    throw std::runtime_error("cannot register the page interface handler");
  }

  const GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  GtkWidget* view = nullptr;
  if (related) {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                   "user-content-manager", content.get(), "settings",
                                   settings_.get(), "website-policies", policies.get(), nullptr));
  } else {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                   "user-content-manager", content.get(), "settings",
                                   settings_.get(), "website-policies", policies.get(), nullptr));
  }
  if (!view) throw std::runtime_error("cannot create a web view");
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy),
      std::make_unique<std::string>(window.label()).release(),
      [](gpointer label, GClosure*) {
        std::unique_ptr<std::string>(static_cast<std::string*>(label));
      },
      G_CONNECT_DEFAULT);
  return WEBKIT_WEB_VIEW(view);
}

std::unique_ptr<WebWindow> WebEnvironment::create_window(const std::string& label,
                                                         const WindowOptions& options) {
  auto window = std::make_unique<AppWindow>(events_, *this, label, options);
  // Every view after the first shares the first live view's web process.
  WebKitWebView* related = nullptr;
  for (const AppWindow* w : windows_) {
    if (w->alive() && w->view()) {
      related = w->view();
      break;
    }
  }
  window->attach_view(new_view(*window, related));
  windows_.push_back(window.get());
  return window;
}

void WebEnvironment::forget(const AppWindow& window) {
  std::erase(windows_, &window);
}

std::vector<WorkArea> WebEnvironment::work_areas() const {
  std::vector<WorkArea> out;
  GdkDisplay* display = gdk_display_get_default();
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    out.push_back({.x = area.x * scale,
                   .y = area.y * scale,
                   .width = area.width * scale,
                   .height = area.height * scale});
  }
  return out;
}

}  // namespace tkv
