// SPDX-License-Identifier: MIT
// Everything a page may ask of the host, in one table: each operation the
// bridge sends, with the group that grants it and the function that runs
// it, and each command the host registers, with its group, its size limit
// and whether it reads arguments. The capability check, the size limit of
// a call, the documentation check and dispatch all read these entries; an
// operation or a command name is written here and nowhere else.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/alert_shapes.h"
#include "core/capabilities.h"
#include "core/commands.h"
#include "core/window_options.h"

namespace tkv {

struct Point {
  int x;
  int y;
};

// One window as the page operations see it; the toolkit's window class
// implements it.
class PageWindow {
 public:
  virtual ~PageWindow() = default;

  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void unminimize() = 0;
  virtual int scale_factor() const = 0;
  virtual Point outer_position() const = 0;       // physical
  virtual void set_outer_position(Point p) = 0;   // physical
  virtual Point inner_size() const = 0;           // physical
  virtual void set_inner_size(int w, int h) = 0;  // logical
  virtual void set_ignore_cursor(bool ignore) = 0;
  virtual void start_drag() = 0;
  // Draws the alert's shapes above the page (none: stops); false for a
  // window that draws none (an opaque one).
  virtual bool set_alert(std::vector<AlertShape> shapes) = 0;

 protected:
  PageWindow() = default;
  PageWindow(const PageWindow&) = default;
  PageWindow& operator=(const PageWindow&) = default;
};

// The host as the page operations see it: its windows, its events and its
// commands.
class PageHost {
 public:
  virtual ~PageHost() = default;

  // The live window labelled `label`, or null.
  virtual PageWindow* page_window(std::string_view label) = 0;
  // Throws std::runtime_error with the text the page is answered with.
  virtual void open_page_window(const std::string& label, const std::string& uri,
                                const WindowOptions& options) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void emit_event(std::string_view name, const Json& payload) = 0;
  // The work area of every monitor: [{x, y, width, height}], physical pixels.
  virtual Json monitor_work_areas() const = 0;
  virtual const CommandRegistry& commands() const = 0;
  // Test builds grant every group to the known window kinds.
  virtual bool every_group() const = 0;

 protected:
  PageHost() = default;
  PageHost(const PageHost&) = default;
  PageHost& operator=(const PageHost&) = default;
};

// One call on its way to its operation; `args` is the object the page sent.
struct PageCallContext {
  PageHost& host;
  PageWindow& caller;
  std::string_view op;
  const Args& args;
};

struct PageOperation {
  std::string_view name;  // as the bridge sends it: "window_set_size"
  std::string_view api;   // what a page uses for it: "setSize"
  OperationGroup group;
  // Settles the call through `reply`, at once or later (a command). An
  // ArgError or CommandFailure it throws becomes the rejection.
  void (*run)(const PageCallContext& call, const Reply& reply);
  // The group that also grants it for some windows only (kWindowRaising:
  // a widget or the caller; kClosingItself: the caller), or kRefused.
  OperationGroup narrow_group = OperationGroup::kRefused;
};

// The operations, in the order the documentation lists their groups.
std::span<const PageOperation> page_operations();
const PageOperation* find_page_operation(std::string_view name);

// The host's commands, reached by the "invoke" operation.
enum class HostCommand {
  kNtpTime,
  kListWindows,
  kSetTray,
  kTrayShown,
  kWindowListSource,
  kAudioOutputLatency,
  kStartAtLoginEnable,
  kStartAtLoginDisable,
  kStartAtLoginIsEnabled,
  kStartAtLoginRefusal,
};

struct HostCommandEntry {
  HostCommand id;
  std::string_view name;
  OperationGroup group;
  CommandRegistry::Arguments arguments;
  std::size_t max_call_bytes;  // the whole call text, as the bridge writes it
};

std::span<const HostCommandEntry> host_commands();
const HostCommandEntry& host_command(HostCommand id);
const HostCommandEntry* find_host_command(std::string_view name);

// The operation that carries a command; a command no entry names (a test
// build's own) is in the group of other commands.
inline constexpr std::string_view kInvokeOperation = "invoke";

// Checks that the window may make the call, then runs it; every answer,
// refusals included, goes through `reply`.
void handle_page_call(PageHost& host, PageWindow& caller, std::string_view op, const Json& args,
                      const Reply& reply);

}  // namespace tkv
