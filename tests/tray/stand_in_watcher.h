// SPDX-License-Identifier: MIT
// A minimal org.kde.StatusNotifierWatcher on its own bus connection, as a
// panel would run it: it records every item that registers. stop() closes
// the connection, as a panel that exits does.
#pragma once

#include <gio/gio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/glib_ptr.h"
#include "tests/tray/bus_client.h"

namespace tkv::test {

// Lets a test make a panel's watcher appear, vanish and appear again. start() opens a fresh
// connection, exports the object and then takes the well-known name; on_call() runs from the main
// loop, so registrations() grows only while that loop is pumped. The list is kept across stop()
// and start(), so a test can count registrations over a restart. The exported object holds a plain
// pointer to this one, hence no copying and a destructor that stops it.
class StandInWatcher {
 public:
  struct Registration {
    std::string service;  // as the item sent it
    std::string sender;   // the item's unique connection name
  };

  StandInWatcher() = default;
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;
  ~StandInWatcher() { stop(); }

  void start() {
    stop();
    bus_ = open_private_connection();
    if (!bus_) throw std::runtime_error("watcher: no bus");
    static const char xml[] =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "</interface></node>";
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info(
        g_dbus_node_info_new_for_xml(xml, nullptr), g_dbus_node_info_unref);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Exported before the name is requested, so an item that reacts to the name finds the method
    // already there.
    registration_ = g_dbus_connection_register_object(
        bus_.get(), "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    bool owned = false;
    auto r = call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus", "RequestName",
                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */));
    if (r.value) {
      guint32 code = 0;
      g_variant_get(r.value.get(), "(u)", &code);
      owned = code == 1;  // PRIMARY_OWNER
    }
    // If another connection owns the name, the reply code is 3 and owned stays false. bus_ is
    // still set at this throw; the next stop() or the destructor closes it.
    if (!owned) throw std::runtime_error("watcher: cannot own the name: " + r.error);
  }

  void stop() {
    if (!bus_) return;
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    registration_ = 0;
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    bus_.reset();
  }

  const std::vector<Registration>& registrations() const { return registrations_; }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    const char* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    static_cast<StandInWatcher*>(self)->registrations_.push_back({service, sender});
    // The method has no out arguments, so null is a complete reply. Without a reply the item's
    // call would hang until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GObjectPtr<GDBusConnection> bus_;
  guint registration_ = 0;
  std::vector<Registration> registrations_;
};

}  // namespace tkv::test
