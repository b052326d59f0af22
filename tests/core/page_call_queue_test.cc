// SPDX-License-Identifier: MIT
// One window's page calls: answered in the order they came, the long ones
// parsed on a worker thread, and nothing answered for a window that went.
#include "core/page_call_queue.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/backend.h"

namespace {

const std::thread::id kUiThread = std::this_thread::get_id();

}  // namespace

// Fault injection for this test program: a worker thread lets go of its
// task 20 ms late, so that the UI thread has finished with it first and the
// task ends on the worker. The program's own code decides where what it
// holds is released; this only makes the slow worker certain.
extern "C" void g_object_unref(gpointer object) {
  using Unref = void (*)(gpointer);
  static const auto real = reinterpret_cast<Unref>(dlsym(RTLD_NEXT, "g_object_unref"));
  if (std::this_thread::get_id() != kUiThread && G_IS_TASK(object)) g_usleep(20000);
  real(object);
}

namespace tkv {
namespace {

// A set_tray call of a side x side image; 128 x 128 is well past the size
// parsed on the UI thread.
std::string tray_call(int side) {
  std::string s = R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[)";
  for (int i = 0; i < side * side * 4; ++i) s += i ? ",255" : "255";
  s += "],\"width\":" + std::to_string(side) + ",\"height\":" + std::to_string(side) +
       R"(,"tooltip":"t"}}})";
  return s;
}

std::string emit_call(const std::string& event) {
  return R"({"op":"emit","args":{"event":")" + event + R"(","payload":null}})";
}

// Runs the default main context until `done` or 10 s have passed.
void run_until(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

struct Log {
  std::vector<std::string> handled;  // op, or the command of an invoke
  std::vector<std::string> answers;  // "ok <name>" or the error text
};

std::unique_ptr<PageCallQueue> queue_into(Log& log) {
  return std::make_unique<PageCallQueue>(
      run_in_background, [&log](const PageCall& call, const Reply& settle) {
        std::string name = call.op;
        if (call.op == "invoke") name = call.args.at("command").get<std::string>();
        if (name == "set_tray")
          name += " " + std::to_string(call.args.at("args").at("rgba").size());
        log.handled.push_back(name);
        settle(Json(name));
      });
}

Reply answer_into(Log& log) {
  return [&log](CommandResult r) {
    if (const auto* e = std::get_if<CommandError>(&r)) {
      log.answers.push_back(e->text);
    } else {
      log.answers.push_back("ok " + std::get<Json>(r).get<std::string>());
    }
  };
}

TEST(PageCallQueue, ALongCallIsParsedOffTheUiThreadAndTheCallsBehindItWait) {
  Log log;
  auto queue = queue_into(log);
  const auto big = tray_call(128);
  ASSERT_GT(big.size(), kParseInBackgroundBytes);
  queue->take(emit_call("first"), answer_into(log));
  queue->take(big, answer_into(log));
  EXPECT_TRUE(queue->parsing());
  queue->take(emit_call("behind"), answer_into(log));
  queue->take(std::string(kMaxOrdinaryPageCallBytes + 1, ' '), answer_into(log));
  queue->take(R"({"op":"emit")", answer_into(log));
  // Handled so far: the first call alone; the rest waits for the parse.
  EXPECT_EQ(log.handled, std::vector<std::string>{"emit"});
  EXPECT_EQ(log.answers.size(), 1u);

  run_until([&] { return log.answers.size() == 5; });
  EXPECT_FALSE(queue->parsing());
  EXPECT_EQ(log.handled, (std::vector<std::string>{"emit", "set_tray 65536", "emit"}));
  ASSERT_EQ(log.answers.size(), 5u);
  EXPECT_EQ(log.answers[0], "ok emit");
  EXPECT_EQ(log.answers[1], "ok set_tray 65536");
  EXPECT_EQ(log.answers[2], "ok emit");
  EXPECT_EQ(log.answers[3], "call to `(unnamed)` is larger than the limit of 65536 bytes");
  EXPECT_EQ(log.answers[4].rfind("malformed page call", 0), 0u) << log.answers[4];

  // Two long calls in a row, then a short one: still in order.
  queue->take(big, answer_into(log));
  queue->take(tray_call(100), answer_into(log));
  queue->take(emit_call("last"), answer_into(log));
  run_until([&] { return log.answers.size() == 8; });
  EXPECT_EQ(std::vector<std::string>(log.handled.begin() + 3, log.handled.end()),
            (std::vector<std::string>{"set_tray 65536", "set_tray 40000", "emit"}));
}

TEST(PageCallQueue, ALongCallThatIsNotJsonIsAnsweredWithAnErrorAndTheQueueGoesOn) {
  Log log;
  auto queue = queue_into(log);
  auto broken = tray_call(128);
  broken.back() = ',';
  queue->take(broken, answer_into(log));
  queue->take(emit_call("after"), answer_into(log));
  run_until([&] { return log.answers.size() == 2; });
  ASSERT_EQ(log.answers.size(), 2u);
  EXPECT_EQ(log.answers[0].rfind("malformed page call", 0), 0u) << log.answers[0];
  EXPECT_EQ(log.answers[1], "ok emit");
  EXPECT_EQ(log.handled, std::vector<std::string>{"emit"});
}

TEST(PageCallQueue, AWindowThatGoesWhileItsCallIsParsedGetsNothingMore) {
  Log log;
  auto queue = queue_into(log);
  queue->take(tray_call(128), answer_into(log));
  queue->take(emit_call("behind"), answer_into(log));
  queue.reset();
  // Long enough for the worker to finish and post its result.
  const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(log.handled.empty());
  EXPECT_TRUE(log.answers.empty());
}

// Counts where it is released: on the UI thread (the test's main thread)
// or elsewhere. A page call's reply holds such things (the web engine's
// reply object, a script context): released on a worker thread, the engine
// runs script code there.
struct ReleaseWatch {
  std::thread::id ui = kUiThread;
  std::atomic<int> on_ui{0};
  std::atomic<int> elsewhere{0};
  std::shared_ptr<int> held() {
    return {new int(0), [this](const int* p) {  // NOLINT(cppcoreguidelines-owning-memory)
              (std::this_thread::get_id() == ui ? on_ui : elsewhere)++;
              delete p;  // NOLINT(cppcoreguidelines-owning-memory)
            }};
  }
};

TEST(PageCallQueue, WhatACallHoldsIsReleasedOnTheUiThreadWhicheverThreadFinishesLast) {
  ReleaseWatch watch;
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    // A worker's job directly, and a window's long call that is dropped
    // unanswered because the window went while it was parsed.
    bool replied = false;
    run_in_background([held = watch.held()]() -> CommandResult { return Json(*held); },
                      [held = watch.held(), &replied](const CommandResult&) { replied = true; });
    Log log;
    auto queue = queue_into(log);
    queue->take(tray_call(96), [held = watch.held()](const CommandResult&) {});
    queue.reset();
    run_until([&] { return replied && watch.on_ui + watch.elsewhere == 3 * (i + 1); });
  }
  EXPECT_EQ(watch.elsewhere.load(), 0) << "of " << 3 * kRounds;
  EXPECT_EQ(watch.on_ui.load(), 3 * kRounds);
}

}  // namespace
}  // namespace tkv
