// SPDX-License-Identifier: MIT
// One call from a page's bridge, as the host receives it:
// {"op": "<operation>", "args": {...}} in JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/commands.h"

namespace tkv {

// Empties `value`'s arrays before it is destroyed. nlohmann::json destroys
// an array through a temporary stack of moved elements, about 0.5 ms for the
// 4096 numbers of a tray image every second; emptying the array's vector
// first destroys plain values in place, in about 10 us.
void release_json(Json& value, int depth = 0);

struct PageCall {
  std::string op;
  Json args;  // an object; {} when the call gave none

  PageCall(std::string o, Json a) : op(std::move(o)), args(std::move(a)) {}
  PageCall(PageCall&&) = default;
  PageCall& operator=(PageCall&&) = default;
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;
  ~PageCall() { release_json(args); }
};

// Nothing when the text is not such a message.
std::optional<PageCall> parse_page_call(std::string_view text);

// The arguments an "invoke" call hands to its command: args.args, or {}.
const Json& invoke_arguments(const Args& args);

}  // namespace tkv
