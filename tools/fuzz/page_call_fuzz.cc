// SPDX-License-Identifier: MIT
// libFuzzer target: any text as a page call, through everything the host
// does with it before it touches a window: the size limit, the parse (and
// the rejection text of a text that is no call), the allow-list, the
// argument checks of the window operations and options, page addresses,
// labels and event names, the set_tray command and its image conversion,
// and the script text an event becomes for delivery. Nothing may crash,
// leak or read out of bounds, and every refusal must carry a text.
// Built by tools/fuzz/run-page-call-fuzz; tests/host replays the seed corpus
// (tools/fuzz/page_call_corpus) with the ordinary compiler.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/capabilities.h"
#include "host/commands.h"
#include "host/js_literal.h"
#include "host/page_call.h"
#include "host/tray_commands.h"
#include "host/window_options.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void window_operation(const tkv::PageCall& call, const tkv::Args& a) {
  if (call.op == "window_create") {
    const auto options = tkv::parse_window_options(a, "options");
    check(options.width >= tkv::kMinWindowSide && options.width <= tkv::kMaxWindowSide);
    check(options.height >= tkv::kMinWindowSide && options.height <= tkv::kMaxWindowSide);
    check(options.x.has_value() == options.y.has_value());
    const auto label = a.text("label");
    (void)tkv::valid_label(label);
    if (const auto uri = tkv::app_page_uri(a.text("url"))) {
      check(tkv::is_app_uri(*uri));
      // ".." may stand in the query, never in the path.
      check(uri->substr(0, uri->find('?')).find("..") == std::string::npos);
    }
    return;
  }
  (void)tkv::valid_label(a.text("label"));
  if (call.op == "window_set_position") {
    (void)a.i32("x");
    (void)a.i32("y");
  } else if (call.op == "window_set_size") {
    (void)a.i32("width");
    (void)a.i32("height");
  } else if (call.op == "window_ignore_cursor") {
    (void)a.boolean("ignore");
  }
}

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
  // The host answers anything but an object with "expected an object".
  if (!call->args.is_object()) return 0;
  const tkv::Args a(call->op, call->args);
  std::string command;
  if (call->op == "invoke" && a.has("command") && a.any("command").is_string()) {
    command = a.text("command");
  }
  for (const char* label : {"main", "widget-1", "stranger"}) {
    const auto refusal = tkv::check_capability(label, call->op, command);
    check(!refusal || !refusal->empty());
  }

  static const tkv::CommandRegistry registry = [] {
    tkv::CommandRegistry r;
    tkv::register_tray_commands(r, [] { return nullptr; });
    return r;
  }();
  try {
    if (call->op == "invoke") {
      bool settled = false;
      registry.dispatch(command, tkv::invoke_arguments(a), [&](const tkv::CommandResult& r) {
        check(!settled);
        settled = true;
        if (const auto* e = std::get_if<tkv::CommandError>(&r)) check(!e->text.empty());
      });
      check(settled);
      if (command == "set_tray") {
        const tkv::Args t("set_tray", tkv::invoke_arguments(a));
        const auto rgba = t.bytes("rgba");
        if (const auto pixmap = tkv::tray_pixmap_from_rgba(t.u32("width"), t.u32("height"), rgba)) {
          check(pixmap->argb.size() == rgba.size());
        }
      }
    } else if (call->op == "emit") {
      (void)a.text("event");
      const tkv::Json message = {{"type", "event"},
                                 {"payload", a.has("payload") ? a.any("payload") : tkv::Json()}};
      const auto script =
          tkv::js_string_literal(message.dump(-1, ' ', true, tkv::Json::error_handler_t::replace));
      check(script.size() >= 2 && script.front() == '"' && script.back() == '"');
      check(script.find('\n') == std::string::npos);
    } else {
      window_operation(*call, a);
    }
  } catch (const tkv::ArgError& e) {
    check(std::string_view(e.what()).starts_with("invalid args"));
  }
  return 0;
}
