// SPDX-License-Identifier: MIT
#include "core/js_literal.h"

#include <nlohmann/json.hpp>

namespace tkv {

std::string js_string_literal(std::string_view text) {
  // JSON with every non-ASCII character escaped is a valid JavaScript string
  // literal.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace tkv
