// SPDX-License-Identifier: MIT
// The tray item and the command registry that draws on it, set up for the
// C++ benchmarks as the host does at start-up. The tray publishes on the
// session bus: run the benchmarks under dbus-run-session.
#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "core/backend.h"
#include "core/commands.h"
#include "core/tray.h"
#include "core/tray_commands.h"

namespace tkv::bench {

struct TraySetup {
  std::unique_ptr<Tray> tray;
  CommandRegistry registry;  // set_tray, on `tray`
};

// A tray with a plain 16x16 icon and its commands; nothing, after a line on
// stderr that starts with `program`, when the tray cannot be published.
inline std::unique_ptr<TraySetup> set_up_tray(const char* program) {
  auto setup = std::make_unique<TraySetup>();
  try {
    const std::vector<std::uint8_t> icon(16 * 16 * 4, 0x80);
    setup->tray = make_tray(*tray_pixmap_from_rgba(16, 16, icon), TrayActions{});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return nullptr;
  }
  register_tray_commands(setup->registry, [tray = setup->tray.get()] { return tray; });
  return setup;
}

// Runs whatever the main loop has ready (bus traffic, finished work),
// without waiting.
inline void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace tkv::bench
