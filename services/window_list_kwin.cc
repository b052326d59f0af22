// SPDX-License-Identifier: MIT
// The window list on KWin's Wayland session. A script (compositor/
// kwin_window_list.js) is loaded into KWin over its D-Bus scripting
// interface whenever KWin appears on the session bus; it reports every
// window to an object of ours, Update(s json), once at load and on every
// change. list() answers the last report at once, with no call to KWin;
// reports come only from the bus name that owns org.kde.KWin.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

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

// Has a script inside KWin push the window list to this process. The constructor exports the
// report object and then watches KWin's name. When KWin appears, on_appeared() stores its unique
// name, and load_script() writes the script to a file and asks KWin to load and run it. The
// script's Update calls reach on_method_call(), which checks the sender and stores the parsed
// windows in records_. list() and source() read records_ and use the fallback while it is unset,
// as it is again once KWin vanishes.
constexpr char kKwinName[] = "org.kde.KWin";
constexpr char kScriptingPath[] = "/Scripting";
constexpr char kScriptingInterface[] = "org.kde.kwin.Scripting";
constexpr char kScriptInterface[] = "org.kde.kwin.Script";
constexpr char kReportPath[] = "/com/tickvane/desktop/WindowList";
constexpr char kReportInterface[] = "com.tickvane.desktop.WindowList";
// GLib checks incoming calls against this description before the handler runs, which is why
// on_method_call() unpacks one string without testing its type. The interface name must stay equal
// to kReportInterface, which the script is given.
constexpr char kReportXml[] = R"xml(<node>
  <interface name="com.tickvane.desktop.WindowList">
    <method name="Update"><arg type="s" name="windows" direction="in"/></method>
  </interface>
</node>)xml";
// In milliseconds, for each blocking call. load_script() makes up to four of them, so an
// unresponsive KWin can hold the calling thread for about 12 s at most.
constexpr int kCallTimeoutMs = 3000;

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
};

