// SPDX-License-Identifier: MIT
// The UI thread's share of the largest page calls the host accepts, and of
// the ones it refuses by size: the string handed over by the page's script
// engine is copied out as UTF-8 and handed to a window's call queue, which
// checks it against its limit, parses it (off the UI thread when it is
// long), handles it and drops it. Printed for each call: the longest single
// stretch the UI thread spent on it (each should stay within one frame,
// 16 ms), the UI thread's total, and the time until the call is answered.
// Run under dbus-run-session (the tray publishes on the bus).
#include <gio/gio.h>
#include <jsc/jsc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "bench/tray_setup.h"
#include "core/backend.h"
#include "core/commands.h"
#include "core/js_literal.h"
#include "core/page_call.h"
#include "core/page_call_queue.h"
#include "platform/glib_ptr.h"

namespace {

using tkv::bench::Clock;
using tkv::bench::drain;
using tkv::bench::micros;
using tkv::bench::report;

std::string set_tray_text(int side) {
  std::string s = R"({"op":"invoke","args":{"command":"set_tray","args":{"rgba":[)";
  for (int i = 0; i < side * side * 4; ++i) {
    if (i) s += ',';
    s += std::to_string(100 + (i * 37) % 156);  // three digits: the longest text
  }
  s += "],\"width\":" + std::to_string(side) + ",\"height\":" + std::to_string(side) +
       R"(,"tooltip":"ES 5M · 01:12 to close"}}})";
  return s;
}

// An event whose payload fills the text up to `size` bytes.
std::string emit_text(std::size_t size, bool numbers) {
  std::string s = R"({"op":"emit","args":{"event":"tkv-cmd","payload":)";
  const std::string end = numbers ? "1]}}" : "\"}}";
  s += numbers ? "[" : "\"";
  while (s.size() + end.size() + 2 <= size) s += numbers ? "1," : "ab";
  s += end;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
  const auto setup = tkv::bench::set_up_tray("page_call_bench");
  if (!setup) return 1;
  const tkv::CommandRegistry& registry = setup->registry;
  const tkv::GObjectPtr<JSCContext> js(jsc_context_new());
  constexpr int kWindows = 6;  // an event is delivered to every window

  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"set_tray 32x32 (every second)", set_tray_text(32)});
  cases.push_back({"set_tray 256x256 (largest real call)", set_tray_text(256)});
  cases.push_back(
      {"emit, a string at the limit", emit_text(tkv::kMaxOrdinaryPageCallBytes, false)});
  cases.push_back({"emit, numbers at the limit", emit_text(tkv::kMaxOrdinaryPageCallBytes, true)});
  cases.push_back(
      {"refused: emit, limit + 1 byte", emit_text(tkv::kMaxOrdinaryPageCallBytes + 1, false)});
  cases.push_back({"refused: emit, 1 MiB", emit_text(1u << 20, false)});
  cases.push_back({"refused: emit, 16 MiB", emit_text(16u << 20, false)});

  bool ok = true;
  tkv::PageCallQueue queue(
      tkv::run_in_background, [&](const tkv::PageCall& call, tkv::Reply settle) {
        const tkv::Args a(call.op, call.args);
        if (call.op == "invoke") {
          registry.dispatch(a.text("command"), tkv::invoke_arguments(a), std::move(settle));
          return;
        }
        // What delivery to every window costs the host: one script, handed to
        // each window's view.
        const auto script = tkv::delivery_script(
            {{"type", "event"}, {"event", a.text("event")}, {"payload", a.any("payload")}});
        for (int w = 0; w < kWindows; ++w) {
          const std::string copy = script;
          ok = ok && !copy.empty();
        }
        settle(tkv::Json());
      });
  for (const auto& c : cases) {
    std::printf("%s: %zu bytes\n", c.what, c.text.size());
    const tkv::GObjectPtr<JSCValue> value(jsc_value_new_string(js.get(), c.text.c_str()));
    std::vector<double> copy, longest, busy, answered;
    for (int i = 0; i < rounds; ++i) {
      bool settled = false;
      const auto t0 = Clock::now();
      const tkv::GCharPtr raw(jsc_value_to_string(value.get()));
      const auto t1 = Clock::now();
      queue.take(std::string(raw.get()), [&](const tkv::CommandResult&) { settled = true; });
      const auto t2 = Clock::now();
      double stretch = micros(t2 - t0);
      double total = stretch;
      // The UI thread's later stretches: each dispatch of the main loop
      // until the call is answered (waiting in poll is not counted).
      while (!settled) {
        const auto s0 = Clock::now();
        if (g_main_context_iteration(nullptr, FALSE)) {
          const double d = micros(Clock::now() - s0);
          stretch = std::max(stretch, d);
          total += d;
        } else {
          g_usleep(50);
        }
      }
      const auto t3 = Clock::now();
      copy.push_back(micros(t1 - t0));
      longest.push_back(stretch);
      busy.push_back(total);
      answered.push_back(micros(t3 - t0));
      drain();
    }
    report("  copy out of the script engine", copy);
    report("  longest stretch on the UI thread", longest);
    report("  UI thread in all", busy);
    report("  until answered", answered);
  }
  if (!ok) {
    std::fprintf(stderr, "page_call_bench: a call was rejected\n");
    return 1;
  }
  return 0;
}
