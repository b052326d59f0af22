// SPDX-License-Identifier: MIT
#include "platform/session_bus.h"

namespace tkv {

// Finds the session bus address and then connects to it, blocking the caller through both steps; a
// failure at either gives null.
GObjectPtr<GDBusConnection> open_session_bus() {
  const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;
  // The message bus flag makes GLib send Hello, which gets a unique name.
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

}  // namespace tkv
