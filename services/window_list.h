// SPDX-License-Identifier: MIT
// The `list_windows` command over the back end's lister (core/window_lister.h),
// and the text helpers the listers share. The enumeration itself is per
// platform (window_list_x11.cc, window_list_kwin.cc, window_list_gnome.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.h"
#include "core/commands.h"
#include "core/window_lister.h"

namespace tkv {

// `text` with every byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// The most bytes of a window's title that are read; a longer title is cut.
inline constexpr std::size_t kMaxTitleBytes = 4096;

// `text`, cut off somewhere, without the start of a UTF-8 sequence that the
// cut left incomplete at its end (at most three bytes go).
std::string_view without_cut_utf8_tail(std::string_view text);
// ISO 8859-1 to UTF-8.
std::string latin1_to_utf8(std::string_view text);

Json window_records_json(const std::vector<WindowRecord>& records);

// Registers `list_windows`: arguments are ignored, the answer is always an
// array of {title, x, y, w, h}.
void add_window_list_command(CommandRegistry& registry, std::shared_ptr<WindowLister> lister);

}  // namespace tkv
