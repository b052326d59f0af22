// SPDX-License-Identifier: MIT
// The test harness build of the host: the same start-up with the test pages
// of tests/host/harness/ in place of the product's, and one extra command
// that tells those pages where the test's control server listens. It is
// built only for the tests and never installed.

#include <cstdlib>
#include <string>

#include "host/startup.h"

int main(int argc, char** argv) {
  const char* env = std::getenv("TKV_HARNESS_PORT");  // NOLINT(concurrency-mt-unsafe)
  const int port = env ? std::atoi(env) : 0;
  tkv::StartupOptions options;
  // The test agent polls the control server and runs what it is sent; the
  // test page plays every page of the product, and frames pages of its own
  // to show that they do not reach the host.
  options.test_allowances = {.connect_origin = "http://127.0.0.1:" + std::to_string(port),
                             .frames = true,
                             .eval = true,
                             .every_group = true};
  options.extra_commands = [port](tkv::CommandRegistry& commands) {
    commands.add("harness_config", [port](const tkv::Args&) { return tkv::Json{{"port", port}}; });
  };
  return tkv::run_host(argc, argv, options);
}
