// SPDX-License-Identifier: MIT
#include "core/tray_commands.h"

#include <limits>
#include <string>
#include <utility>

#include "core/page_operations.h"

namespace tkv {

std::optional<TrayPixmap> tray_pixmap_from_rgba(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba) {
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  // 64-bit so that width x height x 4 cannot wrap around to the buffer's length.
  const std::uint64_t expected = std::uint64_t{width} * std::uint64_t{height} * 4u;
  if (expected != rgba.size() || expected > kMaxTrayImageBytes) return std::nullopt;

  TrayPixmap out;
  out.width = static_cast<std::int32_t>(width);
  out.height = static_cast<std::int32_t>(height);
  out.argb.resize(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out.argb[i] = rgba[i + 3];
    out.argb[i + 1] = rgba[i];
    out.argb[i + 2] = rgba[i + 1];
    out.argb[i + 3] = rgba[i + 2];
  }
  return out;
}

void register_tray_commands(CommandRegistry& registry, std::function<Tray*()> find_tray) {
  registry.add(HostCommand::kTrayShown, [find_tray](const Args&) -> Json {
    const Tray* tray = find_tray ? find_tray() : nullptr;
    const auto shown = tray ? tray->shown() : std::nullopt;
    return shown ? Json(*shown) : Json();
  });
  registry.add(HostCommand::kSetTray, [find = std::move(find_tray)](const Args& args) -> Json {
    // Every argument is checked before anything changes.
    const auto rgba = args.bytes("rgba");
    const auto width = args.u32("width");
    const auto height = args.u32("height");
    const auto tooltip = args.text("tooltip");

    Tray* tray = find ? find() : nullptr;
    if (!tray) return nullptr;
    // A buffer of the wrong size keeps the old image; the tooltip changes anyway.
    if (auto pixmap = tray_pixmap_from_rgba(width, height, rgba))
      tray->set_icon(std::move(*pixmap));
    tray->set_tooltip(tooltip);
    // Whether anyone sees it: a page need not repaint for no panel.
    const auto shown = tray->shown();
    return shown ? Json(*shown) : Json();
  });
}

void run_tray_menu_action(std::string_view id, const TrayActions& actions) {
  if (id == "new") {
    if (actions.emit) actions.emit(kEventNewTimer);
  } else if (id == "list") {
    if (actions.emit) actions.emit(kEventOpenList);
  } else if (id == "showall") {
    if (actions.show_all) actions.show_all();
  } else if (id == "quit") {
    if (actions.quit) actions.quit();
  }
}

}  // namespace tkv
