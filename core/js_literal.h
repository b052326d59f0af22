// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tkv {

// A JavaScript string literal for `text`: quotes, backslashes, control and
// non-ASCII characters escaped (U+2028 and U+2029 included), invalid UTF-8
// replaced. The one way the host splices text into evaluated script.
std::string js_string_literal(std::string_view text);

}  // namespace tkv
