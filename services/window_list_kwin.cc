// SPDX-License-Identifier: MIT
// The window list on KWin's Wayland session. A script (compositor/
// kwin_window_list.js) is loaded into KWin over its D-Bus scripting
// interface whenever KWin appears on the session bus; it reports the
// windows to an object of ours, Update(s json), once at load and on every
// change. list() answers the last report at once, with no call to KWin.
//
// The lister exists only where the Wayland display is served by KWin, and
// it speaks to the owner of org.kde.KWin only once the bus's credentials
// show that owner to be that very compositor process: anywhere else any
// program of the session could take the name and feed us windows. Every
// call to the owner is asynchronous, so that one that never answers holds
// nothing; reports come only from the owner so checked.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/proc_stat.h"
#include "platform/glib_ptr.h"
#include "platform/session_bus.h"
#include "platform/unique_fd.h"
#include "services/compositor_windows.h"
#include "services/window_list_backends.h"

namespace tkv {
namespace {

constexpr char kKwinName[] = "org.kde.KWin";
constexpr char kScriptingPath[] = "/Scripting";
constexpr char kScriptingInterface[] = "org.kde.kwin.Scripting";
constexpr char kScriptInterface[] = "org.kde.kwin.Script";
constexpr char kReportPath[] = "/com/tickvane/desktop/WindowList";
constexpr char kReportInterface[] = "com.tickvane.desktop.WindowList";
constexpr char kReportXml[] = R"xml(<node>
  <interface name="com.tickvane.desktop.WindowList">
    <method name="Update"><arg type="s" name="windows" direction="in"/></method>
  </interface>
</node>)xml";
// One name for the script in this session's KWin, whichever run loaded it:
// a run that was killed left it there, and the next one replaces it.
constexpr char kPluginName[] = "tickvane-window-list";
constexpr int kCallTimeoutMs = 3000;

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
};

// The command name and parent of process `pid`, from /proc/<pid>/stat:
// readable for every process, also for one started from a file with
// capabilities as kwin_wayland is, whose /proc/<pid>/exe its own user may
// not read. The name is the executable's file name, cut to 15 bytes.
std::optional<StatFields> stat_of(std::int64_t pid) {
  char* raw = nullptr;
  if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &raw, nullptr,
                           nullptr))
    return std::nullopt;
  const GCharPtr text(raw);
  return parse_proc_stat(text.get());
}

constexpr std::string_view kKwinCommand = "kwin_wayland";
constexpr std::string_view kWrapperCommand = "kwin_wayland_wr";  // kwin_wayland_wrapper, cut

// The process listening on this session's Wayland socket, from the
// credentials the kernel keeps for the socket.
std::optional<std::int64_t> wayland_server_pid() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  if (display == nullptr || *display == '\0') return std::nullopt;
  const std::string path =
      display[0] == '/' ? display : std::string(g_get_user_runtime_dir()) + "/" + display;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
    return std::nullopt;
  return peer.pid;
}

