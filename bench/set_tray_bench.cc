// SPDX-License-Identifier: MIT
// What one live tray update costs the UI thread: the page's call arrives as
// JSON text with 4096 numbers, is parsed, checked, converted to ARGB and
// published on the session bus. Also times a panel's read of the new image,
// whose serving runs on the same thread. Run under dbus-run-session.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "bench/tray_setup.h"
#include "core/commands.h"
#include "core/page_call.h"
#include "core/tray_commands.h"
#include "platform/glib_ptr.h"

namespace {

using tkv::bench::Clock;
using tkv::bench::drain;
using tkv::bench::micros;
using tkv::bench::report;

// One page call as the page's bridge delivers it.
std::string call_text(int tick) {
  std::string s = "{\"op\":\"invoke\",\"args\":{\"command\":\"set_tray\",\"args\":{\"rgba\":[";
  for (int i = 0; i < 4096; ++i) {
    if (i) s += ',';
    s += std::to_string((i * 31 + tick) & 0xFF);
  }
  s += "],\"width\":32,\"height\":32,\"tooltip\":\"ES 5M \xC2\xB7 0" + std::to_string(tick % 5) +
       ":12 to close\"}}}";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const auto setup = tkv::bench::set_up_tray("set_tray_bench");
  if (!setup) return 1;
  const tkv::CommandRegistry& registry = setup->registry;

  std::vector<std::string> texts;
  for (int i = 0; i < 16; ++i) texts.push_back(call_text(i));
  std::printf("set_tray call text: %zu bytes, %d rounds\n", texts[0].size(), rounds);

  // The whole call as the page bridge runs it: parse the message
  // {"op":"invoke","args":{"command":"set_tray","args":{...}}} into a page
  // call, hand the command its arguments, dispatch, and drop the call.
  std::vector<double> parse, dispatch, release, total;
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    const auto& text = texts[static_cast<std::size_t>(i) % texts.size()];
    const auto t0 = Clock::now();
    auto call = std::make_unique<tkv::PageCall>(*tkv::parse_page_call(text));
    const auto t1 = Clock::now();
    const tkv::Args invoke(call->op, call->args);
    registry.dispatch(
        invoke.text("command"), tkv::invoke_arguments(invoke),
        [&](tkv::CommandResult r) { ok = ok && std::holds_alternative<tkv::Json>(r); });
    const auto t2 = Clock::now();
    call.reset();
    const auto t3 = Clock::now();
    parse.push_back(micros(t1 - t0));
    dispatch.push_back(micros(t2 - t1));
    release.push_back(micros(t3 - t2));
    total.push_back(micros(t3 - t0));
    drain();  // let the bus take the signals, as the main loop would between ticks
  }
  if (!ok) {
    std::fprintf(stderr, "set_tray_bench: a call was rejected\n");
    return 1;
  }

  report("parse JSON (4096 numbers)", parse);

  // The three steps of the command on their own.
  std::vector<double> check, convert, publish;
  const auto sample = tkv::Json::parse(texts[0])["args"]["args"];
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    const tkv::Args args("set_tray", sample);
    const auto rgba = args.bytes("rgba");
    const auto t1 = Clock::now();
    auto pixmap = tkv::tray_pixmap_from_rgba(32, 32, rgba);
    const auto t2 = Clock::now();
    setup->tray->set_icon(std::move(*pixmap));
    setup->tray->set_tooltip(args.text("tooltip"));
    const auto t3 = Clock::now();
    check.push_back(micros(t1 - t0));
    convert.push_back(micros(t2 - t1));
    publish.push_back(micros(t3 - t2));
    drain();
  }
  report("  check 4096 numbers", check);
  report("  RGBA to ARGB32", convert);
  report("  publish image and tooltip", publish);
  report("set_tray command (check..publish)", dispatch);
  report("free the page call", release);
  report("one set_tray call, total", total);

  // A panel reading the image back: the Get is served on this thread, the
  // panel's side of it on the bus's worker thread.
  tkv::GObjectPtr<GDBusConnection> own(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  tkv::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  tkv::GObjectPtr<GDBusConnection> panel(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!own || !panel) {
    std::fprintf(stderr, "set_tray_bench: no session bus\n");
    return 1;
  }
  std::vector<double> reads;
  for (int i = 0; i < std::min(rounds, 500); ++i) {
    bool done = false;
    const auto t0 = Clock::now();
    g_dbus_connection_call(
        panel.get(), g_dbus_connection_get_unique_name(own.get()), "/StatusNotifierItem",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          tkv::GVariantPtr reply(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
          *static_cast<bool*>(data) = true;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    reads.push_back(micros(Clock::now() - t0));
  }
  report("panel reads IconPixmap (round trip)", reads);
  return 0;
}
