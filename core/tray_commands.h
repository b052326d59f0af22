// SPDX-License-Identifier: MIT
// The tray's commands: the manager page's live image and tooltip for the
// tray item, and whether a panel shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/commands.h"
#include "core/tray.h"

namespace tkv {

// Largest image the image command builds, in bytes of RGBA; a larger one leaves the
// icon as it was (the bus would refuse the property value anyway).
inline constexpr std::size_t kMaxTrayImageBytes = 16u << 20;

// Turns RGBA bytes (not premultiplied, rows from the top) into the tray's
// ARGB32 pixmap. Nothing when the length is not width x height x 4, when a
// side is zero or above what the tray can carry, or when the image is
// larger than kMaxTrayImageBytes.
std::optional<TrayPixmap> tray_pixmap_from_rgba(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba);

// Registers HostCommand::kSetTray {rgba, width, height, tooltip} and
// HostCommand::kTrayShown, both -> true or false, whether a panel shows the
// item (null until the platform has said). `find_tray` answers the live tray
// item or nullptr when there is none; then the image command changes nothing
// and resolves with null.
void register_tray_commands(CommandRegistry& registry, std::function<Tray*()> find_tray);

}  // namespace tkv
