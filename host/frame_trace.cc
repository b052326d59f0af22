// SPDX-License-Identifier: MIT
#include "host/frame_trace.h"

#include <glib.h>

#include <string>

namespace tkv {

namespace {
// Both functions share this log domain, so the test for counting and the messages follow the same
// GLib debug setting.
constexpr const char* kLogDomain = "tickvane-frames";
}  // namespace

bool frame_trace_on() {
  return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain);
}

void frame_trace_mark(std::string_view label, unsigned web, unsigned host, unsigned direct) {
  // %s needs a terminating NUL, which a string_view does not promise.
  const std::string name(label);
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "frames %s %" G_GINT64_FORMAT " web %u host %u direct %u",
        name.c_str(), g_get_monotonic_time() / 1000, web, host, direct);
}

}  // namespace tkv
