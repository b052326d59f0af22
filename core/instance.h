// SPDX-License-Identifier: MIT
// One running program per session. The first start claims the program's
// identifier (claim_instance in core/backend.h); a later start, from the
// menu, a desktop entry action or a terminal, hands its request to that
// program and ends without opening a window or the data folder. On Linux
// the claim is a name on the session bus serving the desktop's application
// interface, org.freedesktop.Application (host/instance_dbus.cc).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/launch.h"

namespace tkv {

struct LaunchRequest {
  LaunchAction action = LaunchAction::activate;
  // The launcher's startup notification id (DESKTOP_STARTUP_ID), or "".
  std::string startup_id;
};

// The claimed name, held by the running program until it is destroyed.
class InstanceName {
 public:
  virtual ~InstanceName() = default;
  // Requests from later starts go to `handler`, on the UI thread; those that
  // came before it was set are handed over now, in order.
  virtual void serve(std::function<void(const LaunchRequest&)> handler) = 0;
  // The program is ending (its main loop is done; the web engine still
  // writes the data folder): a later start waits until this name is given
  // up, then runs a program of its own.
  virtual void ending() = 0;
};

struct InstanceClaim {
  enum class Outcome {
    primary,      // this start runs the program; `name` holds the claim
    handed_over,  // the running program took the request; this start ends
    no_bus,       // no session bus: this start runs unguarded
  };
  Outcome outcome = Outcome::no_bus;
  std::unique_ptr<InstanceName> name;
};

// The D-Bus back end's object path of the program with identifier `id`
// ("com.tickvane.desktop" -> "/com/tickvane/desktop").
std::string instance_object_path(const std::string& id);

}  // namespace tkv
