// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "core/backend.h"
#include "core/command_line.h"
#include "core/display_error.h"
#include "core/tray.h"
#include "core/tray_commands.h"
#include "host/app.h"
#include "host/icon.h"
#include "host/startup.h"
#include "host/startup_trace.h"
#include "host/web_gtk.h"
#include "host/x11.h"
#include "platform/folder_trust.h"
#include "services/autostart_commands.h"
#include "services/services.h"

namespace tkv {
namespace {

std::string data_path(const char* base) {
  return std::string(base) + "/" + std::string(app_info::kDataFolder);
}

struct Folders {
  std::string data;
  std::string cache;
};

// The program's folders hold the user's timers, positions and the web
// engine's state: they are the user's alone (platform/folder_trust.h).
// The web view keeps local storage under the data folder. Without it the
// storage lives in memory and is gone at exit, so a data folder that cannot
// be used ends the start instead. The cache folder only speeds the engine
// up: one that cannot be used is said and never handed to the engine, which
// would otherwise make and fill the same folder by itself; its cache then
// goes in the data folder, already found private.
Folders prepare_folders(const std::string& data_dir, const std::string& cache_dir) {
  auto data = prepare_private_folder(data_dir);
  if (!data.refusal.empty()) throw std::runtime_error(data.refusal);
  auto cache = prepare_private_folder(cache_dir);
  if (cache.refusal.empty()) return {.data = data.path, .cache = cache.path};
  std::cerr << app_info::kName << ": " << cache.refusal
            << "; the web engine keeps its cache in the data folder" << std::endl;
  return {.data = data.path, .cache = data.path + "/cache"};
}

TrayPixmap default_tray_pixmap() {
  const auto icon = default_icon();
  auto pixmap = tray_pixmap_from_rgba(static_cast<std::uint32_t>(icon.width),
                                      static_cast<std::uint32_t>(icon.height), icon.rgba);
  if (!pixmap) throw std::runtime_error("the default icon is damaged");
  return std::move(*pixmap);
}

// The tray menu's item for what a later start asked.
std::string_view menu_item_for(LaunchAction action) {
  switch (action) {
    case LaunchAction::new_timer:
      return "new";
    case LaunchAction::timers:
      return "list";
    case LaunchAction::quit:
      return "quit";
    case LaunchAction::activate:
    case LaunchAction::show_all:
      break;
  }
  return "showall";
}

// A later start's request, done as the tray menu does it. The launcher's
// startup id carries the time of the user's click: windows raised for it
// use that time, and the launcher's busy cursor ends.
void run_launch_request(const LaunchRequest& request, const TrayActions& actions) {
  x11::answer_launch(request.startup_id,
                     [&] { run_tray_menu_action(menu_item_for(request.action), actions); });
}

// The launcher's startup notification id; GTK takes it out of the
// environment when it starts.
std::string startup_id_of_launcher() {
  const char* id = g_getenv("DESKTOP_STARTUP_ID");
  return id != nullptr ? id : "";
}

int start(int argc, char** argv, const StartupOptions& options) {
  startup_mark("host");
  const LaunchRequest request{parse_command_line(argc, argv).launch, startup_id_of_launcher()};
  // Before any display or data folder: a later start only hands over.
  auto claim = claim_instance(std::string(app_info::kIdentifier), request);
  if (claim.outcome == InstanceClaim::Outcome::handed_over) return 0;
  startup_mark("instance");
  start_at_login::repoint();
  // Window positions and input shapes need X11; under Wayland this runs
  // through Xwayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("tickvane");
  g_set_application_name(std::string(app_info::kName).c_str());
  if (!gtk_init_check(&argc, &argv)) {
    const auto env = [](const char* name) -> std::string_view {
      const char* value = g_getenv(name);
      return value != nullptr ? value : "";
    };
    throw std::runtime_error(display_failure_text({.display = env("DISPLAY"),
                                                   .wayland_display = env("WAYLAND_DISPLAY"),
                                                   .session_type = env("XDG_SESSION_TYPE")}));
  }
  startup_mark("gtk");

  // The tray is built after the manager window but its commands are
  // registered now; until the item exists they change nothing.
  std::unique_ptr<Tray> tray;
  CommandRegistry commands;
  register_autostart_commands(commands, run_in_background);
  register_service_commands(commands, gdk_display_get_name(gdk_display_get_default()),
                            x11::own_windows);
  register_tray_commands(commands, [&tray] { return tray.get(); });
  // A first start that asked for a new timer or the list: the manager page
  // answers those, so the request waits until the page says it listens
  // (launch_events), then runs as a later start's would.
  std::optional<LaunchRequest> waiting;
  if (request.action == LaunchAction::new_timer || request.action == LaunchAction::timers) {
    waiting = LaunchRequest{.action = request.action, .startup_id = {}};  // GTK took the id
  }
  const TrayActions* menu = nullptr;
  commands.add(
      "launch_events",
      [&waiting, &menu](const Args&) -> Json {
        if (!waiting || menu == nullptr) return nullptr;
        const LaunchRequest once = *waiting;
        waiting.reset();
        run_launch_request(once, *menu);
        return nullptr;
      },
      CommandRegistry::Arguments::kNone);
  if (options.extra_commands) options.extra_commands(commands);

  App app(embedded_pages(), std::move(commands), options.test_allowances);
  const std::string data_dir = data_path(g_get_user_data_dir());
  const std::string cache_dir = data_path(g_get_user_cache_dir());
  const auto folders = prepare_folders(data_dir, cache_dir);
  startup_mark("folders");
  app.start_web(folders.data, folders.cache);
  startup_mark("web-context");
  app.create_window(std::string(app_info::kManagerLabel),
                    std::string(app_info::kOriginPrefix) + std::string(app_info::kManagerPage),
                    manager_window_options());
  startup_mark("manager-window");
  const TrayActions actions{
      .emit = [&app](std::string_view event) { app.emit_event(event, nullptr); },
      .show_all = [&app] { app.show_all(); },
      .quit =
          [&app, &claim] {
            // From now on a later start waits for this one to end.
            if (claim.name) claim.name->ending();
            app.quit(0);
          },
  };
  menu = &actions;
  tray = make_tray(default_tray_pixmap(), actions);
  startup_mark("tray");
  if (claim.name) {
    claim.name->serve(
        [&actions](const LaunchRequest& later) { run_launch_request(later, actions); });
  }
  // After a sleep the pages drop what the sleep made stale and measure the
  // clock again.
  const auto wake_watch = watch_wake([&app] { app.emit_event("tkv-wake", nullptr); });
  // Monitors or work areas changed: the widgets see whether they are still
  // on a monitor.
  const auto screen_watch = watch_screens([&app] { app.emit_event("tkv-screen", nullptr); });
  const int status = app.run();
  // A start from now on waits for the end of this one (the name goes with
  // `claim`, after the web engine has written the data folder) and then runs
  // a program of its own.
  if (claim.name) claim.name->ending();
  menu = nullptr;
  tray.reset();  // removes the item before the windows go
  return status;
}

}  // namespace

int run_host(int argc, char** argv, const StartupOptions& options) {
  choose_web_allocator();
  try {
    return start(argc, argv, options);
  } catch (const std::exception& e) {
    std::cerr << "error while running " << app_info::kName << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tkv
