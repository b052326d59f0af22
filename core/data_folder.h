// SPDX-License-Identifier: MIT
// The folder the program keeps the user's data in: the pages' local storage
// (timers, positions, settings) and the web engine's own state. Every
// platform has one place for it; the app hands it to the web host as
// WebHostConfig::data_dir (core/web_host.h).
//
// Linux: $XDG_DATA_HOME/tickvane, made and checked by the start-up
// (host/startup_gtk.cc over platform/folder_trust.h), beside a cache folder
// of its own. Windows: the user's local application data, Tickvane
// (win32/data_folder_win32.cc); the web engine keeps its cache inside it.
#pragma once

#include <string>

namespace tkv {

// The data folder's path (UTF-8), made when missing. Refused, with
// std::runtime_error and the reason, when it cannot be made or is not a
// folder of its own (a file, or a link that leads elsewhere): without it
// the pages' storage would not outlive the program.
std::string prepare_data_folder();

}  // namespace tkv
