// SPDX-License-Identifier: MIT
// `list_windows` with many other windows open, as the UI thread runs it:
// the page call parsed and dispatched, the windows enumerated, the answer
// turned into JSON text. Prints the time per call (median, p95), where it
// goes (waiting for the X server, the lister's own work, the JSON, the
// page-call dispatch), the round trips to the X server per call, and a bare
// round trip measured in the same run for scale. Then the same with one
// window retitled before every call, which the next call must see. Then
// with one window whose title is 64 MiB and whose properties change before
// every call (as a program's do), so that every call reads them again: the
// time per call and the process's memory before and after. Needs a
// display with an EWMH window manager; bench/list-windows.js provides one
// (Xvfb + openbox).
//
//   list_windows_bench [windows]       (default 50)

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/stats.h"
#include "core/page_call.h"
#include "services/window_list.h"

namespace {

using tkv::bench::Clock;
using tkv::bench::micros;
using tkv::bench::report_p95;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double thread_cpu_micros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Times this thread gave up the processor to wait (for the X server here).
long waits() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

void sync_with_server(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // NOLINT
}

// This process's resident and peak memory, in MiB.
std::pair<double, double> memory_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  double rss = 0;
  double peak = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) rss = std::strtod(line.c_str() + 6, nullptr) / 1024;
    if (line.starts_with("VmHWM:")) peak = std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return {rss, peak};
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void set_title(xcb_connection_t* c, xcb_window_t w, const std::string& title) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 50;
  std::printf("load average at start: %s\n", load_average().c_str());
  // The windows come from a connection of their own, without a process id
  // property, so the lister counts them as another application's.
  const std::unique_ptr<xcb_connection_t, Disconnect> conn(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(conn.get())) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn.get())).data;
  std::vector<xcb_window_t> windows;
  for (int i = 0; i < count; ++i) {
    const xcb_window_t w = xcb_generate_id(conn.get());
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, w, screen->root,
                      static_cast<std::int16_t>(20 + 7 * i), static_cast<std::int16_t>(20 + 5 * i),
                      400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    set_title(conn.get(), w, "Chart " + std::to_string(i) + " \xE2\x80\x94 5m");
    xcb_map_window(conn.get(), w);
    windows.push_back(w);
  }
  xcb_flush(conn.get());

  auto lister = std::shared_ptr<tkv::WindowLister>(tkv::make_window_lister("", nullptr));
  tkv::CommandRegistry registry;
  tkv::add_window_list_command(registry, lister);
  std::size_t listed = 0;
  for (int tries = 0; tries < 200 && listed < static_cast<std::size_t>(count); ++tries) {
    listed = lister->list().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("windows listed: %zu of %d\n", listed, count);

  // What the page's bridge sends for `tkvHost.invoke('list_windows')`.
  const std::string call_text = R"({"op":"invoke","args":{"command":"list_windows","args":{}}})";
  constexpr int kCalls = 2000;
  std::vector<double> whole, dispatch, enumeration, cpu, x_wait, json, bare;
  for (auto* v : {&whole, &dispatch, &enumeration, &cpu, &x_wait, &json, &bare}) v->reserve(kCalls);
  const auto trips_before = lister->round_trips();
  long waits_total = 0;
  std::size_t bytes = 0;
  bool ok = true;
  for (int i = 0; i < kCalls; ++i) {
    // The whole call as the host's page-call handler runs it.
    auto t0 = Clock::now();
    {
      const auto call = tkv::parse_page_call(call_text);
      const tkv::Args a(call->op, call->args);
      registry.dispatch(a.text("command"), tkv::invoke_arguments(a), [&](tkv::CommandResult r) {
        const auto* answer = std::get_if<tkv::Json>(&r);
        ok = ok && answer != nullptr;
        if (answer)
          bytes = answer->dump(-1, ' ', false, tkv::Json::error_handler_t::replace).size();
      });
    }
    whole.push_back(micros(Clock::now() - t0));

    // Its parts, measured one after another in the same round.
    t0 = Clock::now();
    {
      const auto call = tkv::parse_page_call(call_text);
      const tkv::Args a(call->op, call->args);
      ok = ok && a.text("command") == "list_windows" && tkv::invoke_arguments(a).is_object();
    }
    dispatch.push_back(micros(Clock::now() - t0));

    const double c0 = thread_cpu_micros();
    const long w0 = waits();
    t0 = Clock::now();
    const auto records = lister->list();
    const double wall = micros(Clock::now() - t0);
    const double busy = thread_cpu_micros() - c0;
    waits_total += waits() - w0;
    enumeration.push_back(wall);
    cpu.push_back(busy);
    x_wait.push_back(std::max(0.0, wall - busy));

    t0 = Clock::now();
    ok = ok && !tkv::window_records_json(records)
                    .dump(-1, ' ', false, tkv::Json::error_handler_t::replace)
                    .empty();
    json.push_back(micros(Clock::now() - t0));

    t0 = Clock::now();
    sync_with_server(conn.get());
    bare.push_back(micros(Clock::now() - t0));
  }
  // Two enumerations per round: the whole call's and the measured one.
  const double trips =
      static_cast<double>(lister->round_trips() - trips_before) / static_cast<double>(2 * kCalls);
  report_p95("list_windows, whole call on the UI thread", whole);
  report_p95("  enumeration (lister)", enumeration);
  report_p95("    of which the thread's own CPU time", cpu);
  report_p95("    of which waiting for the X server", x_wait);
  report_p95("  answer to JSON text", json);
  report_p95("  page call parsed and dispatched", dispatch);
  report_p95("one bare X round trip, for scale", bare);
  std::printf("round trips per call: %.2f   waits per call: %.1f   answer: %zu bytes\n", trips,
              static_cast<double>(waits_total) / kCalls, bytes);

  // One window retitled before every call: the change is on the server
  // (synced) before the call starts, so the call must answer the new title.
  constexpr int kChangedCalls = 500;
  std::vector<double> changed;
  changed.reserve(kChangedCalls);
  int stale = 0;
  const auto changed_trips_before = lister->round_trips();
  for (int i = 0; i < kChangedCalls; ++i) {
    const auto k = static_cast<std::size_t>(i) % windows.size();
    const std::string title = "Chart " + std::to_string(k) + " retitled " + std::to_string(i);
    set_title(conn.get(), windows[k], title);
    sync_with_server(conn.get());
    const auto t0 = Clock::now();
    const auto records = lister->list();
    changed.push_back(micros(Clock::now() - t0));
    bool seen = false;
    for (const auto& r : records) seen = seen || r.title == title;
    if (!seen) ++stale;
  }
  report_p95("enumeration, one window retitled before each", changed);
  std::printf("round trips per call: %.2f   stale answers: %d of %d\n",
              static_cast<double>(lister->round_trips() - changed_trips_before) / kChangedCalls,
              stale, kChangedCalls);
  // One window with a 64 MiB _NET_WM_NAME, written in pieces (a request
  // cannot carry it whole), and a property of no meaning changed before
  // each call.
  {
    const xcb_atom_t net_name = atom(conn.get(), "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(conn.get(), "UTF8_STRING");
    const xcb_atom_t touch = atom(conn.get(), "_TKV_BENCH_TOUCH");
    const std::string piece = [] {
      std::string s;
      while (s.size() + 3 <= (256u << 10)) s += "\xE5\x9B\xBE";
      return s;
    }();
    constexpr std::size_t kTitleBytes = 64u << 20;
    const xcb_window_t w = windows.front();
    for (std::size_t written = 0; written < kTitleBytes; written += piece.size()) {
      xcb_change_property(conn.get(), written == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND,
                          w, net_name, utf8, 8, static_cast<std::uint32_t>(piece.size()),
                          piece.data());
    }
    sync_with_server(conn.get());
    const auto [rss_before, peak_before] = memory_mib();
    constexpr int kHugeCalls = 10;
    std::vector<double> huge;
    std::size_t title_bytes = 0;
    for (int i = 0; i < kHugeCalls; ++i) {
      const std::string stamp = std::to_string(i);
      xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, w, touch, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(stamp.size()), stamp.data());
      sync_with_server(conn.get());
      const auto t0 = Clock::now();
      const auto records = lister->list();
      huge.push_back(micros(Clock::now() - t0));
      for (const auto& r : records) title_bytes = std::max(title_bytes, r.title.size());
    }
    const auto [rss_after, peak_after] = memory_mib();
    tkv::bench::report("enumeration, one window with a 64 MiB title, read again each call", huge);
    std::printf(
        "longest title answered: %zu bytes   memory: %.0f MiB before, %.0f MiB after "
        "(peak %.0f, then %.0f MiB)\n",
        title_bytes, rss_before, rss_after, peak_before, peak_after);
  }
  std::printf("load average at end: %s\n", load_average().c_str());
  if (!ok) {
    std::fprintf(stderr, "list_windows_bench: a call failed\n");
    return 1;
  }
  return 0;
}
