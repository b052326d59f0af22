// SPDX-License-Identifier: MIT
#include "core/draw_args.h"

#include <cmath>
#include <cstdint>

namespace tkv::draw_args {

// Reads and checks the fields of a JSON object, turning the first bad one into an ArgError that
// names its path and operation. The readers look a field up through field_of, except flag, whose
// field may be absent, and report through refuse, which never returns, so the code after a check
// can rely on it.
bool described(const Json& value, Where w) {
  if (value.is_null()) return false;
  if (!value.is_object()) {
    throw ArgError("invalid args `" + std::string(w.arg) + "` for `" + std::string(w.op) +
                   "`: expected an object or null");
  }
  return true;
}

void refuse(Where w, std::string_view field, const std::string& why) {
  throw ArgError("invalid args `" + std::string(w.arg) + "." + std::string(field) + "` for `" +
                 std::string(w.op) + "`: " + why);
}

// The reference points into `object` and lives only as long as it does. A null field is found and
// returned; its type is for the caller to check.
const Json& field_of(const Json& object, Where w, std::string_view field) {
  const auto it = object.find(field);
  if (it == object.end()) refuse(w, field, "missing");
  return *it;
}

double number_of(const Json& v, Where w, std::string_view field) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    refuse(w, field, describe_json(v) + " is not a number");
  }
  return v.get<double>();
}

double within(const Json& object, Where w, std::string_view field, double lo, double hi) {
  const double v = number_of(field_of(object, w, field), w, field);
  // Both bounds are allowed values.
  if (v < lo || v > hi) {
    refuse(w, field,
           std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

int whole_within(const Json& object, Where w, std::string_view field, int lo, int hi) {
  const Json& v = field_of(object, w, field);
  // The test is on the JSON type, so 3.0 is refused although its value is whole.
  if (!v.is_number_integer() || v.get<std::int64_t>() < lo || v.get<std::int64_t>() > hi) {
    refuse(w, field,
           describe_json(v) + " is not a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi));
  }
  return static_cast<int>(v.get<std::int64_t>());
}

bool flag(const Json& object, Where w, std::string_view field, bool fallback) {
  const auto it = object.find(field);
  if (it == object.end()) return fallback;
  // A null is present, so it is refused here and does not become the fallback.
  if (!it->is_boolean()) refuse(w, field, describe_json(*it) + " is not a boolean");
  return it->get<bool>();
}

Box box_of(const Json& object, Where w, double max_side) {
  // Braces evaluate left to right, so the first bad field in this order is the one reported.
  // Position and size are bounded separately: with max_side 100 the right edge can reach 200.
  return {within(object, w, "x", -max_side, max_side), within(object, w, "y", -max_side, max_side),
          within(object, w, "width", 1, max_side), within(object, w, "height", 1, max_side)};
}

std::uint8_t channel(const Json& v, Where w, std::string_view field) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) {
    refuse(w, field, describe_json(v) + " is not a colour channel (a whole number 0..255)");
  }
  return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

}  // namespace tkv::draw_args
