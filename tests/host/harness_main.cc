// SPDX-License-Identifier: MIT
// The test harness build of the host: the same start-up with the test pages
// of tests/host/harness/ in place of the product's, and one extra command
// that tells those pages where the test's control server listens. It is
// built only for the tests and never installed.

#include <cstdlib>

#include "host/startup.h"

int main(int argc, char** argv) {
  tkv::StartupOptions options;
  options.extra_commands = [](tkv::CommandRegistry& commands) {
    commands.add("harness_config", [](const tkv::Args&) {
      const char* port = std::getenv("TKV_HARNESS_PORT");  // NOLINT(concurrency-mt-unsafe)
      return tkv::Json{{"port", port ? std::atoi(port) : 0}};
    });
  };
  return tkv::run_host(argc, argv, options);
}
