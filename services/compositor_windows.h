// SPDX-License-Identifier: MIT
// The window list as a Wayland compositor reports it (the KWin script, the
// GNOME Shell extension): a JSON array, one object per window, checked
// field by field here and filtered as the X11 list is. Portable: no bus,
// no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_table.h"
#include "services/window_list.h"

namespace tkv {

// Reports larger than this, or with more windows, are refused whole.
inline constexpr std::size_t kMaxCompositorReportBytes = 4u << 20;
inline constexpr std::size_t kMaxCompositorWindows = 4096;
// Titles are cut to this many bytes (at a character boundary).
inline constexpr std::size_t kMaxCompositorTitleBytes = 4096;

// One report: [{title, x, y, w, h, pid, normal, minimized, skipTaskbar,
// onCurrentDesktop, stacking}, ...]. Keeps the windows of other processes
// than `own_pid` that are normal (or dialogs), not minimised, not tool
// windows, on the current desktop, titled and of a positive size, front-most
// (highest stacking) first. An entry with a field missing or of the wrong
// type or range is left out. Nothing when the report as a whole is not
// such an array (the last good report then stands).
std::optional<std::vector<WindowRecord>> compositor_window_records(std::string_view json,
                                                                   std::int64_t own_pid);

// A report the compositor filtered itself (the GNOME Shell extension):
// [{title, x, y, w, h}, ...], front-most first, no process ids. Keeps the
// entries that are titled and of a positive size, in their order; an entry
// with a field missing or of the wrong type or range is left out. Nothing
// when the report as a whole is not such an array.
std::optional<std::vector<WindowRecord>> filtered_window_records(std::string_view json);

// `script` with its line marked "TKV-REPORT-TO" replaced by one naming where
// the reports go: the bus name, object path and interface of Update(s).
std::string script_reporting_to(std::string_view script, std::string_view service,
                                std::string_view path, std::string_view iface);

}  // namespace tkv
