// SPDX-License-Identifier: MIT
// One running program per session over GDBus: the program's identifier as
// a well-known name, and org.freedesktop.Application on the object path
// made from it, the interface desktops and `gapplication` speak to
// programs with. Activate shows every widget; ActivateAction runs one of
// the tray menu's actions by the desktop entry's action name.
#include <gio/gio.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/backend.h"
#include "platform/glib_ptr.h"
#include "platform/process_exe.h"
#include "platform/session_bus.h"

namespace tkv {
namespace {

constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kInterfaceXml[] = R"xml(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)xml";

// RequestName's flag and answers (the D-Bus specification's values).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// How long a later start waits for the running program's answer, and for an
// ending one to leave the bus (it gives the web engine 5 s to write).
constexpr int kHandOverTimeoutMs = 10000;
constexpr gint64 kEndingWaitUs = gint64{10} * G_USEC_PER_SEC;
constexpr gulong kEndingPollUs = 50000;
// The answer of a program that is ending.
constexpr char kEndingError[] = "com.tickvane.desktop.Error.Ending";
// New timers asked for over the bus: one in this time, the rest refused
// with this answer (the tray menu's are not counted).
constexpr gint64 kNewTimerIntervalUs = 500 * G_TIME_SPAN_MILLISECOND;
constexpr char kTooSoonError[] = "com.tickvane.desktop.Error.TooSoon";

GVariantPtr call_bus_daemon(GDBusConnection* bus, const char* method, GVariant* args,
                            const char* reply_type) {
  GErrorOut err;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, err.out()));
  if (!reply)
    throw std::runtime_error(std::string("session bus: ") + method + ": " + err.message());
  return reply;
}

GVariant* platform_data(const LaunchRequest& request) {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (!request.startup_id.empty()) {
    g_variant_builder_add(&data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(request.startup_id.c_str()));
  }
  return g_variant_builder_end(&data);
}

// Text the bus gave us is valid UTF-8, but it comes from another process:
// keep it short.
std::string startup_id_from(GVariant* data) {
  const char* id = nullptr;
  if (!g_variant_lookup(data, "desktop-startup-id", "&s", &id) || id == nullptr) return {};
  std::string text(id);
  if (text.size() > 256) text.clear();
  return text;
}

class DbusInstanceName final : public InstanceName {
 public:
  DbusInstanceName(GObjectPtr<GDBusConnection> bus, std::string name, const std::string& path)
      : bus_(std::move(bus)), name_(std::move(name)) {
    GErrorOut err;
    node_.reset(g_dbus_node_info_new_for_xml(kInterfaceXml, err.out()));
    if (!node_) throw std::logic_error(std::string("instance interface: ") + err.message());
    static constexpr GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        bus_.get(), path.c_str(), node_->interfaces[0], &kVtable, this, nullptr, err.out());
    if (registration_ == 0) {
      throw std::runtime_error(std::string("session bus: cannot serve ") + path + ": " +
                               err.message());
    }
  }
  DbusInstanceName(const DbusInstanceName&) = delete;
  DbusInstanceName& operator=(const DbusInstanceName&) = delete;
  ~DbusInstanceName() override {
    g_dbus_connection_unregister_object(bus_.get(), registration_);
    if (owned_ && !g_dbus_connection_is_closed(bus_.get())) {
      // Asynchronous and unanswered: the bus drops the name at exit anyway.
      g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                             -1, nullptr, nullptr, nullptr);
      g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    }
  }

  // True when the name is ours now; false when another program holds it.
  bool request_name() {
    const auto reply = call_bus_daemon(bus_.get(), "RequestName",
                                       g_variant_new("(su)", name_.c_str(), kDoNotQueue), "(u)");
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    owned_ = answer == kPrimaryOwner || answer == kAlreadyOwner;
    return owned_;
  }

  void ending() override { ending_ = true; }

  void serve(std::function<void(const LaunchRequest&)> handler) override {
    handler_ = std::move(handler);
    while (handler_ && !early_.empty()) {
      const auto request = std::move(early_.front());
      early_.pop_front();
      handler_(request);
    }
  }

 private:
  struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
  };

  static void on_method_call(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                             const char* /*interface*/, const char* method, GVariant* args,
                             GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<DbusInstanceName*>(self);
    if (me->ending_) {
      g_dbus_method_invocation_return_dbus_error(invocation, kEndingError, "the program is ending");
      return;
    }
    LaunchRequest request;
    const std::string_view name(method);
    if (name == "Activate") {
      GVariantPtr data(g_variant_get_child_value(args, 0));
      request.startup_id = startup_id_from(data.get());
    } else if (name == "ActivateAction") {
      const char* action = nullptr;
      GVariantPtr data(g_variant_get_child_value(args, 2));
      g_variant_get_child(args, 0, "&s", &action);
      const auto known = launch_action_from_name(action != nullptr ? action : "");
      if (!known) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "unknown action `%s`", action);
        return;
      }
      request.action = *known;
      request.startup_id = startup_id_from(data.get());
      // Any program of the session may call this: a flood of new timers
      // would fill the screen and the data folder.
      if (request.action == LaunchAction::new_timer) {
        const gint64 now = g_get_monotonic_time();
        if (me->last_new_timer_ && now - *me->last_new_timer_ < kNewTimerIntervalUs) {
          g_dbus_method_invocation_return_dbus_error(invocation, kTooSoonError,
                                                     "a new timer was added less than 500 ms ago");
          return;
        }
        me->last_new_timer_ = now;
      }
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "unknown method `%s`", method);
      return;
    }
    // Answered first: the caller is another start waiting to end. A start
    // that comes after a quit must wait for this program's end.
    if (request.action == LaunchAction::quit) me->ending_ = true;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (me->handler_) {
      me->handler_(request);
    } else {
      me->early_.push_back(std::move(request));
    }
  }

  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  guint registration_ = 0;
  bool owned_ = false;
  bool ending_ = false;
  std::optional<gint64> last_new_timer_;
  std::function<void(const LaunchRequest&)> handler_;
  std::deque<LaunchRequest> early_;
};

