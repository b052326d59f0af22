// SPDX-License-Identifier: MIT
#include "host/window_gtk.h"

#include <cmath>

#include "core/backend.h"
#include "core/page_call.h"
#include "host/frame_trace.h"
#include "host/icon.h"
#include "host/pulse_gtk.h"
#include "host/startup_trace.h"
#include "host/web_gtk.h"
#include "host/x11.h"

namespace tkv {
namespace {

// The bytes are wrapped without a copy and are never freed by GLib, and the pixbuf keeps reading
// them after this function returns. The pixels behind `icon.rgba` must therefore outlive the local
// `icon` and every window that uses the pixbuf. Rows are tightly packed at four bytes a pixel, so
// a 32 pixel wide icon has a row stride of 128.
GObjectPtr<GdkPixbuf> icon_pixbuf() {
  const auto icon = default_icon();
  const GBytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         icon.width, icon.height, icon.width * 4));
}

void mark(const char* what, const std::string& label) {
  if (startup_trace_on()) startup_mark((std::string(what) + " " + label).c_str());
}

// The page's load as the host sees it, for the start-up marks.
void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  const auto* me = static_cast<AppWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) mark("page-committed", me->label());
  if (event == WEBKIT_LOAD_FINISHED) mark("page-finished", me->label());
}

// GTK positions are logical; pages speak physical pixels.
int to_logical(int physical, int scale) {
  // Rounds down rather than toward zero, so positions left of or above the origin shift the same
  // way as the others: at scale 2, 3 becomes 1 and -3 becomes -2, where a plain integer division
  // would give -1.
  return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

}  // namespace

// Builds the window without showing it and without a page; attach_view() and then load() complete
// it. Taking a reference of our own keeps the GtkWindow a valid object even after
// gtk_widget_destroy(), until `window_` is dropped.
AppWindow::AppWindow(WebWindowEvents& events, WebEnvironment& web, std::string label,
                     const WindowOptions& options)
    : events_(events),
      web_(web),
      label_(std::move(label)),
      options_(options),
      window_(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      calls_(run_in_background, [this](const PageCall& call, const Reply& settle) {
        events_.page_call(*this, call.op, call.args, settle);
      }) {
  GtkWindow* w = window_.get();
  GtkWidget* widget = GTK_WIDGET(w);
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_icon(w, icon_pixbuf().get());
  gtk_window_set_role(w, label_.c_str());
  gtk_window_set_decorated(w, options.decorations);
  gtk_window_set_keep_above(w, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, options.skip_taskbar);
  gtk_window_set_focus_on_map(w, options.focus);
  gtk_window_set_accept_focus(w, TRUE);
  // With this gravity a position means the top left corner of the frame, decorations included, so
  // what gtk_window_get_position() reports can be handed back to gtk_window_move().
  gtk_window_set_gravity(w, GDK_GRAVITY_NORTH_WEST);
  // Not resizable is expressed as fixed min = max size hints, so that page
  // driven size changes (the widget's forms) still take effect.
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_default_size(w, options.width, options.height);
  apply_size_hints(options.width, options.height);

  if (options.transparent) {
    // The visual has to be chosen before the window is realized. Where the screen has no visual
    // with alpha the default one stays in use.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  const int scale = gtk_widget_get_scale_factor(widget);
  // Both coordinates are needed; with only one given the window is centred if asked, and otherwise
  // left to the window manager. At scale 2 a physical x of 301 becomes the logical 150.
  if (options.x && options.y) {
    gtk_window_move(w, to_logical(*options.x, scale), to_logical(*options.y, scale));
  } else if (options.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }

  // Each handler receives this object as a bare pointer, so each connection is kept in a member
  // and has to be cut before the object goes away.
  destroy_conn_ = SignalConnection(w, g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this));
  configure_conn_ =
      SignalConnection(w, g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this));
  realize_conn_ = SignalConnection(w, g_signal_connect(w, "realize", G_CALLBACK(on_realize), this));
  map_conn_ = SignalConnection(w, g_signal_connect(w, "map-event", G_CALLBACK(on_map), this));
  unmap_conn_ = SignalConnection(w, g_signal_connect(w, "unmap-event", G_CALLBACK(on_unmap), this));
  state_conn_ = SignalConnection(
      w, g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), this));
}

