// SPDX-License-Identifier: MIT
#include "core/window_options.h"

#include <algorithm>

#include "core/app_info.h"

namespace tkv {

// Builds the option sets that windows are made from, and checks the labels and addresses pages
// give. parse_window_options starts from the struct's defaults and overrides just the options
// present, through an OptionReader that hands each value to a small setter; the manager window's
// set is fixed in code. Bad options throw ArgError, while the label and address checks keep no
// state and report by their return value.
WindowOptions manager_window_options() {
  WindowOptions o;
  o.title = std::string(app_info::kName);
  o.width = 176;
  o.height = 224;
  o.center = true;
  o.resizable = false;
  o.maximizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = false;
  o.visible = true;
  o.focus = true;
  return o;
}

namespace {

// Reads one optional option from the nested options object.
class OptionReader {
 public:
  // When the key is absent options_ stays null and each read() is a no-op, so the defaults stand.
  // The reader keeps a reference to args and a view of key; both must outlive it.
  OptionReader(const Args& args, std::string_view key) : args_(args), key_(key) {
    if (args_.has(key_)) options_ = &args_.object(key_);
  }

  template <typename Fn>
  void read(std::string_view name, Fn&& fn) const {
    if (!options_) return;
    const auto it = options_->find(name);
    // An explicit null counts as absent: {"width": null} keeps the default 176.
    if (it == options_->end() || it->is_null()) return;
    // Re-check through Args so the error text names `options.<name>`.
    const Json wrapped = {{std::string(key_) + "." + std::string(name), *it}};
    // With key "options" and name "width", fn gets an Args whose one member is "options.width",
    // and that same string as its second argument. It must look the value up under that string,
    // not under "width".
    fn(Args(args_.command(), wrapped), std::string(key_) + "." + std::string(name));
  }

 private:
  const Args& args_;
  std::string_view key_;
  const Json* options_ = nullptr;
};

int checked_side(const Args& a, const std::string& name) {
  const auto v = a.i32(name);
  // Both limits are allowed: 16 and 8192 pass, 15 and 8193 throw.
  if (v < kMinWindowSide || v > kMaxWindowSide) {
    throw ArgError("invalid args `" + name + "` for command `" + std::string(a.command()) +
                   "`: " + std::to_string(v) + " is outside " + std::to_string(kMinWindowSide) +
                   ".." + std::to_string(kMaxWindowSide));
  }
  return v;
}

}  // namespace

WindowOptions parse_window_options(const Args& args, std::string_view key) {
  WindowOptions o;
  const OptionReader r(args, key);
  r.read("title", [&](const Args& a, const std::string& n) { o.title = a.text(n); });
  r.read("width", [&](const Args& a, const std::string& n) { o.width = checked_side(a, n); });
  r.read("height", [&](const Args& a, const std::string& n) { o.height = checked_side(a, n); });
  r.read("x", [&](const Args& a, const std::string& n) { o.x = a.i32(n); });
  r.read("y", [&](const Args& a, const std::string& n) { o.y = a.i32(n); });
  r.read("center", [&](const Args& a, const std::string& n) { o.center = a.boolean(n); });
  r.read("resizable", [&](const Args& a, const std::string& n) { o.resizable = a.boolean(n); });
  r.read("maximizable", [&](const Args& a, const std::string& n) { o.maximizable = a.boolean(n); });
  r.read("decorations", [&](const Args& a, const std::string& n) { o.decorations = a.boolean(n); });
  r.read("transparent", [&](const Args& a, const std::string& n) { o.transparent = a.boolean(n); });
  r.read("alwaysOnTop",
         [&](const Args& a, const std::string& n) { o.always_on_top = a.boolean(n); });
  r.read("skipTaskbar",
         [&](const Args& a, const std::string& n) { o.skip_taskbar = a.boolean(n); });
  r.read("visible", [&](const Args& a, const std::string& n) { o.visible = a.boolean(n); });
  r.read("focus", [&](const Args& a, const std::string& n) { o.focus = a.boolean(n); });
  if (o.x.has_value() != o.y.has_value()) {
    throw ArgError("invalid args `" + std::string(key) +
                   "` for command `window_create`: x and y must be given together");
  }
  // A position beats centering, even an explicit center: true, so this has to come after all the
  // reads.
  if (o.x) o.center = false;
  return o;
}

bool valid_label(std::string_view label) {
  // The empty check is needed because all_of is true for an empty range.
  if (label.empty() || label.size() > 64) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::optional<std::string> app_page_uri(std::string_view address) {
  if (address.empty() || address.size() > 2048) return std::nullopt;
  for (const char c : address) {
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative and
    // count as a control character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\' || c == '#') return std::nullopt;
  }
  // The path part must stay relative to the origin: no scheme ("http:"), no
  // leading "/" (which could become "//other-host"), no way up.
  const auto path = address.substr(0, address.find('?'));
  // Just the part before "?" is tested: "settings.html?target=a:b" passes, while "?x=1" has an
  // empty path and is refused. The ".." test is a plain substring search, so "a..b.html" is
  // refused too.
  if (path.empty() || path.front() == '/' || path.find(':') != std::string_view::npos ||
      path.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(app_info::kOriginPrefix) + std::string(address);
}

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(app_info::kOriginPrefix);
}

}  // namespace tkv
