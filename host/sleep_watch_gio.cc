// SPDX-License-Identifier: MIT
#include <string_view>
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
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  unsubscribe();
}

void SleepWatch::unsubscribe() {
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  subscription_ = 0;
  owner_.clear();
  asleep_ = false;
}

void SleepWatch::on_bus(GObject* /*source*/, GAsyncResult* result, gpointer self) {
  GErrorOut err;
  GDBusConnection* bus = g_bus_get_finish(result, err.out());
  // Cancelled: the watch is gone, and `self` with it.
  if (bus == nullptr) return;
  auto* watch = static_cast<SleepWatch*>(self);
  watch->bus_.reset(bus);
  watch->watch_ = g_bus_watch_name_on_connection(bus, kLogin, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 &SleepWatch::on_owner, &SleepWatch::on_no_owner,
                                                 self, nullptr);
}

// The subscription names the owner's unique name, never the well-known
// one: a GLib without the check of senders by well-known name delivers a
// signal that any connection addresses to us. A unique name is never reused,
// so nobody else sends as it.
void SleepWatch::on_owner(GDBusConnection* bus, const char* /*name*/, const char* owner,
                          gpointer self) {
  auto* watch = static_cast<SleepWatch*>(self);
  watch->unsubscribe();
  watch->owner_ = owner;
  watch->subscription_ = g_dbus_connection_signal_subscribe(
      bus, owner, kLoginManager, "PrepareForSleep", kLoginPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &SleepWatch::on_signal, self, nullptr);
}

void SleepWatch::on_no_owner(GDBusConnection* /*bus*/, const char* /*name*/, gpointer self) {
  static_cast<SleepWatch*>(self)->unsubscribe();
}

void SleepWatch::on_signal(GDBusConnection* /*bus*/, const char* sender, const char* /*path*/,
                           const char* /*iface*/, const char* /*signal*/, GVariant* params,
                           gpointer self) {
  auto* watch = static_cast<SleepWatch*>(self);
  if (sender == nullptr || watch->owner_.empty() || std::string_view(sender) != watch->owner_)
    return;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(params, "(b)", &going_to_sleep);
  // A wake counts only after this owner said it was going to sleep: one
  // wake for each sleep, none from a login manager that took the name in
  // between.
  if (going_to_sleep != FALSE) {
    watch->asleep_ = true;
    return;
  }
  if (!watch->asleep_) return;
  watch->asleep_ = false;
  if (watch->on_wake_) watch->on_wake_();
}

}  // namespace tkv
