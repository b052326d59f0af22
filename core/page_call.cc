// SPDX-License-Identifier: MIT
#include "core/page_call.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/js_literal.h"
#include "core/page_operations.h"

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

namespace {

// The word `text` starts with, up to `quote`, when it is made of `alphabet`.
std::optional<std::string_view> leading_word(std::string_view text, std::string_view alphabet) {
  const auto end = text.substr(0, 129).find('"');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const auto word = text.substr(0, end);
  if (word.find_first_not_of(alphabet) != std::string_view::npos) return std::nullopt;
  return word;
}

}  // namespace

std::size_t page_call_limit(std::string_view op, std::string_view command) {
  const auto* entry = op == kInvokeOperation ? find_host_command(command) : nullptr;
  return entry ? entry->max_call_bytes : kMaxOrdinaryPageCallBytes;
}

std::optional<std::string> oversized_page_call(std::string_view text) {
  if (text.size() <= kMaxOrdinaryPageCallBytes) return std::nullopt;
  // Only the opening is looked at, as the bridge writes it:
  // {"op":"<op>","args":{"command":"<command>",...
  constexpr std::string_view kOp = R"({"op":")";
  constexpr std::string_view kCommand = R"(","args":{"command":")";
  std::string_view op;
  std::string_view command;
  if (text.starts_with(kOp)) {
    const auto rest = text.substr(kOp.size());
    if (const auto word = leading_word(rest, "abcdefghijklmnopqrstuvwxyz_")) {
      op = *word;
      const auto after = rest.substr(op.size());
      if (op == kInvokeOperation && after.starts_with(kCommand)) {
        command =
            leading_word(after.substr(kCommand.size()), "abcdefghijklmnopqrstuvwxyz0123456789_-:|")
                .value_or(std::string_view());
      }
    }
  }
  const auto limit = page_call_limit(op, command);
  if (text.size() <= limit) return std::nullopt;
  const std::string name(!command.empty() ? command : !op.empty() ? op : "(unnamed)");
  return "call to `" + name + "` is larger than the limit of " + std::to_string(limit) + " bytes";
}

namespace {

// How deep arrays and objects nest in JSON text, strings skipped; stops
// counting past `limit`.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view text) {
  if (nesting_depth(text, kMaxPageCallDepth) > kMaxPageCallDepth) return std::nullopt;
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto op = message.find("op");
  if (op == message.end() || !op->is_string()) return std::nullopt;
  PageCall call(op->get<std::string>(), Json::object());
  // Moved, not copied: a live tray image carries 4096 numbers every second.
  if (const auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

namespace {

// Follows a page call text as it is parsed, keeping the path of keys and
// indices to the current value, the operation and the command, so that a
// parse error can say where it happened.
class CallPathTracker final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool /*unused*/) override { return value(); }
  bool number_integer(number_integer_t /*unused*/) override { return value(); }
  bool number_unsigned(number_unsigned_t /*unused*/) override { return value(); }
  bool number_float(number_float_t /*unused*/, const string_t& /*unused*/) override {
    return value();
  }
  bool binary(binary_t& /*unused*/) override { return value(); }
  bool string(string_t& text) override {
    if (at({"op"})) op_ = text;
    if (at({"args", "command"})) command_ = text;
    return value();
  }
  bool start_object(std::size_t /*unused*/) override {
    path_.push_back({});
    return true;
  }
  bool key(string_t& name) override {
    path_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*unused*/) override {
    path_.push_back({.array = true, .key = {}, .index = 0});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                   const nlohmann::detail::exception& e) override {
    surrogate_ = std::string_view(e.what()).find("surrogate") != std::string_view::npos;
    return false;
  }

  // The message for the page.
  std::string describe() const {
    if (!surrogate_) return "malformed page call";
    const std::string why = "a string with a lone UTF-16 surrogate";
    if (!plain(op_)) return "malformed page call: " + why;
    // The argument: the path below args, or below args.args for a command.
    std::size_t from = 1;
    std::string target = "`" + op_ + "`";
    if (op_ == kInvokeOperation && plain(command_)) {
      target = "command `" + command_ + "`";
      from = 2;
    }
    const bool in_args =
        path_.size() > from && path_[0].key == "args" && (from == 1 || path_[1].key == "args");
    std::string name;
    for (std::size_t i = from; in_args && i < path_.size(); ++i) {
      name += path_[i].array ? "[" + std::to_string(path_[i].index) + "]"
                             : (name.empty() ? "" : ".") + path_[i].key;
    }
    if (!in_args || !plain(name)) return "malformed page call " + target + ": " + why;
    return "invalid args `" + name + "` for " + target + ": " + why;
  }

 private:
  struct Step {
    bool array = false;
    std::string key;        // in an object: the current key
    std::size_t index = 0;  // in an array: the current element
  };

  bool at(std::initializer_list<std::string_view> keys) const {
    if (path_.size() != keys.size()) return false;
    std::size_t i = 0;
    for (const auto k : keys) {
      if (path_[i].array || path_[i].key != k) return false;
      ++i;
    }
    return true;
  }
  // An element of an array is complete: the next one starts.
  bool value() {
    if (!path_.empty() && path_.back().array) ++path_.back().index;
    return true;
  }
  bool close() {
    path_.pop_back();
    return value();
  }
  // Names echoed back are plain words; anything else stays unnamed.
  static bool plain(const std::string& s) {
    return !s.empty() && s.size() <= 128 &&
           s.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:|.[]") ==
               std::string::npos;
  }

  std::vector<Step> path_;
  std::string op_;
  std::string command_;
  bool surrogate_ = false;
};

}  // namespace

std::string page_call_error(std::string_view text) {
  if (nesting_depth(text, kMaxPageCallDepth) > kMaxPageCallDepth) {
    return "malformed page call: arrays and objects nested deeper than " +
           std::to_string(kMaxPageCallDepth) + " levels";
  }
  CallPathTracker tracker;
  Json::sax_parse(text, &tracker);
  return tracker.describe();
}

const Json& invoke_arguments(const Args& args) {
  static const Json none = Json::object();
  return args.has("args") ? args.any("args") : none;
}

std::string delivery_script(const Json& message) {
  return "window.__tkvDeliver && window.__tkvDeliver(" +
         js_string_literal(message.dump(-1, ' ', true, Json::error_handler_t::replace)) + ")";
}

}  // namespace tkv