// True when the connection `owner` belongs to a process that runs this
// program's executable (the same file, or one installed in its place since);
// false when it has left the bus. Throws when it is another program.
bool owner_runs_us(GDBusConnection* bus, const std::string& name, const std::string& owner) {
  GErrorOut err;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionCredentials", g_variant_new("(s)", owner.c_str()), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, err.out()));
  if (!reply) {
    if (g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) return false;
    throw std::runtime_error(std::string("session bus: GetConnectionCredentials: ") +
                             err.message());
  }
  GVariantPtr creds(g_variant_get_child_value(reply.get(), 0));
  guint32 pid = 0;
  const auto ours = own_executable();
  const auto theirs = g_variant_lookup(creds.get(), "ProcessID", "u", &pid)
                          ? process_executable(pid)
                          : std::nullopt;
  if (ours && theirs && ours->same_program(*theirs)) return true;
  throw std::runtime_error(
      name + " on the session bus is held by process " + std::to_string(pid) + " (" +
      (theirs ? theirs->path : std::string("unknown")) + "), which does not run this program (" +
      (ours ? ours->path : std::string("unknown")) + "): the request was not handed to it");
}

// The unique name of the connection that owns `name`; "" when none does.
std::string owner_of(GDBusConnection* bus, const std::string& name) {
  GErrorOut err;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, err.out()));
  if (!reply) {
    if (g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) return {};
    throw std::runtime_error(std::string("session bus: GetNameOwner: ") + err.message());
  }
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner != nullptr ? owner : "";
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  return !owner_of(bus, name).empty();
}

enum class HandOver {
  taken,    // the running program took the request
  ending,   // it is ending: the name is free to take once it has left
  no_owner  // nobody owns the name (any more): it is free to take now
};

// Hands `request` to the connection that owns `name` now, once the bus's
// credentials show it to run this program: another program that took the
// name is told nothing, and this start says so. Throws then, and when the
// program did not take the request. A time-out is not a reason to send it
// again: the running program may have taken it and be slow to answer.
HandOver hand_over(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const LaunchRequest& request) {
  // The owner's unique name: the request goes to the connection checked.
  const auto owner = owner_of(bus, name);
  if (owner.empty() || !owner_runs_us(bus, name, owner)) return HandOver::no_owner;
  GVariant* args = nullptr;
  const char* method = "Activate";
  if (request.action == LaunchAction::activate) {
    args = g_variant_new("(@a{sv})", platform_data(request));
  } else {
    method = "ActivateAction";
    const std::string action(launch_action_name(request.action));
    args = g_variant_new("(s@av@a{sv})", action.c_str(),
                         g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                         platform_data(request));
  }
  GErrorOut err;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, owner.c_str(), path.c_str(), kInterface, method, args, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, err.out()));
  if (reply) return HandOver::taken;
  const GCharPtr remote(g_dbus_error_get_remote_error(err.get()));
  if (remote && std::string_view(remote.get()) == kEndingError) return HandOver::ending;
  // Gone before the request reached it, and nobody in its place.
  const bool unsent = g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  if (unsent && !name_has_owner(bus, name)) return HandOver::no_owner;
  // The bus says the connection it was sent to left without answering: a
  // program at the end of its quit, whose loop no longer reads requests
  // (a time-out, which may hide a request taken, is another error). Once
  // that connection has left (the bus dropped its names with it), the name
  // is free to take, or is the next program's.
  if (g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) &&
      owner_of(bus, name) != owner) {
    return HandOver::no_owner;
  }
  throw std::runtime_error("the running program (" + name + " on the session bus) did not " +
                           "take the request: " + err.message());
}

// Waits for an ending program to give up `name`.
void wait_for_release(GDBusConnection* bus, const std::string& name) {
  const gint64 until = g_get_monotonic_time() + kEndingWaitUs;
  while (name_has_owner(bus, name)) {
    if (g_get_monotonic_time() > until) {
      throw std::runtime_error("the running program is ending and has not left the session bus");
    }
    g_usleep(kEndingPollUs);
  }
}

}  // namespace

std::string instance_object_path(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

InstanceClaim claim_instance(const std::string& id, const LaunchRequest& request) {
  const auto bus = open_session_bus();
  if (!bus || g_dbus_connection_is_closed(bus.get())) return {};
  const auto path = instance_object_path(id);

  // Ending or not running: either way there is nothing left to quit.
  if (request.action == LaunchAction::quit) {
    hand_over(bus.get(), id, path, request);
    return {InstanceClaim::Outcome::handed_over, nullptr};
  }

  // The object is served before the name is taken, so that a start racing
  // this one finds it there. The holder may end between our request and the
  // hand-over, or be ending: then the name is free to take again, at once or
  // once it has left.
  for (int attempt = 1;; ++attempt) {
    auto name = std::make_unique<DbusInstanceName>(ref_object(bus.get()), id, path);
    if (name->request_name()) return {InstanceClaim::Outcome::primary, std::move(name)};
    name.reset();
    const auto handed = hand_over(bus.get(), id, path, request);
    if (handed == HandOver::taken) return {InstanceClaim::Outcome::handed_over, nullptr};
    if (attempt == 3) throw std::runtime_error("the running program keeps ending");
    if (handed == HandOver::ending) wait_for_release(bus.get(), id);
  }
}

}  // namespace tkv
