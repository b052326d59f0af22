// SPDX-License-Identifier: MIT
// A connection of its own to the session bus. GLib shares one connection
// per process and makes a new one only once nothing holds the old: a part
// that keeps a connection for the life of the program takes its own, so
// that the shared one (the tray's) can come back after the bus restarted.
#pragma once

#include <gio/gio.h>

#include "platform/glib_ptr.h"

namespace tkv {

// Null when there is no session bus.
GObjectPtr<GDBusConnection> open_session_bus();

}  // namespace tkv
