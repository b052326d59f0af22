// SPDX-License-Identifier: MIT
// What the network time query costs: parsing one reply, one whole exchange
// with a time server on 127.0.0.1, and the UI thread's share of one
// `ntp_time_ms` call (dispatch, worker hand-off and the reply back on the
// main loop). Run: build-dir/bench/sntp_bench
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bench/stats.h"
#include "core/backend.h"
#include "services/network_time.h"
#include "services/services.h"
#include "services/sntp_packet.h"
#include "tests/sntp/udp_responder.h"

namespace {

using tkv::bench::Clock;
using tkv::bench::micros;
using tkv::bench::report;

// The reply is built once, and each round parses its own copy, so the figure covers the copy and
// the byte store as well as the parsing.
void bench_parse() {
  const auto reply = tkv::testing::ntp_reply(3913056000U, 0x80000000U);
  constexpr int kRounds = 20'000'000;
  std::int64_t sum = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    auto copy = reply;
    // The last of the 48 bytes takes the low eight bits of the round number, so successive rounds
    // parse different input; round 256 writes 0 again.
    copy[47] = static_cast<std::uint8_t>(i);
    const auto result = tkv::sntp::reply_unix_ms(copy);
    // The results are folded into a sum that is printed below, which keeps the optimiser from
    // dropping the parsing as unused.
    if (const auto* ms = std::get_if<std::int64_t>(&result)) sum ^= *ms;
  }
  // Microseconds times 1000 are nanoseconds: a loop of one second would print 50.0 ns per reply.
  const double ns = micros(Clock::now() - start) * 1000.0 / kRounds;
  std::printf("%-44s %.1f ns per reply (checksum %lld)\n", "parse a 48-byte reply", ns,
              static_cast<long long>(sum));
}

void bench_exchange() {
  tkv::testing::UdpResponder server(tkv::testing::ntp_reply(3913056000U, 0));
  const std::string entry = server.entry();
  // The list holds a view into `entry`, so `entry` must outlive the queries.
  const std::vector<std::string_view> servers = {entry};
  const auto network = tkv::make_system_udp_network();
  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) {
    const auto start = Clock::now();
    const auto result = tkv::query_network_time(*network, servers);
    samples.push_back(micros(Clock::now() - start));
    // A failed exchange ends this part without its report line, and main goes on to the next part.
    if (!std::holds_alternative<std::int64_t>(result)) {
      std::printf("exchange failed: %s\n", std::get<tkv::NetworkTimeFailure>(result).text.c_str());
      return;
    }
  }
  report("one exchange with a server on 127.0.0.1", samples);
}

struct LoopDeleter {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

void bench_command() {
  tkv::testing::UdpResponder server(tkv::testing::ntp_reply(3913056000U, 0));
  tkv::CommandRegistry registry;
  tkv::add_ntp_time_command(registry, {server.entry()});
  const std::unique_ptr<GMainLoop, LoopDeleter> loop(g_main_loop_new(nullptr, FALSE));

  std::vector<double> dispatch_us;
  std::vector<double> round_trip_us;
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    // The answer must come from the main loop, after dispatch has returned: a quit issued before
    // g_main_loop_run is forgotten, and the run would then have nothing to end it.
    registry.dispatch("ntp_time_ms", tkv::Json::object(),
                      [&](const tkv::CommandResult&) { g_main_loop_quit(loop.get()); });
    // Taken before the loop runs, so it holds only the dispatch; the round trip counts from the
    // same start and includes it.
    dispatch_us.push_back(micros(Clock::now() - start));
    g_main_loop_run(loop.get());
    const auto end = Clock::now();
    round_trip_us.push_back(micros(end - start));
  }
  report("ntp_time_ms: UI thread in dispatch", dispatch_us);
  report("ntp_time_ms: dispatch to reply on the loop", round_trip_us);
}

}  // namespace

int main() {
  try {
    bench_parse();
    bench_exchange();
    bench_command();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sntp_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
