// SPDX-License-Identifier: MIT
#include "core/autostart_commands.h"

#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "core/autostart.h"
#include "core/page_operations.h"
#include "core/worker.h"

namespace tkv {
namespace {

// Connects the start-at-login commands to the autostart entry, and repairs that entry at program
// start. Each command handler passes its job to the worker, where the entry's path is worked out
// afresh and an autostart::Error becomes a CommandError for the reply. The start-time repair runs
// directly on its caller's thread and reports such errors on standard error. Enabling, the refusal
// query and the repair all find the executable the same way and put it to the same check.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw autostart::Error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // A package upgrade replaces the file under a running program, and the
  // kernel then names the old one "<path> (deleted)": the new file at the
  // same path is the program to start.
  constexpr std::string_view kDeleted = " (deleted)";
  // A file whose real name ends in the suffix still exists, so it keeps its name.
  // "/usr/bin/tickvane (deleted)" loses its last 10 characters only if "/usr/bin/tickvane" is
  // there; otherwise the marked path is returned, and repoint_autostart_entry() stops at it.
  if (!exists(path) && path.ends_with(kDeleted)) {
    auto installed = path.substr(0, path.size() - kDeleted.size());
    if (exists(installed)) return installed;
  }
  return path;
}

// `worker` and `fn` are captured by value because the handler runs after registration has
// returned.
template <typename Fn>
CommandRegistry::Handler in_background(const Worker& worker, Fn fn) {
  return [worker, fn](const Args& /*args*/, const Reply& reply) {
    worker(
        [fn]() -> CommandResult {
          try {
            return fn(autostart::entry_path_from_environment());
          } catch (const autostart::Error& e) {
            return CommandError{e.what()};
          }
        },
        reply);
  };
}

}  // namespace

void repoint_autostart_entry(const LoginStartCheck& check) {
  try {
    const auto executable = executable_path();
    if (!exists(executable)) return;
    const auto entry = autostart::entry_path_from_environment();
    if (auto refusal = check(executable)) {
      if (exists(entry)) {
        std::cerr << "start at login: the entry is left as it is: " << *refusal << "\n";
      }
      return;
    }
    autostart::repoint(entry, executable);
  } catch (const autostart::Error& e) {
    std::cerr << "start at login: cannot update the entry: " << e.what() << "\n";
  }
}

void register_autostart_commands(CommandRegistry& registry, const Worker& worker,
                                 LoginStartCheck check) {
  registry.add_async(HostCommand::kStartAtLoginEnable,
                     in_background(worker, [check](const auto& entry) {
                       const auto executable = executable_path();
                       // Asked before anything is written, so a refusal leaves the entry
                       // untouched; in_background() turns the throw into the rejection.
                       if (auto refusal = check(executable)) throw autostart::Error(*refusal);
                       autostart::enable(entry, executable);
                       return Json();
                     }));
  registry.add_async(HostCommand::kStartAtLoginDisable,
                     in_background(worker, [](const auto& entry) {
                       autostart::disable(entry);
                       return Json();
                     }));
  registry.add_async(
      HostCommand::kStartAtLoginIsEnabled,
      in_background(worker, [](const auto& entry) { return Json(autostart::is_enabled(entry)); }));
  // The last handler to need `check`, so it can take it by move; the enable handler already holds
  // a copy.
  registry.add_async(HostCommand::kStartAtLoginRefusal,
                     in_background(worker, [check = std::move(check)](const auto& /*entry*/) {
                       auto refusal = check(executable_path());
                       return refusal ? Json(std::move(*refusal)) : Json();
                     }));
}

}  // namespace tkv