// The handlers go first: destroying the widget emits "destroy" at once, and on_destroy() would
// otherwise run on an object halfway through its destructor. For the same reason deleting a live
// AppWindow does not report window_destroyed().
AppWindow::~AppWindow() {
  destroy_conn_.reset();
  configure_conn_.reset();
  press_conn_.reset();
  realize_conn_.reset();
  map_conn_.reset();
  unmap_conn_.reset();
  state_conn_.reset();
  view_draw_conn_.reset();
  frame_trace_source_.reset();
  calls_conn_.reset();
  load_conn_.reset();
  terminated_conn_.reset();
  responsive_conn_.reset();
  // Probe answers still on their way must not reach this object.
  g_cancellable_cancel(probes_.get());
  web_.forget(*this);
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

// To be called once, before load(), which does nothing without a view. The container the view is
// added to becomes its owner, and `view_` is only a borrowed pointer that on_destroy() clears.
void AppWindow::attach_view(WebKitWebView* view) {
  view_ = view;
  terminated_conn_ =
      SignalConnection(view, g_signal_connect(view, "web-process-terminated",
                                              G_CALLBACK(on_page_process_terminated), this));
  responsive_conn_ =
      SignalConnection(view, g_signal_connect(view, "notify::is-web-process-responsive",
                                              G_CALLBACK(on_responsive_changed), this));
  if (options_.transparent) {
    // WebKit paints an opaque background behind a page by default, which would cover the window's
    // transparency.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  press_conn_ = SignalConnection(
      view, g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  calls_conn_ =
      SignalConnection(content, g_signal_connect(content, "script-message-with-reply-received::tkv",
                                                 G_CALLBACK(on_page_call), this));
  if (startup_trace_on()) {
    load_conn_ = SignalConnection(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
  }
  if (options_.transparent) {
    // The border pulse is drawn above the page, in an overlay that passes
    // input through to the view; its layer shows only while it pulses.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    pulse_ = std::make_unique<PulseLayer>();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), pulse_->widget());
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), pulse_->widget(), TRUE);
    // The window is not mapped yet at this point, so the layer normally starts out as not shown,
    // and on_map() switches it on.
    update_pulse_shown();
    gtk_container_add(GTK_CONTAINER(window_.get()), overlay);
    gtk_widget_show(overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view));
  }
  gtk_widget_show(GTK_WIDGET(view));
  if (frame_trace_on()) {
    view_draw_conn_ =
        SignalConnection(view, g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), this));
    // Reports once a second. The web frame count is a running total that is not reset here, so the
    // rate is the difference between two successive marks.
    frame_trace_source_ = SourceId(g_timeout_add_seconds(
        1,
        [](gpointer self) -> gboolean {
          const auto* me = static_cast<AppWindow*>(self);
          const PulseLayer* pulse = me->pulse_.get();
          frame_trace_mark(me->label_, me->web_frames_, pulse ? pulse->drawn() : 0,
                           pulse ? pulse->drawn_directly() : 0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

// The address is remembered as the one reload() falls back to. Navigation begins before the window
// is shown; a window whose options say it is not visible loads its page all the same and waits for
// show().
void AppWindow::load(const std::string& uri) {
  if (destroyed_ || !view_) return;
  uri_ = uri;
  webkit_web_view_load_uri(view_, uri.c_str());
  mark("load-started", label_);
  if (options_.visible) {
    gtk_widget_show(GTK_WIDGET(window_.get()));
    // Focused with the time of the user's last action in this program (a key
    // or click in one of its windows, or the launcher's click). Before any,
    // at start, it is only mapped and raised, and the window manager's rule
    // for new windows decides on focus: a focus request without a time is
    // refused, or reported, as focus stealing.
    if (options_.focus) {
      if (const guint32 time = x11::user_time(GTK_WIDGET(window_.get())); time != 0) {
        gtk_window_present_with_time(window_.get(), time);
      } else if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
        gdk_window_show(gdk);
      }
    }
    mark("window-shown", label_);
  }
}

// The size matters only for a window that is not resizable: 400 by 300 becomes both its minimum
// and its maximum. A resizable window gets just the lower bound, whatever is passed.
void AppWindow::apply_size_hints(int w, int h) {
  GdkGeometry geometry{};
  auto hints = static_cast<GdkWindowHints>(0);
  if (!options_.resizable) {
    geometry.min_width = geometry.max_width = w;
    geometry.min_height = geometry.max_height = h;
    hints = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
  } else {
    geometry.min_width = kMinWindowSide;
    geometry.min_height = kMinWindowSide;
    hints = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(window_.get(), nullptr, &geometry, hints);
}

// Window manager functions and the input shape belong to the GdkWindow, which exists only from
// here on. A set_ignore_cursor() made earlier was merely recorded, and is carried out now.
void AppWindow::on_realize(GtkWidget* widget, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  if (!me->options_.maximizable) {
    // With GDK_FUNC_ALL the listed functions are the ones removed.
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
  }
  if (me->ignore_cursor_) me->set_ignore_cursor(true);
}

// Runs when GTK destroys the window, whether through close() or from outside. `destroyed_` is set
// first so that load(), post(), reload() and the probes turn into no-ops, and the owner is told
// last, when alive() is already false and `view_` is cleared.
void AppWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  me->destroyed_ = true;
  if (me->pulse_) me->pulse_->set({});
  me->view_draw_conn_.reset();
  me->frame_trace_source_.reset();
  me->calls_conn_.reset();
  me->load_conn_.reset();
  me->press_conn_.reset();
  me->terminated_conn_.reset();
  me->responsive_conn_.reset();
  g_cancellable_cancel(me->probes_.get());
  me->view_ = nullptr;
  me->events_.window_destroyed();
}

// Tells the page about moves only. A configure event for a mere resize finds the same position and
// sends nothing, and the first position seen, recognised by the -1000000 start value, is stored
// without a message. The values sent are physical: logical (100, 50) at scale 2 goes out as 200
// and 100.
gboolean AppWindow::on_configure(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  const Point p = me->outer_position();
  if (p.x != me->last_position_.x || p.y != me->last_position_.y) {
    const bool first = me->last_position_.x == -1000000;
    me->last_position_ = p;
    if (!first) me->deliver({{"type", "moved"}, {"x", p.x}, {"y", p.y}});
  }
  return FALSE;
}

gboolean AppWindow::on_map(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  mark("window-mapped", me->label_);
  // The flag serves one mapping only. A map event that does not follow show() on a hidden window
  // leaves the position alone.
  if (me->restore_on_map_ && me->hidden_at_) {
    gtk_window_move(me->window_.get(), me->hidden_at_->x, me->hidden_at_->y);
  }
  me->restore_on_map_ = false;
  me->mapped_ = true;
  me->update_pulse_shown();
  return FALSE;
}

gboolean AppWindow::on_unmap(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  me->mapped_ = false;
  me->update_pulse_shown();
  return FALSE;
}

gboolean AppWindow::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                    gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  // Read from the complete new state and not from the changed bits, so an event about some other
  // state leaves the flag correct.
  me->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  me->update_pulse_shown();
  return FALSE;
}

// A hidden or minimized window steps no pulse; it goes on where the
// pulse's clock stands when the window shows again.
void AppWindow::update_pulse_shown() {
  if (pulse_) pulse_->set_shown(mapped_ && !minimized_);
}

gboolean AppWindow::on_view_draw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  // A draw that only serves the pulse's strips is the pulse's frame.
  if (!me->pulse_ || !me->pulse_->only_strips(cr)) ++me->web_frames_;
  return FALSE;
}

bool AppWindow::set_alert(std::vector<AlertShape> shapes) {
  // Only transparent windows get a pulse layer in attach_view(), so this is also the answer for a
  // window that has no view yet.
  if (!pulse_) return false;
  // Shown first: a step queued on a hidden layer would not be drawn.
  if (!shapes.empty()) gtk_widget_set_visible(pulse_->widget(), TRUE);
  pulse_->set(std::move(shapes));
  gtk_widget_set_visible(pulse_->widget(), pulse_->active());
  return true;
}

gboolean AppWindow::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  // GDK sends additional double and triple click events after the plain presses; only the plain
  // ones are recorded. Returning FALSE lets the page receive the click too.
  if (event->type == GDK_BUTTON_PRESS) {
    me->last_press_ = {event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

void AppWindow::show() {
  GtkWidget* widget = GTK_WIDGET(window_.get());
  // The window manager places a re-mapped window afresh; once it is mapped
  // it goes back to where it was hidden (on_map).
  if (!gtk_widget_get_visible(widget) && hidden_at_) restore_on_map_ = true;
  gtk_widget_show(widget);
}

// The position is read before hiding, because GTK's value is stale afterwards. Hiding an already
// hidden window keeps the position stored the first time.
void AppWindow::hide() {
  GtkWidget* widget = GTK_WIDGET(window_.get());
  if (gtk_widget_get_visible(widget)) {
    Point p{};
    gtk_window_get_position(window_.get(), &p.x, &p.y);
    hidden_at_ = p;
  }
  gtk_widget_hide(widget);
}

void AppWindow::focus() {
  GtkWidget* widget = GTK_WIDGET(window_.get());
  if (!gtk_widget_get_visible(widget)) return;
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    gdk_window_focus(gdk, x11::server_time(gdk));
  }
}

void AppWindow::unminimize() {
  gtk_window_deiconify(window_.get());
}

void AppWindow::close() {
  if (destroyed_ || static_cast<bool>(close_source_)) return;
  // The page that asked may be this window's own; destroy it after its call
  // has been answered, from the main loop.
  close_source_ = SourceId(g_idle_add(
      [](gpointer self) -> gboolean {
        auto* me = static_cast<AppWindow*>(self);
        // GLib removes the source itself when the callback returns G_SOURCE_REMOVE, so the handle
        // must give up its id and not remove it a second time. `me` is not touched after the
        // destroy call, whose handlers run synchronously.
        me->close_source_.release();
        if (!me->destroyed_) gtk_widget_destroy(GTK_WIDGET(me->window_.get()));
        return G_SOURCE_REMOVE;
      },
      this));
}

int AppWindow::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
}

Point AppWindow::outer_position() const {
  int x = 0;
  int y = 0;
  // GTK's idea of an unmapped window's position is stale; a hidden window
  // is where it was hidden.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_.get())) && hidden_at_) {
    x = hidden_at_->x;
    y = hidden_at_->y;
  } else {
    gtk_window_get_position(window_.get(), &x, &y);
  }
  const int scale = scale_factor();
  return {x * scale, y * scale};
}

