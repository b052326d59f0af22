// SPDX-License-Identifier: MIT
#include <utility>

#include "host/sleep_watch.h"

namespace tkv {

namespace {
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
}  // namespace

SleepWatch::SleepWatch(std::function<void()> on_wake)
    : on_wake_(std::move(on_wake)), cancel_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), &SleepWatch::on_bus, this);
}

SleepWatch::~SleepWatch() {
  g_cancellable_cancel(cancel_.get());
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void SleepWatch::on_bus(GObject* /*source*/, GAsyncResult* result, gpointer self) {
  GErrorOut err;
  GDBusConnection* bus = g_bus_get_finish(result, err.out());
  // Cancelled: the watch is gone, and `self` with it.
  if (bus == nullptr) return;
  auto* watch = static_cast<SleepWatch*>(self);
  watch->bus_.reset(bus);
  // The sender is matched by the bus: only the login manager's own
  // connection is heard.
  watch->subscription_ = g_dbus_connection_signal_subscribe(
      bus, kLogin, kLoginManager, "PrepareForSleep", kLoginPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &SleepWatch::on_signal, self, nullptr);
}

void SleepWatch::on_signal(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                           const char* /*iface*/, const char* /*signal*/, GVariant* params,
                           gpointer self) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(params, "(b)", &going_to_sleep);
  if (going_to_sleep) return;
  auto* watch = static_cast<SleepWatch*>(self);
  if (watch->on_wake_) watch->on_wake_();
}

}  // namespace tkv
