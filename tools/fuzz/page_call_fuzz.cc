// SPDX-License-Identifier: MIT
// libFuzzer target: any text as a page call, through everything the host
// does with it before it touches a window: the size limit, the parse (and
// the rejection text of a text that is no call), the allow-list, and each
// page operation of the table with its argument checks, window options,
// page addresses, labels and event names, the tray image command and its
// image conversion, and the script text an event becomes for delivery.
// The windows are the fuzz target's own and only check what reaches them.
// Nothing may crash, leak or read out of bounds, every call is answered
// once, and every refusal carries a text.
// Built by tools/fuzz/run-page-call-fuzz; tests/host replays the seed corpus
// (tools/fuzz/page_call_corpus) with the ordinary compiler.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/commands.h"
#include "core/js_literal.h"
#include "core/page_call.h"
#include "core/page_operations.h"
#include "core/tray_commands.h"
#include "core/window_options.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A window that checks what an operation hands it.
class FuzzWindow final : public tkv::PageWindow {
 public:
  explicit FuzzWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {}
  void hide() override {}
  void focus() override {}
  void unminimize() override {}
  int scale_factor() const override { return 1; }
  tkv::Point outer_position() const override { return {0, 0}; }
  void set_outer_position(tkv::Point /*p*/) override {}
  tkv::Point inner_size() const override { return {176, 224}; }
  void set_inner_size(int w, int h) override {
    check(w >= tkv::kMinWindowSide && w <= tkv::kMaxWindowSide);
    check(h >= tkv::kMinWindowSide && h <= tkv::kMaxWindowSide);
  }
  void set_ignore_cursor(bool /*ignore*/) override {}
  void start_drag() override {}
  bool set_alert(std::vector<tkv::AlertShape> shapes) override {
    check(shapes.size() <= tkv::kMaxAlertShapes);
    // Every track steps no faster than a display refreshes.
    for (const auto& shape : shapes) {
      check(!shape.track.spans.empty());
      double t = 0;
      for (int i = 0; i < 8; ++i) {
        const double wait = tkv::next_change(shape.track, t);
        check(wait > 0 && wait <= shape.track.period_ms);
        t += wait;
      }
    }
    return true;
  }

 private:
  std::string label_;
};

// A host of three windows, whose commands are the tray's, and which checks
// the windows and events the operations ask for.
class FuzzHost final : public tkv::PageHost {
 public:
  FuzzHost() {
    tkv::register_tray_commands(registry_, [] { return nullptr; });
  }
  std::array<FuzzWindow, 3> windows{FuzzWindow("main"), FuzzWindow("widget-1"),
                                    FuzzWindow("stranger")};

  tkv::PageWindow* page_window(std::string_view label) override {
    for (auto& w : windows) {
      if (w.label() == label) return &w;
    }
    return nullptr;
  }
  void open_page_window(const std::string& label, const std::string& uri,
                        const tkv::WindowOptions& options) override {
    check(tkv::valid_label(label));
    check(tkv::is_app_uri(uri));
    // ".." may stand in the query, never in the path.
    check(uri.substr(0, uri.find('?')).find("..") == std::string::npos);
    check(options.width >= tkv::kMinWindowSide && options.width <= tkv::kMaxWindowSide);
    check(options.height >= tkv::kMinWindowSide && options.height <= tkv::kMaxWindowSide);
    check(options.x.has_value() == options.y.has_value());
  }
  void close_window(std::string_view /*label*/) override {}
  void emit_event(std::string_view name, const tkv::Json& payload) override {
    check(!name.empty());
    const tkv::Json message = {{"type", "event"}, {"event", name}, {"payload", payload}};
    const auto script =
        tkv::js_string_literal(message.dump(-1, ' ', true, tkv::Json::error_handler_t::replace));
    check(script.size() >= 2 && script.front() == '"' && script.back() == '"');
    check(script.find('\n') == std::string::npos);
  }
  tkv::Json monitor_work_areas() const override { return tkv::Json::array(); }
  const tkv::CommandRegistry& commands() const override { return registry_; }
  bool every_group() const override { return true; }

 private:
  tkv::CommandRegistry registry_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto refusal = tkv::oversized_page_call(text)) {
    check(size > tkv::kMaxOrdinaryPageCallBytes && !refusal->empty());
    return 0;
  }
  const auto call = tkv::parse_page_call(text);
  if (!call) {
    check(!tkv::page_call_error(text).empty());
    return 0;
  }
  static FuzzHost host;
  for (auto& caller : host.windows) {
    bool settled = false;
    tkv::handle_page_call(host, caller, call->op, call->args, [&](const tkv::CommandResult& r) {
      check(!settled);
      settled = true;
      if (const auto* e = std::get_if<tkv::CommandError>(&r)) check(!e->text.empty());
    });
    check(settled);
  }

  // The tray image conversion, which the fuzz host's tray-less commands skip.
  if (!call->args.is_object()) return 0;
  const tkv::Args a(call->op, call->args);
  const auto& tray = tkv::host_command(tkv::HostCommand::kSetTray);
  if (call->op != tkv::kInvokeOperation || !a.has("command") || !a.any("command").is_string() ||
      a.text("command") != tray.name) {
    return 0;
  }
  try {
    const tkv::Args t(tray.name, tkv::invoke_arguments(a));
    const auto rgba = t.bytes("rgba");
    if (const auto pixmap = tkv::tray_pixmap_from_rgba(t.u32("width"), t.u32("height"), rgba)) {
      check(pixmap->argb.size() == rgba.size());
    }
  } catch (const tkv::ArgError& e) {
    check(std::string_view(e.what()).starts_with("invalid args"));
  }
  return 0;
}