// For a hidden window the remembered position is changed as well; otherwise outer_position() would
// still report the old place and on_map() would move the window back there. Rounding can lose a
// pixel: x = 301 at scale 2 is stored as 150 and reads back as 300.
void AppWindow::set_outer_position(Point p) {
  const int scale = scale_factor();
  const Point logical{to_logical(p.x, scale), to_logical(p.y, scale)};
  if (!gtk_widget_get_visible(GTK_WIDGET(window_.get())) && hidden_at_) hidden_at_ = logical;
  gtk_window_move(window_.get(), logical.x, logical.y);
}

Point AppWindow::inner_size() const {
  int w = 0;
  int h = 0;
  gtk_window_get_size(window_.get(), &w, &h);
  const int scale = scale_factor();
  return {w * scale, h * scale};
}

// Takes logical units while inner_size() returns physical ones: at scale 2, a window set to 300 by
// 200 reads back as 600 by 400. The hints are updated before the resize, since a fixed size window
// would otherwise be held to its old minimum and maximum.
void AppWindow::set_inner_size(int w, int h) {
  apply_size_hints(w, h);
  gtk_window_resize(window_.get(), w, h);
}

void AppWindow::set_ignore_cursor(bool ignore) {
  ignore_cursor_ = ignore;
  GtkWidget* widget = GTK_WIDGET(window_.get());
  if (!gtk_widget_get_realized(widget)) return;  // applied on realize
  if (ignore) {
    // An empty input region means no point of the window takes the pointer, so clicks reach
    // whatever lies beneath. Passing null instead removes the shape and the whole window takes
    // input again.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(widget, nullptr);
  }
}

