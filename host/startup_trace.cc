// SPDX-License-Identifier: MIT
#include "host/startup_trace.h"

#include <glib.h>

namespace tkv {

namespace {
// Writes start-up marks as GLib debug messages, reading the clock only when GLib would not drop
// them.
constexpr const char* kLogDomain = "tickvane";
}  // namespace

bool startup_trace_on() {
  return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain);
}

void startup_mark(const char* what) {
  if (!startup_trace_on()) return;
  const gint64 us = g_get_real_time();
  // Microseconds print as milliseconds with three padded decimals: 5000045 gives 5000.045.
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "startup %s %" G_GINT64_FORMAT ".%03d", what, us / 1000,
        static_cast<int>(us % 1000));
}

}  // namespace tkv