class KwinWindowLister final : public WindowLister {
 public:
  KwinWindowLister(GObjectPtr<GDBusConnection> bus, KwinCompositor compositor,
                   std::unique_ptr<WindowLister> fallback)
      : bus_(std::move(bus)),
        compositor_(compositor),
        fallback_(std::move(fallback)),
        script_file_(std::string(g_get_user_runtime_dir()) + "/" + kPluginName + ".js") {
    GErrorOut err;
    node_.reset(g_dbus_node_info_new_for_xml(kReportXml, err.out()));
    if (!node_) return;
    static constexpr GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kReportPath, node_->interfaces[0],
                                                      &kVtable, this, nullptr, nullptr);
    if (registration_ == 0) return;
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kKwinName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_appeared, on_vanished, this, nullptr);
  }
  KwinWindowLister(const KwinWindowLister&) = delete;
  KwinWindowLister& operator=(const KwinWindowLister&) = delete;
  ~KwinWindowLister() override {
    if (cancel_) g_cancellable_cancel(cancel_.get());
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    if (loaded_ && !g_dbus_connection_is_closed(bus_.get())) {
      // Unanswered: the call only has to leave before the program does.
      g_dbus_connection_call(bus_.get(), kwin_owner_.c_str(), kScriptingPath, kScriptingInterface,
                             "unloadScript", g_variant_new("(s)", kPluginName), nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
      g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    }
    g_unlink(script_file_.c_str());
  }

  std::vector<WindowRecord> list() override {
    // A report without windows still counts as an answer; only an unset records_ leads to the
    // fallback.
    if (records_) return *records_;
    return fallback_->list();
  }
  std::uint64_t round_trips() const override { return fallback_->round_trips(); }
  WindowListSource source() const override {
    return records_ ? WindowListSource{.name = "kwin", .missing = ""} : fallback_->source();
  }

 private:
  // Calls `method` of the owner being checked or loaded into; `done` gets
  // the reply (or the error) unless the owner changed or the lister went
  // first.
  void call(const char* dest, const std::string& path, const char* iface, const char* method,
            GVariant* args, const char* reply_type, GAsyncReadyCallback done) {
    g_dbus_connection_call(bus_.get(), dest, path.c_str(), iface, method, args,
                           reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_.get(), done,
                           this);
  }
  void call_kwin(const std::string& path, const char* iface, const char* method, GVariant* args,
                 const char* reply_type, GAsyncReadyCallback done) {
    call(kwin_owner_.c_str(), path, iface, method, args, reply_type, done);
  }

  // The lister a reply is for, or null when the call was cancelled: the
  // owner changed, or the lister is gone and `self` with it.
  static KwinWindowLister* reply_for(GObject* source, GAsyncResult* result, gpointer self,
                                     GVariantPtr& reply, GErrorOut& err) {
    reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out()));
    if (!reply && g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return nullptr;
    return static_cast<KwinWindowLister*>(self);
  }

  void forget_owner() {
    if (cancel_) g_cancellable_cancel(cancel_.get());
    cancel_.reset(g_cancellable_new());
    candidate_.clear();
    kwin_owner_.clear();
    records_.reset();
    loaded_ = false;
  }

  static void on_appeared(GDBusConnection* /*bus*/, const char* /*name*/, const char* owner,
                          gpointer self) {
    auto* me = static_cast<KwinWindowLister*>(self);
    me->forget_owner();
    me->candidate_ = owner;
    me->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionCredentials", g_variant_new("(s)", owner), "(a{sv})", on_credentials);
  }

  static void on_vanished(GDBusConnection* /*bus*/, const char* /*name*/, gpointer self) {
    static_cast<KwinWindowLister*>(self)->forget_owner();
  }

  // The owner is KWin itself, or the KWin that the compositor's wrapper
  // (which holds the Wayland socket across KWin's restarts) runs.
  bool is_compositor(std::int64_t pid) const {
    if (pid == compositor_.pid) return true;
    if (!compositor_.wrapper) return false;
    const auto fields = stat_of(pid);
    return fields && fields->ppid == compositor_.pid && fields->comm == kKwinCommand;
  }

  static void on_credentials(GObject* source, GAsyncResult* result, gpointer self) {
    GVariantPtr reply;
    GErrorOut err;
    auto* me = reply_for(source, result, self, reply, err);
    if (me == nullptr || !reply) return;
    GVariantPtr creds(g_variant_get_child_value(reply.get(), 0));
    guint32 pid = 0;
    if (!g_variant_lookup(creds.get(), "ProcessID", "u", &pid) || !me->is_compositor(pid)) {
      std::cerr << "Tickvane: window list: " << kKwinName << " belongs to process " << pid
                << ", not to the compositor (" << me->compositor_.pid
                << "): its window list is not used" << std::endl;
      return;
    }
    me->kwin_owner_ = me->candidate_;
    // A script of ours from before (a run that ended without unloading it)
    // goes first.
    me->call_kwin(kScriptingPath, kScriptingInterface, "unloadScript",
                  g_variant_new("(s)", kPluginName), nullptr, on_unloaded);
  }

  static void on_unloaded(GObject* source, GAsyncResult* result, gpointer self) {
    GVariantPtr reply;
    GErrorOut err;
    auto* me = reply_for(source, result, self, reply, err);
    if (me == nullptr) return;
    const auto* entry = find_page(compositor_scripts(), "/kwin_window_list.js");
    const auto source_text = entry != nullptr ? decompress(*entry) : std::nullopt;
    if (!source_text) return;
    const char* unique = g_dbus_connection_get_unique_name(me->bus_.get());
    const auto script = script_reporting_to(*source_text, unique != nullptr ? unique : "",
                                            kReportPath, kReportInterface);
    GErrorOut write_err;
    if (!g_file_set_contents(me->script_file_.c_str(), script.c_str(),
                             static_cast<gssize>(script.size()), write_err.out())) {
      std::cerr << "Tickvane: window list: cannot write the KWin script: " << write_err.message()
                << std::endl;
      return;
    }
    me->call_kwin(kScriptingPath, kScriptingInterface, "loadScript",
                  g_variant_new("(ss)", me->script_file_.c_str(), kPluginName), "(i)", on_loaded);
  }

  static void on_loaded(GObject* source, GAsyncResult* result, gpointer self) {
    GVariantPtr reply;
    GErrorOut err;
    auto* me = reply_for(source, result, self, reply, err);
    if (me == nullptr) return;
    gint32 id = -1;
    if (reply) g_variant_get(reply.get(), "(i)", &id);
    if (id < 0) {
      std::cerr << "Tickvane: window list: KWin did not load the script" << (err ? ": " : "")
                << err.message() << std::endl;
      return;
    }
    me->loaded_ = true;
    me->script_id_ = id;
    // Plasma 6 serves the script under /Scripting, 5.27 at the top.
    me->call_kwin(std::string(kScriptingPath) + "/Script" + std::to_string(id), kScriptInterface,
                  "run", nullptr, nullptr, on_run_scripting);
  }

  static void on_run_scripting(GObject* source, GAsyncResult* result, gpointer self) {
    GVariantPtr reply;
    GErrorOut err;
    auto* me = reply_for(source, result, self, reply, err);
    if (me == nullptr || reply) return;
    me->call_kwin("/" + std::to_string(me->script_id_), kScriptInterface, "run", nullptr, nullptr,
                  on_run_top);
  }

  static void on_run_top(GObject* source, GAsyncResult* result, gpointer self) {
    GVariantPtr reply;
    GErrorOut err;
    auto* me = reply_for(source, result, self, reply, err);
    if (me == nullptr || reply) return;
    std::cerr << "Tickvane: window list: KWin did not run the script: " << err.message()
              << std::endl;
  }

  static void on_method_call(GDBusConnection* /*bus*/, const char* sender, const char* /*path*/,
                             const char* /*iface*/, const char* method, GVariant* args,
                             GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<KwinWindowLister*>(self);
    // D-Bus gives the sender as a unique name, so it compares directly with kwin_owner_. The test
    // for empty refuses reports while no KWin is known.
    if (std::string_view(method) != "Update" || me->kwin_owner_.empty() || sender == nullptr ||
        me->kwin_owner_ != sender) {
      // Each call has to be answered once, so the refusal returns before the success reply below.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                            "only KWin reports windows here");
      return;
    }
    const char* json = nullptr;
    g_variant_get(args, "(&s)", &json);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A report that yields no records keeps the earlier list.
    if (auto records = compositor_window_records(json != nullptr ? json : "", getpid())) {
      me->records_ = std::move(*records);
    }
  }

  GObjectPtr<GDBusConnection> bus_;
  KwinCompositor compositor_;
  std::unique_ptr<WindowLister> fallback_;
  std::string script_file_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  guint registration_ = 0;
  guint watch_ = 0;
  // Cancelled whenever the owner changes: its replies are for nobody.
  GObjectPtr<GCancellable> cancel_;
  // The owner whose credentials are being read, and the owner once they
  // showed it to be the compositor.
  std::string candidate_;
  std::string kwin_owner_;
  bool loaded_ = false;
  gint32 script_id_ = -1;
  std::optional<std::vector<WindowRecord>> records_;
};

}  // namespace

std::optional<KwinCompositor> kwin_compositor() {
  const auto pid = wayland_server_pid();
  if (!pid) return std::nullopt;
  const auto fields = stat_of(*pid);
  if (!fields) return std::nullopt;
  if (fields->comm == kKwinCommand) return KwinCompositor{.pid = *pid, .wrapper = false};
  if (fields->comm == kWrapperCommand) return KwinCompositor{.pid = *pid, .wrapper = true};
  return std::nullopt;
}

std::unique_ptr<WindowLister> make_kwin_window_lister(KwinCompositor compositor,
                                                      std::unique_ptr<WindowLister> fallback) {
  auto bus = open_session_bus();
  if (!bus || g_dbus_connection_is_closed(bus.get())) return fallback;
  return std::make_unique<KwinWindowLister>(std::move(bus), compositor, std::move(fallback));
}

}  // namespace tkv
