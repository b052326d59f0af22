// SPDX-License-Identifier: MIT
// One call from a page's bridge, as the host receives it:
// {"op": "<operation>", "args": {...}} in JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/commands.h"

namespace tkv {

// Empties `value`'s arrays before it is destroyed. nlohmann::json destroys
// an array through a temporary stack of moved elements, about 0.5 ms for the
// 4096 numbers of a tray image every second; emptying the array's vector
// first destroys plain values in place, in about 10 us.
void release_json(Json& value, int depth = 0);

struct PageCall {
  std::string op;
  Json args;  // as sent, {} when the call gave none; the host refuses all but an object

  PageCall(std::string o, Json a) : op(std::move(o)), args(std::move(a)) {}
  PageCall(PageCall&&) = default;
  PageCall& operator=(PageCall&&) = default;
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;
  ~PageCall() {
    // Never throws out of here: a value it cannot empty is left to the library.
    try {
      release_json(args);
    } catch (...) {
    }
  }
};

// The largest call text the host reads. The largest real call is a
// 256 x 256 tray image: 262144 numbers of up to three digits and a comma
// each, about 1 MiB; anything longer is refused before it is parsed.
inline constexpr std::size_t kMaxPageCallBytes = (1u << 20) + (64u << 10);

// Every other call (events, window operations, other commands) is refused
// above this: the largest of them carries one timer's record, a few hundred
// bytes, and an event is copied to every window.
inline constexpr std::size_t kMaxOrdinaryPageCallBytes = 64u << 10;

// The most bytes a call of operation `op` may take; `command` is the
// command an "invoke" names.
std::size_t page_call_limit(std::string_view op, std::string_view command);

// The rejection text of a call longer than its limit. The call is named,
// and its limit chosen, from the opening of the text as the bridge writes
// it ({"op":"...","args":{"command":"..."); a text that does not open so
// is "(unnamed)" and gets the ordinary limit. Nothing for a call within
// its limit.
std::optional<std::string> oversized_page_call(std::string_view text);

// Arrays and objects nest at most this deep in a call: copying, printing
// and freeing a JSON value recurse once per level.
inline constexpr int kMaxPageCallDepth = 64;

// Nothing when the text is not such a message, or nests deeper than
// kMaxPageCallDepth.
std::optional<PageCall> parse_page_call(std::string_view text);

// Why `text` is not a page call, naming the operation, the command and the
// argument where the text gets that far (a string with a lone UTF-16
// surrogate is the usual case: JSON text may carry one, the host may not).
std::string page_call_error(std::string_view text);

// The script that hands `message` (an event, a move) to a page's bridge.
// Built once per message, however many windows it goes to.
std::string delivery_script(const Json& message);

// The arguments an "invoke" call hands to its command: args.args, or {}.
const Json& invoke_arguments(const Args& args);

}  // namespace tkv
