// SPDX-License-Identifier: MIT
// Tickvane's start-up: assemble the commands, start the web view
// environment, create the manager window, run until quit or until the last
// window is gone.

#include <gtk/gtk.h>

#include <exception>
#include <iostream>
#include <string>

#include "host/app.h"
#include "host/app_info.h"
#include "host/autostart_commands.h"
#include "services/services.h"

namespace {

std::string data_path(const char* base, std::string_view folder) {
  return std::string(base) + "/" + std::string(folder);
}

int run(int argc, char** argv) {
  // Window positions and input shapes need X11; under Wayland this runs
  // through Xwayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("tickvane");
  g_set_application_name(std::string(tkv::app_info::kName).c_str());
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the X11 display");

  tkv::CommandRegistry commands;
  tkv::register_autostart_commands(commands);
  tkv::register_service_commands(commands);

  tkv::App app(tkv::embedded_pages(), std::move(commands));
  app.start_web(data_path(g_get_user_data_dir(), tkv::app_info::kDataFolder),
                data_path(g_get_user_cache_dir(), tkv::app_info::kDataFolder));
  app.create_window(
      std::string(tkv::app_info::kManagerLabel),
      std::string(tkv::app_info::kOriginPrefix) + std::string(tkv::app_info::kManagerPage),
      tkv::manager_window_options());
  return app.run();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "error while running " << tkv::app_info::kName << ": " << e.what() << "\n";
    return 1;
  }
}
