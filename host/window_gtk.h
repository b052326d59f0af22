// SPDX-License-Identifier: MIT
// One application window: a GtkWindow holding one WebKitWebView, the web
// host's WebWindow (core/web_host.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/commands.h"
#include "core/page_call_queue.h"
#include "core/page_operations.h"
#include "core/web_host.h"
#include "core/window_options.h"
#include "platform/glib_ptr.h"

namespace tkv {

class PulseLayer;
class WebEnvironment;

class AppWindow final : public WebWindow {
 public:
  AppWindow(WebWindowEvents& events, WebEnvironment& web, std::string label,
            const WindowOptions& options);
  ~AppWindow() override;
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Adds the web view; load() starts loading its page.
  void attach_view(WebKitWebView* view);
  void load(const std::string& uri) override;

  const std::string& label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  bool alive() const override { return !destroyed_; }

  void show() override;
  void hide() override;
  void focus() override;
  void unminimize() override;
  void close() override;

  int scale_factor() const override;
  Point outer_position() const override;       // physical
  void set_outer_position(Point p) override;   // physical
  Point inner_size() const override;           // physical
  void set_inner_size(int w, int h) override;  // logical
  void set_ignore_cursor(bool ignore) override;
  void start_drag() override;
  // Starts, moves or (with no shapes) stops the alert drawn above the page
  // (the border's pulse, the count's blink); false for a window that draws
  // none (an opaque one).
  bool set_alert(std::vector<AlertShape> shapes) override;

  // Sends a message (a JSON object) to the page's bridge.
  void deliver(const Json& message);
  // Runs a script made by delivery_script() in the bridge's world.
  void post(const std::string& script) override;

  // The page's calls, in the order they came.
  PageCallQueue& calls() { return calls_; }

  void reload() override;
  bool probe_page(std::int64_t now_us, std::int64_t limit_us) override;
  void end_page_process() override;

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_unmap(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_view_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void update_pulse_shown();
  static void on_page_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_responsive_changed(GObject* view, GParamSpec* pspec, gpointer self);
  static void on_probe_answered(GObject* view, GAsyncResult* result, gpointer self);
  void apply_size_hints(int w, int h);

  WebWindowEvents& events_;
  WebEnvironment& web_;
  std::string label_;
  WindowOptions options_;
  GObjectPtr<GtkWindow> window_;   // our own reference, dropped in the destructor
  WebKitWebView* view_ = nullptr;  // owned by window_
  // Above the view in transparent windows; its widget is owned by window_.
  std::unique_ptr<PulseLayer> pulse_;
  bool mapped_ = false;
  bool minimized_ = false;
  unsigned web_frames_ = 0;  // counted only with the frame trace on
  std::string uri_;          // the page it was created with
  GObjectPtr<GCancellable> probes_{g_cancellable_new()};
  std::int64_t probe_sent_us_ = 0;  // 0: no probe on its way
  bool destroyed_ = false;
  bool ignore_cursor_ = false;
  Point last_position_{-1000000, -1000000};
  std::optional<Point> hidden_at_;  // logical position when last hidden
  bool restore_on_map_ = false;
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  } last_press_;
  SignalConnection destroy_conn_;
  SignalConnection configure_conn_;
  SignalConnection press_conn_;
  SignalConnection realize_conn_;
  SignalConnection map_conn_;
  SignalConnection unmap_conn_;
  SignalConnection state_conn_;
  SignalConnection view_draw_conn_;
  SourceId frame_trace_source_;
  SignalConnection calls_conn_;
  SignalConnection load_conn_;  // start-up marks only
  PageCallQueue calls_;
  SignalConnection terminated_conn_;
  SignalConnection responsive_conn_;
  SourceId close_source_;
};

}  // namespace tkv