// Hands the recorded press to the window manager, which needs its root coordinates and time to
// take over the move. Clearing the button afterwards lets one press start at most one drag.
void AppWindow::start_drag() {
  if (last_press_.button != 1) return;
  gtk_window_begin_move_drag(window_.get(), 1, static_cast<int>(last_press_.x_root),
                             static_cast<int>(last_press_.y_root), last_press_.time);
  last_press_.button = 0;
}

void AppWindow::deliver(const Json& message) {
  post(delivery_script(message));
}

// Sends and forgets: with no callback, the script's result and errors are dropped, and a message
// for a window without a live view is discarded silently.
void AppWindow::post(const std::string& script) {
  if (destroyed_ || !view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tkv

namespace tkv {

void AppWindow::on_page_process_terminated(WebKitWebView* /*view*/,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  // A probe sent to the ended process is void; left in place, its old time would count against the
  // process that replaces it.
  me->probe_sent_us_ = 0;
  me->events_.page_process_ended(
      reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API       ? "stopped answering and was ended"
      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                           : "crashed");
}

void AppWindow::on_responsive_changed(GObject* /*view*/, GParamSpec* /*pspec*/, gpointer self) {
  auto* me = static_cast<AppWindow*>(self);
  // The property notifies in both directions; only the change to unresponsive is reported.
  if (me->view_ && !webkit_web_view_get_is_web_process_responsive(me->view_)) {
    me->events_.page_process_unresponsive(*me);
  }
}

// Stays on the page currently shown if it is one of the app's own, and otherwise, or when the view
// has no address, returns to the one given to load(). The pending probe is forgotten so that the
// fresh page gets its full time limit.
void AppWindow::reload() {
  if (destroyed_ || !view_) return;
  probe_sent_us_ = 0;
  const char* current = webkit_web_view_get_uri(view_);
  webkit_web_view_load_uri(view_, current && is_app_uri(current) ? current : uri_.c_str());
}

void AppWindow::end_page_process() {
  if (!destroyed_ && view_) webkit_web_view_terminate_web_process(view_);
}

// Meant to be called repeatedly, with at most one probe under way. With a limit of 5000000, a call
// at 1000000 sends the probe and returns true, one at 4000000 still returns true, and one at
// 6000000 returns false if no answer came. `now_us` must not be 0, which stands for no probe. A
// missing view counts as answering.
bool AppWindow::probe_page(std::int64_t now_us, std::int64_t limit_us) {
  if (destroyed_ || !view_) return true;
  if (probe_sent_us_ != 0) return now_us - probe_sent_us_ < limit_us;
  probe_sent_us_ = now_us;
  webkit_web_view_evaluate_javascript(view_, "0", 1, kBridgeWorld, nullptr, probes_.get(),
                                      on_probe_answered, this);
  return true;
}

void AppWindow::on_probe_answered(GObject* view, GAsyncResult* result, gpointer self) {
  GErrorOut error;
  const GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  // Cancelled: the window is gone, `self` with it.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Any other outcome, a script error included, ends the wait, and the next probe_page() sends a
  // new probe.
  static_cast<AppWindow*>(self)->probe_sent_us_ = 0;
}

}  // namespace tkv
