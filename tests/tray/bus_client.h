// SPDX-License-Identifier: MIT
// A second connection to the test's private session bus, for looking at the
// tray item the way a panel does. Calls are asynchronous underneath and
// spin the main loop while they wait, so the item in this same process
// keeps answering.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/glib_ptr.h"

namespace tkv::test {

// Spins the default main context until `done` or the time runs out.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// A fresh connection of its own (not the process's shared one).
inline GObjectPtr<GDBusConnection> open_private_connection() {
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;
  return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

struct CallResult {
  GVariantPtr value;
  std::string error;  // empty on success
};

inline CallResult call(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                       const char* method, GVariant* args) {
  struct State {
    bool done = false;
    CallResult result;
  } state;
  g_dbus_connection_call(
      bus, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 15000,
      nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        GErrorOut err;
        s->result.value.reset(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, err.out()));
        if (err) s->result.error = err.message();
        s->done = true;
      },
      &state);
  pump_until([&] { return state.done; }, std::chrono::milliseconds(16000));
  if (!state.done) state.result.error = "no answer";
  return std::move(state.result);
}

// One property of `iface` at `path`, unwrapped from its variant.
inline GVariantPtr get_property(GDBusConnection* bus, const char* dest, const char* path,
                                const char* iface, const char* name) {
  auto r = call(bus, dest, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", iface, name));
  if (!r.value) return nullptr;
  GVariant* boxed = nullptr;
  g_variant_get(r.value.get(), "(v)", &boxed);
  return GVariantPtr(boxed);
}

inline bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  auto r = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name.c_str()));
  gboolean owned = FALSE;
  if (r.value) g_variant_get(r.value.get(), "(b)", &owned);
  return owned;
}

}  // namespace tkv::test
