// SPDX-License-Identifier: MIT
#include "core/commands.h"

#include <cmath>
#include <limits>

#include "core/page_operations.h"

namespace tkv {

// Keeps a table of commands by name and hands their handlers the page's JSON as typed values.
// dispatch looks up the name, wraps the arguments in Args and runs the handler; the handler's
// getters check presence, type and range, and throw an ArgError that dispatch turns into a
// rejection. Synchronous handlers are wrapped as asynchronous ones, so there is one way to call
// them all.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Strings, arrays and objects are named by kind only, which keeps their contents, possibly
    // long, out of the error text.
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    default:
      return "an unsupported value";
  }
}

// Returns a reference into the arguments, not a copy. A key that holds null is found here, and the
// typed getters then refuse it as the wrong type.
const Json& Args::get(std::string_view name) const {
  if (!args_.is_object()) fail(name, "arguments are not an object");
  const auto it = args_.find(name);
  if (it == args_.end()) fail(name, "missing required key " + std::string(name));
  return *it;
}

// Null counts as absent, unlike in get, so a handler can ask here before it reads an optional
// argument.
bool Args::has(std::string_view name) const {
  if (!args_.is_object()) return false;
  const auto it = args_.find(name);
  return it != args_.end() && !it->is_null();
}

// Always throws. The getters depend on that: after a failed check they go straight on to use the
// value.
void Args::fail(std::string_view name, const std::string& why) const {
  throw ArgError("invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
                 "`: " + why);
}

std::string Args::text(std::string_view name) const {
  const auto& v = get(name);
  if (!v.is_string()) fail(name, "invalid type: " + describe_json(v) + ", expected a string");
  return v.get<std::string>();
}

bool Args::boolean(std::string_view name) const {
  const auto& v = get(name);
  if (!v.is_boolean()) fail(name, "invalid type: " + describe_json(v) + ", expected a boolean");
  return v.get<bool>();
}

double Args::number(std::string_view name) const {
  const auto& v = get(name);
  // Integers pass too and are converted to double; only non-numbers, infinities and NaN are
  // refused.
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    fail(name, "invalid type: " + describe_json(v) + ", expected a number");
  }
  return v.get<double>();
}

namespace {

// A JSON integer within [lo, hi]; a float with a fractional part or out of
// range is refused, as is 1.0 written with a decimal point.
template <typename T>
bool fits_integer(const Json& v, T& out) {
  // Must come before the signed test, because is_number_integer is true for unsigned values as
  // well, and one above the signed 64-bit range would turn negative there.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    // The upper bound is compared unsigned, so it is tried for positive values only: -5 cast to
    // unsigned would be huge and fail for a 32-bit integer that can hold it. For unsigned targets
    // the minimum is 0, which already refuses -1.
    if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (s > 0 && static_cast<std::uint64_t>(s) >
                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return false;
    }
    out = static_cast<T>(s);
    return true;
  }
  return false;
}

}  // namespace

std::int32_t Args::i32(std::string_view name) const {
  const auto& v = get(name);
  std::int32_t out = 0;
  if (!fits_integer(v, out)) {
    fail(name, "invalid value: " + describe_json(v) + ", expected a 32-bit integer");
  }
  return out;
}

std::uint32_t Args::u32(std::string_view name) const {
  const auto& v = get(name);
  std::uint32_t out = 0;
  if (!fits_integer(v, out)) {
    fail(name, "invalid value: " + describe_json(v) + ", expected an unsigned 32-bit integer");
  }
  return out;
}

std::vector<std::uint8_t> Args::bytes(std::string_view name) const {
  const auto& v = get(name);
  if (!v.is_array()) fail(name, "invalid type: " + describe_json(v) + ", expected an array");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint8_t b = 0;
    // One bad element refuses the whole array: [1, 256] fails with index 1, counted from zero. An
    // empty array gives an empty vector.
    if (!fits_integer(v[i], b)) {
      fail(name, "invalid value at index " + std::to_string(i) + ": " + describe_json(v[i]) +
                     ", expected an integer from 0 to 255");
    }
    out.push_back(b);
  }
  return out;
}

const Json& Args::object(std::string_view name) const {
  const auto& v = get(name);
  if (!v.is_object()) fail(name, "invalid type: " + describe_json(v) + ", expected an object");
  return v;
}

// Takes a value of any type, null included, but a missing key still throws.
const Json& Args::any(std::string_view name) const {
  return get(name);
}

void CommandRegistry::add_async(std::string name, Handler handler, Arguments arguments) {
  // Registering a name again replaces the earlier handler and its argument kind.
  handlers_.insert_or_assign(std::move(name), Entry{std::move(handler), arguments});
}

void CommandRegistry::add(std::string name, SyncHandler handler, Arguments arguments) {
  add_async(
      std::move(name),
      [h = std::move(handler)](const Args& args, const Reply& reply) { reply(h(args)); },
      arguments);
}

// Name and argument kind come from the host command table, so the registration cannot drift from
// what the capability check looks up.
void CommandRegistry::add_async(HostCommand command, Handler handler) {
  const auto& entry = host_command(command);
  add_async(std::string(entry.name), std::move(handler), entry.arguments);
}

void CommandRegistry::add(HostCommand command, SyncHandler handler) {
  const auto& entry = host_command(command);
  add(std::string(entry.name), std::move(handler), entry.arguments);
}

bool CommandRegistry::contains(std::string_view name) const {
  return handlers_.contains(name);
}

void CommandRegistry::dispatch(std::string_view name, const Json& args, const Reply& reply) const {
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    reply(CommandError{"command " + std::string(name) + " not found"});
    return;
  }
  static const Json nothing = Json::object();
  // A command without arguments gets an empty object whatever the page sent, so null or an array
  // does not reject the call.
  const bool ignored = it->second.arguments == Arguments::kNone;
  if (!ignored && !args.is_object()) {
    reply(CommandError{"invalid args for command `" + std::string(name) +
                       "`: expected an object of named arguments, got " + describe_json(args)});
    return;
  }
  // The handler may settle later; it must not see the exception path after
  // it has replied, so argument errors are thrown before any work starts.
  try {
    // Handlers signal a refusal with one of the two types caught below; an exception of an
    // unrelated type passes on to the caller of dispatch.
    it->second.handler(Args(name, ignored ? nothing : args), reply);
  } catch (const ArgError& e) {
    reply(CommandError{e.what()});
  } catch (const CommandFailure& e) {
    reply(CommandError{e.what()});
  }
}

}  // namespace tkv
