// SPDX-License-Identifier: MIT
// The window list on GNOME Shell's Wayland session, from the Shell
// extension shipped with the program (resources/gnome-shell/): it owns
// com.tickvane.desktop.ShellWindows inside the Shell process, answers
// List() to the running program alone (the process that owns its name and
// runs the installed executable) and sends it Changed with every change,
// filtered already: the windows a widget may dock onto, front-most first,
// ours left out. Taken only when that name belongs to the process that owns
// org.gnome.Shell; list() answers the last report at once.
#include <gio/gio.h>

#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/glib_ptr.h"
#include "platform/session_bus.h"
#include "services/compositor_windows.h"
#include "services/window_list_backends.h"

namespace tkv {
namespace {

// Follows two bus names and serves the extension's windows while both have the same owner. The
// name watchers record the owners, and each change runs follow(), which drops the old subscription
// and records and, on a match, subscribes to Changed and asks for List. Signal and reply both end
// in take(), which fills records_. list() and source() only read that state and turn to the
// fallback while it is unset.
constexpr char kShellName[] = "org.gnome.Shell";
constexpr char kListName[] = "com.tickvane.desktop.ShellWindows";
constexpr char kListPath[] = "/com/tickvane/desktop/ShellWindows";
constexpr char kListInterface[] = "com.tickvane.desktop.ShellWindows";
constexpr int kCallTimeoutMs = 3000;

class GnomeWindowLister final : public WindowLister {
 public:
  GnomeWindowLister(GObjectPtr<GDBusConnection> bus, std::unique_ptr<WindowLister> fallback)
      : bus_(std::move(bus)), fallback_(std::move(fallback)), cancellable_(g_cancellable_new()) {
    // The two watches may report in either order; follow() runs after each and waits until both
    // owners are known. They carry a bare pointer to this object, so the destructor has to remove
    // them.
    shell_watch_ =
        g_bus_watch_name_on_connection(bus_.get(), kShellName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_shell_appeared, on_shell_vanished, this, nullptr);
    list_watch_ =
        g_bus_watch_name_on_connection(bus_.get(), kListName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_list_appeared, on_list_vanished, this, nullptr);
  }
  GnomeWindowLister(const GnomeWindowLister&) = delete;
  GnomeWindowLister& operator=(const GnomeWindowLister&) = delete;
  ~GnomeWindowLister() override {
    // A List call may still be pending with this object as its user data. Cancelling it makes
    // on_listed() get an error and return before it touches the destroyed lister.
    g_cancellable_cancel(cancellable_.get());
    g_bus_unwatch_name(list_watch_);
    g_bus_unwatch_name(shell_watch_);
    unsubscribe();
  }

  std::vector<WindowRecord> list() override {
    // A set but empty vector is a real answer, no windows, and does not lead to the fallback.
    if (records_) return *records_;
    return fallback_->list();
  }
  std::uint64_t round_trips() const override { return fallback_->round_trips(); }
  WindowListSource source() const override {
    if (records_) return {.name = "gnome-shell", .missing = ""};
    // The Shell runs but no report is held: list() still answers from the fallback, and only the
    // source description differs.
    if (!shell_owner_.empty()) return {.name = "xwayland", .missing = "gnome-shell-extension"};
    return fallback_->source();
  }

 private:
  void unsubscribe() {
    // GLib's subscription ids are never 0, so 0 marks none. Resetting it lets follow() and the
    // destructor both call this without removing a subscription twice.
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    subscription_ = 0;
  }

  void take(const char* json) {
    if (auto records = filtered_window_records(json != nullptr ? json : "")) {
      records_ = std::move(*records);
    }
  }

  // The list is taken once both names are known to belong to one process.
  void follow() {
    // The old subscription and list go before the owners are compared, so a lost or changed owner
    // sends list() to the fallback at once.
    unsubscribe();
    records_.reset();
    // Two absent names are both empty and would compare equal, hence the separate test for empty.
    if (list_owner_.empty() || list_owner_ != shell_owner_) return;
    // Subscribing before asking for List leaves no gap in which a change could go unnoticed. The
    // sender is the unique name, so signals from another connection do not match.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), list_owner_.c_str(), kListInterface, "Changed", kListPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
    // GLib turns a reply of any type other than (s) into an error, so on_listed() can unpack the
    // string without checking its type.
    g_dbus_connection_call(bus_.get(), list_owner_.c_str(), kListPath, kListInterface, "List",
                           nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMs, cancellable_.get(), on_listed, this);
  }

  static void on_listed(GObject* source, GAsyncResult* result, gpointer self) {
    GErrorOut err;
    const GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out()));
    if (!reply) {
      // Refused: another build than the one the extension was installed
      // with, say; the X11 list stands in. Cancelled: we are gone.
      if (!g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        std::cerr << "Tickvane: window list: the GNOME Shell extension did not answer: "
                  << err.message() << std::endl;
      }
      return;
    }
    const char* json = nullptr;
    g_variant_get(reply.get(), "(&s)", &json);
    static_cast<GnomeWindowLister*>(self)->take(json);
  }

  static void on_changed(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                         const char* /*iface*/, const char* /*signal*/, GVariant* args,
                         gpointer self) {
    // The subscription does not check argument types, and unpacking a mismatched variant is a
    // programming error in GLib, so the type is tested first.
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) return;
    const char* json = nullptr;
    g_variant_get(args, "(&s)", &json);
    static_cast<GnomeWindowLister*>(self)->take(json);
  }

  static void on_shell_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
    auto* me = static_cast<GnomeWindowLister*>(self);
    me->shell_owner_ = owner;
    me->follow();
  }
  static void on_shell_vanished(GDBusConnection*, const char*, gpointer self) {
    auto* me = static_cast<GnomeWindowLister*>(self);
    me->shell_owner_.clear();
    me->follow();
  }
  static void on_list_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
    auto* me = static_cast<GnomeWindowLister*>(self);
    me->list_owner_ = owner;
    me->follow();
  }
  static void on_list_vanished(GDBusConnection*, const char*, gpointer self) {
    auto* me = static_cast<GnomeWindowLister*>(self);
    me->list_owner_.clear();
    me->follow();
  }

  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<WindowLister> fallback_;
  GObjectPtr<GCancellable> cancellable_;
  guint shell_watch_ = 0;
  guint list_watch_ = 0;
  guint subscription_ = 0;
  // Both owners are unique bus names, empty while the name is unowned. A connection has one unique
  // name, so equal values mean the same connection.
  std::string shell_owner_;
  std::string list_owner_;
  std::optional<std::vector<WindowRecord>> records_;
};

}  // namespace

std::unique_ptr<WindowLister> make_gnome_window_lister(std::unique_ptr<WindowLister> fallback) {
  auto bus = open_session_bus();
  // Without a usable bus the caller gets the fallback itself, not a wrapper around it.
  if (!bus || g_dbus_connection_is_closed(bus.get())) return fallback;
  return std::make_unique<GnomeWindowLister>(std::move(bus), std::move(fallback));
}

}  // namespace tkv
