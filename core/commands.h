// SPDX-License-Identifier: MIT
// Host commands: pages call a command by name with one JSON object of named
// arguments and get a JSON result or a rejection text. Arguments are checked
// here, before a command runs; a command never sees a value of the wrong type.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tkv {

using Json = nlohmann::json;

enum class HostCommand;  // page_operations.h

// A rejected call: the text the page's promise is rejected with.
struct CommandError {
  std::string text;
};

using CommandResult = std::variant<Json, CommandError>;

// Settles one page call. Must be called exactly once, on the UI thread.
using Reply = std::function<void(CommandResult)>;

// Thrown by Args when an argument is missing or of the wrong type; the
// dispatcher turns it into a rejection before the command has done anything.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed, validated access to one call's named arguments.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::string text(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::int32_t i32(std::string_view name) const;
  std::uint32_t u32(std::string_view name) const;
  double number(std::string_view name) const;                    // any finite JSON number
  std::vector<std::uint8_t> bytes(std::string_view name) const;  // array of 0..255
  const Json& object(std::string_view name) const;               // a JSON object
  const Json& any(std::string_view name) const;                  // present, any type

  bool has(std::string_view name) const;                 // present and not null
  std::string_view command() const { return command_; }  // as rejection texts name it

 private:
  const Json& get(std::string_view name) const;
  [[noreturn]] void fail(std::string_view name, const std::string& why) const;

  std::string_view command_;
  const Json& args_;
};

// What a value is, in the words of the rejection texts ("a string", "-3").
std::string describe_json(const Json& value);

class CommandRegistry {
 public:
  using Handler = std::function<void(const Args& args, Reply reply)>;
  using SyncHandler = std::function<Json(const Args& args)>;

  // Whether a command reads named arguments, or takes none and ignores
  // whatever a page passes (a number, an array, null).
  enum class Arguments { kNamed, kNone };

  // A command that settles its call itself, possibly later (worker threads).
  void add_async(std::string name, Handler handler, Arguments arguments = Arguments::kNamed);
  // A command that answers at once; an ArgError or CommandFailure it throws
  // becomes the rejection.
  void add(std::string name, SyncHandler handler, Arguments arguments = Arguments::kNamed);
  // One of the host's own commands: its name, and whether it reads
  // arguments, are those of its entry in page_operations.h.
  void add_async(HostCommand command, Handler handler);
  void add(HostCommand command, SyncHandler handler);

  bool contains(std::string_view name) const;

  // Runs `name` with `args` (a JSON object). Unknown names, arguments that
  // are not an object, and argument errors reject without running anything.
  void dispatch(std::string_view name, const Json& args, const Reply& reply) const;

 private:
  struct Entry {
    Handler handler;
    Arguments arguments;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

// Thrown by a synchronous command to reject with a text of its own.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tkv
