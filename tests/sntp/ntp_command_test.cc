// SPDX-License-Identifier: MIT
// `ntp_time_ms` through the command dispatcher on a GLib main loop, as the
// host runs it: the exchange happens on a worker thread while the loop runs.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "services/services.h"
#include "tests/sntp/udp_responder.h"

namespace tkv {
namespace {

using testing::LoopbackSocket;
using testing::ntp_reply;
using testing::UdpResponder;

struct LoopDeleter {
  // Drops the one reference that g_main_loop_new returned.
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// An empty result means that the 30 second guard ended the loop before any reply came.
struct Outcome {
  std::optional<CommandResult> result;
  bool settled_during_dispatch = false;
  int loop_ticks_before_reply = 0;
};

// Dispatches one call and runs the main loop until it settles, counting
// 20 ms ticks of the loop meanwhile.
Outcome call(const CommandRegistry& registry, const Json& args) {
  // The null context is the default one, so the loop runs whatever the command posts there from
  // its worker.
  const std::unique_ptr<GMainLoop, LoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
  Outcome outcome;
  int ticks = 0;
  bool dispatching = true;
  registry.dispatch("ntp_time_ms", args, [&](CommandResult result) {
    // Still true only if the reply arrives before dispatch has returned, that is, without going
    // through the loop.
    outcome.settled_during_dispatch = dispatching;
    outcome.loop_ticks_before_reply = ticks;
    outcome.result = std::move(result);
    g_main_loop_quit(loop.get());
  });
  dispatching = false;
  // Quitting a loop that is not yet running has no effect, so running it after an early reply
  // would wait for the guard.
  if (outcome.result) return outcome;

  const guint tick = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  const guint guard = g_timeout_add_seconds(
      30,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop.get());
  g_main_loop_run(loop.get());
  // The tick source holds a pointer to a local variable and repeats until removed, so it must go
  // before this function returns.
  g_source_remove(tick);
  // If the guard fired it has already removed itself, and GLib complains about removing an unknown
  // source. After a reply it is still pending and would later quit a freed loop.
  if (outcome.result) g_source_remove(guard);
  return outcome;
}

TEST(NtpTimeCommand, ShippedCommandIsRegistered) {
  // Only the names are looked up; no command is dispatched.
  CommandRegistry registry;
  register_service_commands(registry, "", nullptr);
  EXPECT_TRUE(registry.contains("ntp_time_ms"));
  EXPECT_TRUE(registry.contains("list_windows"));
}

TEST(NtpTimeCommand, AnswersAJsonIntegerAndIgnoresArguments) {
  UdpResponder server(ntp_reply(3913056000U, 0x80000000U));
  CommandRegistry registry;
  add_ntp_time_command(registry, {server.entry()});

  // The second set names another server, yet the same time must come back from the one given at
  // registration.
  for (const auto& args : {Json::object(), Json{{"server", "elsewhere"}, {"n", 3}}}) {
    const auto outcome = call(registry, args);
    ASSERT_TRUE(outcome.result.has_value()) << "no reply within 30 s";
    EXPECT_FALSE(outcome.settled_during_dispatch);
    const auto* json = std::get_if<Json>(&*outcome.result);
    ASSERT_NE(json, nullptr) << std::get<CommandError>(*outcome.result).text;
    // The value needs more than 32 bits, and a floating-point number would be dumped in another
    // form: 3913056000 - 2208988800 = 1704067200 s, plus half a second, is 1704067200500 ms.
    EXPECT_TRUE(json->is_number_integer());
    EXPECT_EQ(json->dump(), "1704067200500");
  }
}

TEST(NtpTimeCommand, MainLoopRunsWhileASilentServerIsAwaited) {
  UdpResponder silent(std::nullopt);
  UdpResponder answering(ntp_reply(3913056000U, 0));
  CommandRegistry registry;
  add_ntp_time_command(registry, {silent.entry(), answering.entry()});

  const auto outcome = call(registry, Json::object());
  ASSERT_TRUE(outcome.result.has_value()) << "no reply within 30 s";
  // A 3000 ms time-out has room for about 150 ticks of 20 ms. Ten leaves a margin for slow
  // machines, while a blocked loop would count next to none.
  EXPECT_EQ(std::get<Json>(*outcome.result).dump(), "1704067200000");
  // The loop kept dispatching its own sources during the time-out.
  EXPECT_GT(outcome.loop_ticks_before_reply, 10);
}

TEST(NtpTimeCommand, RejectsWithTheLastServersReason) {
  std::string refused;
  {
    const LoopbackSocket gone;
    refused = gone.entry();
  }
  UdpResponder null_stamp(ntp_reply(0, 0));
  CommandRegistry registry;
  // The same responder comes first and last with another fault between, so the text must come from
  // the final attempt.
  add_ntp_time_command(registry, {null_stamp.entry(), refused, null_stamp.entry()});

  const auto outcome = call(registry, Json::object());
  ASSERT_TRUE(outcome.result.has_value()) << "no reply within 30 s";
  const auto* error = std::get_if<CommandError>(&*outcome.result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, null_stamp.entry() + ": null timestamp");
}

}  // namespace
}  // namespace tkv
