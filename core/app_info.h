// SPDX-License-Identifier: MIT
// The application definition and the manager window's definition, fixed at
// build time.
#pragma once

#include <string_view>

#include "core/version.h"  // kVersion, generated from the CMake project version

namespace tkv::app_info {

inline constexpr std::string_view kName = "Tickvane";
// The installed executable's name.
inline constexpr std::string_view kExecutable = "tickvane";
inline constexpr std::string_view kIdentifier = "com.tickvane.desktop";
inline constexpr std::string_view kDescription =
    "An always-on-top countdown to the next candle close, for intraday traders.";

// Every page is served from this one origin, so all windows share one local
// storage and see each other's storage events.
inline constexpr std::string_view kScheme = "tkv";
inline constexpr std::string_view kOrigin = "tkv://app";
inline constexpr std::string_view kOriginPrefix = "tkv://app/";

// Folder name under $XDG_DATA_HOME, $XDG_CACHE_HOME and the autostart file.
inline constexpr std::string_view kDataFolder = "tickvane";

inline constexpr std::string_view kManagerLabel = "main";
inline constexpr std::string_view kManagerPage = "index.html";

}  // namespace tkv::app_info
