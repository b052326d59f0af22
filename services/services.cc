// SPDX-License-Identifier: MIT
#include "services/services.h"

#include "core/backend.h"
#include "core/page_operations.h"
#include "services/audio_latency.h"
#include "services/network_time.h"

namespace tkv {

void add_ntp_time_command(CommandRegistry& registry, std::vector<std::string> servers) {
  // Arguments are ignored. The exchange can take about 9 s when every server
  // is silent, so it runs on a worker thread and the call settles later.
  registry.add_async(
      HostCommand::kNtpTime, [servers = std::move(servers)](const Args&, Reply reply) {
        run_in_background(
            [servers]() -> CommandResult {
              const std::vector<std::string_view> entries(servers.begin(), servers.end());
              const auto network = make_system_udp_network();
              auto outcome = query_network_time(*network, entries);
              if (auto* failure = std::get_if<NetworkTimeFailure>(&outcome)) {
                return CommandError{std::move(failure->text)};
              }
              return Json(std::get<std::int64_t>(outcome));
            },
            std::move(reply));
      });
}

void register_service_commands(CommandRegistry& registry, std::string display,
                               OwnWindows own_windows) {
  add_ntp_time_command(registry, {kTimeServers.begin(), kTimeServers.end()});
  std::shared_ptr<WindowLister> lister =
      make_window_lister(std::move(display), std::move(own_windows));
  add_window_list_command(registry, lister);
  // What the list can see, for the pages' hints: {source, missing}.
  registry.add(HostCommand::kWindowListSource, [lister](const Args&) -> Json {
    const auto source = lister->source();
    return {{"source", source.name},
            {"missing", source.missing.empty() ? Json() : Json(source.missing)}};
  });
  add_audio_latency_command(registry);
}

}  // namespace tkv
