// SPDX-License-Identifier: MIT
// Reading the fields of a drawing the page asks the host for (the border
// pulse, the count's blink): each refusal names the argument and the field,
// as `pulse.width` or `blink.ground.stops`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/commands.h"

namespace tkv::draw_args {

// What a field is read as: the operation and the dotted path of the field's
// parent object (`pulse`, `blink.ground`).
struct Where {
  std::string_view op;
  std::string_view arg;
};

// Whether the argument `w.arg` describes a drawing (an object) rather than
// none (null); throws for anything else.
bool described(const Json& value, Where w);
[[noreturn]] void refuse(Where w, std::string_view field, const std::string& why);
const Json& field_of(const Json& object, Where w, std::string_view field);
double number_of(const Json& v, Where w, std::string_view field);
// A finite number from lo to hi.
double within(const Json& object, Where w, std::string_view field, double lo, double hi);
// A whole number from lo to hi.
int whole_within(const Json& object, Where w, std::string_view field, int lo, int hi);
// A boolean, or `fallback` when the field is absent.
bool flag(const Json& object, Where w, std::string_view field, bool fallback);
// A rectangle: `x` and `y` within +-max_side, `width` and `height` from 1
// to max_side.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
Box box_of(const Json& object, Where w, double max_side);
// An integer colour channel, 0..255.
std::uint8_t channel(const Json& v, Where w, std::string_view field);

}  // namespace tkv::draw_args