class KwinWindowLister final : public WindowLister {
 public:
  KwinWindowLister(GObjectPtr<GDBusConnection> bus, std::unique_ptr<WindowLister> fallback)
      : bus_(std::move(bus)),
        fallback_(std::move(fallback)),
        plugin_("tickvane-window-list-" + std::to_string(getpid())),
        script_file_(std::string(g_get_user_runtime_dir()) + "/" + plugin_ + ".js") {
    GErrorOut err;
    node_.reset(g_dbus_node_info_new_for_xml(kReportXml, err.out()));
    // If the description or the registration fails, no watch is started: records_ stays unset and
    // the fallback answers for the lister's whole life.
    if (!node_) return;
    static constexpr GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};
    // The object is exported before the watch starts, so it already exists when a freshly loaded
    // script sends its first report.
    registration_ = g_dbus_connection_register_object(bus_.get(), kReportPath, node_->interfaces[0],
                                                      &kVtable, this, nullptr, nullptr);
    if (registration_ == 0) return;
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kKwinName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_appeared, on_vanished, this, nullptr);
  }
  KwinWindowLister(const KwinWindowLister&) = delete;
  KwinWindowLister& operator=(const KwinWindowLister&) = delete;
  ~KwinWindowLister() override {
    // The watch goes first so that no newly appeared KWin starts another load during teardown.
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    // loaded_ is cleared when KWin vanishes, so this call is not made with an empty owner name. It
    // blocks until KWin answers or the time-out passes.
    if (loaded_ && !g_dbus_connection_is_closed(bus_.get()))
      call(kScriptingPath, kScriptingInterface, "unloadScript",
           g_variant_new("(s)", plugin_.c_str()), "(b)");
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
  // Blocks for the reply and returns null on any failure, including a reply that does not match
  // reply_type. The call goes to the unique name in kwin_owner_, so it cannot land at another
  // process that takes over KWin's name. A floating `args` is consumed by GLib, so callers do not
  // release it.
  GVariantPtr call(const std::string& path, const char* iface, const char* method, GVariant* args,
                   const char* reply_type, GErrorOut* err = nullptr) {
    GErrorOut local;
    GErrorOut& e = err != nullptr ? *err : local;
    return GVariantPtr(g_dbus_connection_call_sync(
        bus_.get(), kwin_owner_.c_str(), path.c_str(), iface, method, args,
        reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, e.out()));
  }

  // Loads and runs the script in the KWin that owns the name now.
  void load_script() {
    const auto* entry = find_page(compositor_scripts(), "/kwin_window_list.js");
    const auto source = entry != nullptr ? decompress(*entry) : std::nullopt;
    if (!source) return;
    // Nothing here claims a well-known name for this process, so the script is given the
    // connection's unique name to report to.
    const char* me = g_dbus_connection_get_unique_name(bus_.get());
    const auto script =
        script_reporting_to(*source, me != nullptr ? me : "", kReportPath, kReportInterface);
    GErrorOut err;
    if (!g_file_set_contents(script_file_.c_str(), script.c_str(),
                             static_cast<gssize>(script.size()), err.out())) {
      std::cerr << "Tickvane: window list: cannot write the KWin script: " << err.message()
                << std::endl;
      return;
    }
    // A script of ours from before (KWin kept it while we restarted) goes first.
    call(kScriptingPath, kScriptingInterface, "unloadScript", g_variant_new("(s)", plugin_.c_str()),
         "(b)");
    GErrorOut load_err;
    const auto loaded =
        call(kScriptingPath, kScriptingInterface, "loadScript",
             g_variant_new("(ss)", script_file_.c_str(), plugin_.c_str()), "(i)", &load_err);
    // The id stays -1 when the call failed, so one test covers both that and a negative id from
    // KWin.
    gint32 id = -1;
    if (loaded) g_variant_get(loaded.get(), "(i)", &id);
    if (id < 0) {
      std::cerr << "Tickvane: window list: KWin did not load the script" << (load_err ? ": " : "")
                << load_err.message() << std::endl;
      return;
    }
    // Set before the script is run, so the destructor also unloads a script that was loaded but
    // could not be started.
    loaded_ = true;
    // Plasma 6 serves the script under /Scripting, 5.27 at the top.
    for (const auto& path :
         {std::string(kScriptingPath) + "/Script" + std::to_string(id), "/" + std::to_string(id)}) {
      // For id 3 the paths tried are /Scripting/Script3 and then /3. A successful run returns an
      // empty but non-null reply, so the pointer alone tells success from failure.
      GErrorOut run_err;
      if (call(path, kScriptInterface, "run", nullptr, nullptr, &run_err)) return;
    }
    std::cerr << "Tickvane: window list: KWin did not run the script" << std::endl;
  }

  static void on_appeared(GDBusConnection* /*bus*/, const char* /*name*/, const char* owner,
                          gpointer self) {
    auto* me = static_cast<KwinWindowLister*>(self);
    // The owner must be stored before load_script(): call() sends to it, and on_method_call()
    // compares senders with it.
    me->kwin_owner_ = owner;
    me->records_.reset();
    // The script belonged to the previous KWin process; this one has to load it itself.
    me->loaded_ = false;
    me->load_script();
  }

  static void on_vanished(GDBusConnection* /*bus*/, const char* /*name*/, gpointer self) {
    auto* me = static_cast<KwinWindowLister*>(self);
    me->kwin_owner_.clear();
    me->records_.reset();
    me->loaded_ = false;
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
  std::unique_ptr<WindowLister> fallback_;
  // Must stay declared before script_file_, whose initializer reads it. The process id keeps
  // instances apart: process 4242 uses tickvane-window-list-4242 and a .js file of that name, so
  // one does not unload another's script.
  std::string plugin_;
  std::string script_file_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  guint registration_ = 0;
  guint watch_ = 0;
  std::string kwin_owner_;
  bool loaded_ = false;
  std::optional<std::vector<WindowRecord>> records_;
};

}  // namespace

std::unique_ptr<WindowLister> make_kwin_window_lister(std::unique_ptr<WindowLister> fallback) {
  auto bus = open_session_bus();
  // With no usable bus the fallback is handed back unwrapped.
  if (!bus || g_dbus_connection_is_closed(bus.get())) return fallback;
  return std::make_unique<KwinWindowLister>(std::move(bus), std::move(fallback));
}

}  // namespace tkv
