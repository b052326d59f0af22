// SPDX-License-Identifier: MIT
#include "host/page_call.h"

namespace tkv {

void release_json(Json& value, int depth) {
  // Deeper nesting is left to the library; no page sends it.
  if (depth > 32) return;
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    for (auto& item : items) {
      if (item.is_structured()) release_json(item, depth + 1);
    }
    items.clear();
  } else if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (item.is_structured()) release_json(item, depth + 1);
    }
  }
}

std::optional<PageCall> parse_page_call(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto op = message.find("op");
  if (op == message.end() || !op->is_string()) return std::nullopt;
  PageCall call(op->get<std::string>(), Json::object());
  // Moved, not copied: a live tray image carries 4096 numbers every second.
  if (const auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

const Json& invoke_arguments(const Args& args) {
  static const Json kNone = Json::object();
  return args.has("args") ? args.any("args") : kNone;
}

}  // namespace tkv
