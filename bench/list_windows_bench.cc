// SPDX-License-Identifier: MIT
// `list_windows` with many other windows open: time per call (the window
// enumeration and the JSON answer, as the UI thread runs them) and the
// round trips to the X server per call. Needs a display with an EWMH window
// manager; bench/list-windows.js provides one (Xvfb + openbox).
//
//   list_windows_bench [windows]       (default 50)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/stats.h"
#include "services/window_list.h"

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 50;
  // The windows come from a connection of their own, without a process id
  // property, so the lister counts them as another application's.
  const std::unique_ptr<xcb_connection_t, Disconnect> conn(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(conn.get())) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn.get())).data;
  for (int i = 0; i < count; ++i) {
    const xcb_window_t w = xcb_generate_id(conn.get());
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, w, screen->root,
                      static_cast<std::int16_t>(20 + 7 * i), static_cast<std::int16_t>(20 + 5 * i),
                      400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string title = "Chart " + std::to_string(i) + " \xE2\x80\x94 5m";
    xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(conn.get(), w);
  }
  xcb_flush(conn.get());

  auto lister = tkv::make_window_lister("", nullptr);
  std::size_t listed = 0;
  for (int tries = 0; tries < 200 && listed < static_cast<std::size_t>(count); ++tries) {
    listed = lister->list().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("windows listed: %zu of %d\n", listed, count);

  constexpr int kCalls = 2000;
  std::vector<double> samples;
  samples.reserve(kCalls);
  const auto trips_before = lister->round_trips();
  std::size_t bytes = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = tkv::bench::Clock::now();
    const auto json = tkv::window_records_json(lister->list()).dump();
    samples.push_back(tkv::bench::micros(tkv::bench::Clock::now() - start));
    bytes = json.size();
  }
  const double trips =
      static_cast<double>(lister->round_trips() - trips_before) / static_cast<double>(kCalls);
  tkv::bench::report("list_windows, enumeration + JSON", samples);
  std::printf("round trips per call: %.2f   answer: %zu bytes\n", trips, bytes);
  return 0;
}
