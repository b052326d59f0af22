// SPDX-License-Identifier: MIT
#include "services/autostart_commands.h"

#include <stdexcept>
#include <utility>

#include "core/backend.h"
#include "core/page_operations.h"
#include "core/worker.h"

namespace tkv {
namespace {

// Registers the four start-at-login page commands so that each back-end call goes through the
// given worker. in_background wraps a function into an async handler, which ignores its arguments
// and hands the worker a job together with the reply that receives the job's result.
template <typename Fn>
CommandRegistry::Handler in_background(const Worker& worker, Fn fn) {
  // Worker and fn are captured by value because the handler outlives this call and the reference
  // passed in.
  return [worker, fn](const Args& /*args*/, const Reply& reply) {
    worker(
        [fn]() -> CommandResult {
          try {
            return fn();
          } catch (const std::runtime_error& e) {
            return CommandError{e.what()};
          }
        },
        reply);
  };
}

}  // namespace

void register_autostart_commands(CommandRegistry& registry, const Worker& worker) {
  registry.add_async(HostCommand::kStartAtLoginEnable, in_background(worker, [] {
                       start_at_login::enable();
                       return Json();
                     }));
  registry.add_async(HostCommand::kStartAtLoginDisable, in_background(worker, [] {
                       start_at_login::disable();
                       return Json();
                     }));
  registry.add_async(HostCommand::kStartAtLoginIsEnabled,
                     in_background(worker, [] { return Json(start_at_login::is_enabled()); }));
  registry.add_async(HostCommand::kStartAtLoginRefusal, in_background(worker, [] {
                       auto why = start_at_login::refusal();
                       // A null result means there is no reason to refuse.
                       return why ? Json(std::move(*why)) : Json();
                     }));
}

}  // namespace tkv
