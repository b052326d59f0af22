// SPDX-License-Identifier: MIT
// When the machine wakes from sleep, as the login manager says it on the
// system bus (org.freedesktop.login1's PrepareForSleep(false) after its
// PrepareForSleep(true)), from the connection that owns that name and from
// no other. Without a system bus or a login manager nothing is said; the
// pages also notice a wake by their clocks, later.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/glib_ptr.h"

namespace tkv {

class SleepWatch {
 public:
  // `on_wake` runs on the main loop's thread after each wake.
  explicit SleepWatch(std::function<void()> on_wake);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_owner(GDBusConnection* bus, const char* name, const char* owner, gpointer self);
  static void on_no_owner(GDBusConnection* bus, const char* name, gpointer self);
  static void on_signal(GDBusConnection* bus, const char* sender, const char* path,
                        const char* iface, const char* signal, GVariant* params, gpointer self);
  // Drops the subscription and what the owner said.
  void unsubscribe();

  std::function<void()> on_wake_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  unsigned watch_ = 0;
  unsigned subscription_ = 0;
  // The unique name of the login manager's connection, "" while none.
  std::string owner_;
  bool asleep_ = false;
};

}  // namespace tkv
