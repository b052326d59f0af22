// SPDX-License-Identifier: MIT
#include "host/autostart_commands.h"

#include <filesystem>
#include <system_error>

#include "host/autostart.h"
#include "host/worker.h"

namespace tkv {
namespace {

// Serves the three autostart commands by doing their file work on a background thread.
// in_background wraps a small function into a handler that finds the entry path, calls the
// function with it and turns an autostart::Error into the call's rejection.
std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw autostart::Error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return path.string();
}

template <typename Fn>
CommandRegistry::Handler in_background(Fn fn) {
  return [fn](const Args& /*args*/, Reply reply) {
    run_in_background(
        [fn]() -> CommandResult {
          try {
            // Looked up inside the try, so an unset HOME rejects the call as well.
            return fn(autostart::entry_path_from_environment());
          } catch (const autostart::Error& e) {
            return CommandError{e.what()};
          }
        },
        std::move(reply));
  };
}

}  // namespace

void register_autostart_commands(CommandRegistry& registry) {
  registry.add_async("plugin:autostart|enable", in_background([](const auto& entry) {
                       // executable_path() runs in the worker, under the same catch.
                       autostart::enable(entry, executable_path());
                       return Json();
                     }));
  registry.add_async("plugin:autostart|disable", in_background([](const auto& entry) {
                       autostart::disable(entry);
                       return Json();
                     }));
  registry.add_async("plugin:autostart|is_enabled", in_background([](const auto& entry) {
                       return Json(autostart::is_enabled(entry));
                     }));
}

}  // namespace tkv
