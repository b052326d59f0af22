// SPDX-License-Identifier: MIT
#include "core/page_operations.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/page_call.h"

namespace tkv {
namespace {

using Group = OperationGroup;
using Arguments = CommandRegistry::Arguments;

// Turns one page call into an action on the host. handle_page_call() checks the caller's
// capability, finds the operation in kOperations and runs its function with a PageCallContext.
// That function reads its arguments through Args and either replies or throws ArgError or
// CommandFailure, which handle_page_call() makes into the rejection. An "invoke" call goes on to
// the command registry, while kHostCommands records the group, argument use and size limit of the
// host's own commands. Both tables are compile-time constants, so calls share no state here.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

Json point_json(Point p) {
  return {{"x", p.x}, {"y", p.y}};
}

// The window a call names by its "label" argument.
PageWindow& target(const PageCallContext& c) {
  const auto label = c.args.text("label");
  PageWindow* window = c.host.page_window(label);
  // page_window() gives null for a label with no live window; throwing here lets target() return a
  // reference its callers need not check.
  if (!window) throw CommandFailure("window not found: " + label);
  return *window;
}

// The calling window itself, named by its label: a page moves and marks no
// other window.
PageWindow& caller_itself(const PageCallContext& c, std::string_view what) {
  PageWindow& window = target(c);
  // Compares addresses, not labels. `what` finishes the sentence and brings its own leading space
  // or "'s": " can be dragged" gives "only the calling window can be dragged".
  if (&window != &c.caller) throw ArgError("only the calling window" + std::string(what));
  return window;
}

// An operation that answers at once: `f` returns the value.
template <auto f>
void answer(const PageCallContext& c, const Reply& reply) {
  // If f throws, reply has not been called yet, so the rejection sent by handle_page_call() is the
  // call's first answer.
  reply(f(c));
}

// An operation on the named window that answers with nothing.
template <void (PageWindow::*change)()>
void on_target(const PageCallContext& c, const Reply& reply) {
  (target(c).*change)();
  reply(Json());
}

// Takes the reply itself instead of going through answer<>, because a command may settle it after
// this function has returned.
void invoke(const PageCallContext& c, const Reply& reply) {
  const auto command = c.args.text("command");
  c.host.commands().dispatch(command, invoke_arguments(c.args), reply);
}

Json emit(const PageCallContext& c) {
  const auto event = c.args.text("event");
  // One to 128 characters from the set above: "tkv-new-timer" passes, while "new timer" fails on
  // its space.
  if (!valid_event_name(event)) throw ArgError("invalid event name `" + event + "`");
  // A missing payload is sent as JSON null, the same payload the tray menu's events carry.
  c.host.emit_event(event, c.args.has("payload") ? c.args.any("payload") : Json());
  return Json();
}

Json create_window(const PageCallContext& c) {
  const auto label = c.args.text("label");
  const auto address = c.args.text("url");
  const auto options = parse_window_options(c.args, "options");
  if (!valid_label(label)) throw ArgError("invalid window label `" + label + "`");
  const auto uri = app_page_uri(address);
  if (!uri) throw ArgError("invalid page address `" + address + "`");
  // open_page_window() reports failure as std::runtime_error, for which handle_page_call() has no
  // handler of its own, so its text is carried over into a CommandFailure.
  try {
    c.host.open_page_window(label, *uri, options);
  } catch (const std::runtime_error& e) {
    throw CommandFailure(e.what());
  }
  return Json();
}

Json monitors(const PageCallContext& c) {
  return c.host.monitor_work_areas();
}

Json exists(const PageCallContext& c) {
  // Asks the host directly instead of using target(), so an unknown label answers false and is not
  // a rejection.
  return c.host.page_window(c.args.text("label")) != nullptr;
}

Json outer_position(const PageCallContext& c) {
  return point_json(target(c).outer_position());
}

Json inner_size(const PageCallContext& c) {
  // Point serves as a size here, x for the width and y for the height. The values are physical
  // pixels, whereas set_size() takes logical ones: at scale factor 2, 300 x 200 logical is 600 x
  // 400 physical.
  const auto s = target(c).inner_size();
  return {{"width", s.x}, {"height", s.y}};
}

Json scale_factor(const PageCallContext& c) {
  return target(c).scale_factor();
}

Json close(const PageCallContext& c) {
  // A copy, because label() returns a reference into the window, and closing the window may end
  // that string's life while close_window() still reads it.
  const std::string label = target(c).label();
  c.host.close_window(label);
  return Json();
}

Json set_position(const PageCallContext& c) {
  auto& window = target(c);
  // Physical pixels, unlike set_size(). Braces evaluate left to right, so if both coordinates are
  // bad the error is about x.
  window.set_outer_position({c.args.i32("x"), c.args.i32("y")});
  return Json();
}

Json set_size(const PageCallContext& c) {
  auto& window = target(c);
  const auto w = c.args.i32("width");
  const auto h = c.args.i32("height");
  // Both limits are inclusive and apply to each side in logical pixels; one side out of range
  // rejects the call before the window is touched.
  if (w < kMinWindowSide || h < kMinWindowSide || w > kMaxWindowSide || h > kMaxWindowSide) {
    throw ArgError("window size " + std::to_string(w) + "x" + std::to_string(h) + " is outside " +
                   std::to_string(kMinWindowSide) + ".." + std::to_string(kMaxWindowSide));
  }
  window.set_inner_size(w, h);
  return Json();
}

Json ignore_cursor(const PageCallContext& c) {
  auto& window = target(c);
  window.set_ignore_cursor(c.args.boolean("ignore"));
  return Json();
}

Json alert(const PageCallContext& c) {
  auto& window = caller_itself(c, "'s alert can be drawn");
  if (!window.set_alert(parse_alert_shapes(c.args.any("shapes"), c.op))) {
    throw ArgError("window `" + window.label() + "` is not transparent and draws no alert");
  }
  return Json();
}

Json start_drag(const PageCallContext& c) {
  caller_itself(c, " can be dragged").start_drag();
  return Json();
}

constexpr std::array kOperations = {
    PageOperation{kInvokeOperation, kInvokeOperation, Group::kCommands, invoke},
    PageOperation{"emit", "emit", Group::kEvents, answer<emit>},
    PageOperation{"window_exists", "getWindow", Group::kWindowQueries, answer<exists>},
    PageOperation{"window_outer_position", "outerPosition", Group::kWindowQueries,
                  answer<outer_position>},
    PageOperation{"window_inner_size", "innerSize", Group::kWindowQueries, answer<inner_size>},
    PageOperation{"window_scale_factor", "scaleFactor", Group::kWindowQueries,
                  answer<scale_factor>},
    PageOperation{"window_monitors", "monitorWorkAreas", Group::kWindowQueries, answer<monitors>},
    PageOperation{"window_show", "show", Group::kWindowChanges, on_target<&PageWindow::show>,
                  Group::kWindowRaising},
    PageOperation{"window_hide", "hide", Group::kWindowChanges, on_target<&PageWindow::hide>},
    PageOperation{"window_close", "close", Group::kWindowChanges, answer<close>,
                  Group::kClosingItself},
    PageOperation{"window_focus", "setFocus", Group::kWindowChanges, on_target<&PageWindow::focus>,
                  Group::kWindowRaising},
    PageOperation{"window_unminimize", "unminimize", Group::kWindowChanges,
                  on_target<&PageWindow::unminimize>, Group::kWindowRaising},
    PageOperation{"window_set_position", "setPosition", Group::kWindowChanges,
                  answer<set_position>},
    PageOperation{"window_set_size", "setSize", Group::kWindowChanges, answer<set_size>},
    PageOperation{"window_ignore_cursor", "setIgnoreCursorEvents", Group::kWindowChanges,
                  answer<ignore_cursor>},
    PageOperation{"window_start_drag", "data-tkv-drag-region", Group::kWindowChanges,
                  answer<start_drag>},
    PageOperation{"window_create", "createWindow", Group::kWebViews, answer<create_window>},
    PageOperation{"window_alert", "setAlert", Group::kHostDrawing, answer<alert>},
};

// Three of the product's own commands and three questions about the desktop
// that any window may ask (the first-run and live controls windows show
// hints by them): whether a panel shows the tray, where the window list
// comes from, and why start at login is refused for this executable. The tray image is the one
// large call: 256 x 256 pixels of four numbers each.
constexpr std::array kHostCommands = {
    HostCommandEntry{HostCommand::kNtpTime, "ntp_time_ms", Group::kHostCommands, Arguments::kNone,
                     kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kListWindows, "list_windows", Group::kHostCommands,
                     Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kSetTray, "set_tray", Group::kHostCommands, Arguments::kNamed,
                     kMaxPageCallBytes},
    HostCommandEntry{HostCommand::kTrayShown, "tray_shown", Group::kHostCommands, Arguments::kNone,
                     kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kWindowListSource, "window_list_source", Group::kHostCommands,
                     Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kAudioOutputLatency, "audio_output_latency", Group::kCommands,
                     Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kStartAtLoginEnable, "plugin:autostart|enable",
                     Group::kStartAtLogin, Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kStartAtLoginDisable, "plugin:autostart|disable",
                     Group::kStartAtLogin, Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kStartAtLoginIsEnabled, "plugin:autostart|is_enabled",
                     Group::kStartAtLogin, Arguments::kNone, kMaxOrdinaryPageCallBytes},
    HostCommandEntry{HostCommand::kStartAtLoginRefusal, "start_at_login_refusal",
                     Group::kHostCommands, Arguments::kNone, kMaxOrdinaryPageCallBytes},
};

// Entries sit at their identifier's place, so host_command() only indexes.
constexpr bool in_identifier_order() {
  for (std::size_t i = 0; i < kHostCommands.size(); ++i) {
    // For example, kSetTray has the value 2 and must be the third entry; swapping two entries
    // stops the build.
    if (static_cast<std::size_t>(kHostCommands[i].id) != i) return false;
  }
  return true;
}
static_assert(in_identifier_order());

}  // namespace

std::span<const PageOperation> page_operations() {
  return kOperations;
}

const PageOperation* find_page_operation(std::string_view name) {
  const auto* it = std::ranges::find(kOperations, name, &PageOperation::name);
  return it == kOperations.end() ? nullptr : it;
}

std::span<const HostCommandEntry> host_commands() {
  return kHostCommands;
}

const HostCommandEntry& host_command(HostCommand id) {
  // at() checks the range, so an identifier without an entry throws std::out_of_range instead of
  // reading past the table.
  return kHostCommands.at(static_cast<std::size_t>(id));
}

const HostCommandEntry* find_host_command(std::string_view name) {
  // The whole name must match, prefix included: "plugin:autostart|enable" is found, "enable" is
  // not.
  const auto* it = std::ranges::find(kHostCommands, name, &HostCommandEntry::name);
  return it == kHostCommands.end() ? nullptr : it;
}

void handle_page_call(PageHost& host, PageWindow& caller, std::string_view op, const Json& args,
                      const Reply& reply) {
  // The allow-list decides before anything else looks at the arguments.
  std::string_view named_command;
  if (op == kInvokeOperation && args.is_object()) {
    if (const auto it = args.find("command"); it != args.end() && it->is_string()) {
      named_command = it->get_ref<const std::string&>();
    }
  }
  // Window operations name their window by "label": some groups grant an
  // operation for some windows only.
  std::string_view target;
  if (op != kInvokeOperation && args.is_object()) {
    if (const auto it = args.find("label"); it != args.end() && it->is_string()) {
      target = it->get_ref<const std::string&>();
    }
  }
  if (auto refusal =
          check_capability(caller.label(), op, named_command, target, host.every_group())) {
    reply(CommandError{std::move(*refusal)});
    return;
  }
  if (!args.is_object()) {
    reply(CommandError{"invalid args for `" + std::string(op) + "`: expected an object"});
    return;
  }
  // The check above refuses every name outside the table.
  const PageOperation* operation = find_page_operation(op);
  if (!operation) {
    reply(CommandError{"unknown page operation `" + std::string(op) + "`"});
    return;
  }
  const Args a(op, args);
  try {
    operation->run({host, caller, op, a}, reply);
  } catch (const ArgError& e) {
    reply(CommandError{e.what()});
  } catch (const CommandFailure& e) {
    reply(CommandError{e.what()});
  }
}

}  // namespace tkv
