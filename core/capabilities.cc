// SPDX-License-Identifier: MIT
#include "core/capabilities.h"

#include <algorithm>
#include <array>

#include "core/page_operations.h"

namespace tkv {
namespace {

// Groups as bits, for the table below.
constexpr unsigned bit(OperationGroup g) {
  return 1u << static_cast<unsigned>(g);
}

struct WindowKind {
  std::string_view pattern;
  std::string_view page;
  unsigned groups;
};

// What each page calls: the widget (manager and timers) the host commands,
// the audio output latency, window queries and changes, window creation and
// the alert border the host draws over it;
// the live controls window sends live commands and closes itself; the
// timers list asks for a new timer and raises a widget; the first-run
// window turns start at login on, raises the widget and closes itself; the
// outline has no script. The three auxiliary windows raise widgets and
// close themselves, and move, resize, hide or close no other window.
constexpr unsigned kWidgetGroups =
    bit(OperationGroup::kHostCommands) | bit(OperationGroup::kCommands) |
    bit(OperationGroup::kWindowQueries) | bit(OperationGroup::kWindowChanges) |
    bit(OperationGroup::kWebViews) | bit(OperationGroup::kHostDrawing);
constexpr unsigned kAuxiliaryWindowGroups =
    bit(OperationGroup::kWindowRaising) | bit(OperationGroup::kClosingItself);
constexpr std::array<WindowKind, 6> kWindowKinds = {{
    {"main", "index.html", kWidgetGroups},
    {"widget-*", "index.html", kWidgetGroups},
    {"settings", "settings.html",
     bit(OperationGroup::kHostCommands) | bit(OperationGroup::kEvents) | kAuxiliaryWindowGroups},
    {"list", "list.html",
     bit(OperationGroup::kHostCommands) | bit(OperationGroup::kEvents) |
         bit(OperationGroup::kWindowQueries) | kAuxiliaryWindowGroups},
    {"onboarding", "onboarding.html",
     bit(OperationGroup::kHostCommands) | bit(OperationGroup::kStartAtLogin) |
         bit(OperationGroup::kWindowQueries) | kAuxiliaryWindowGroups},
    {"dock-outline", "outline.html", 0},
}};

// Windows under any other label (made by a page) get the host commands.
constexpr unsigned kOtherGroups = bit(OperationGroup::kHostCommands);

// Patterns are whole words or a prefix ending in '*'.
bool label_matches(std::string_view pattern, std::string_view label) {
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return label == pattern;
}

const WindowKind* kind_of(std::string_view label) {
  const auto* it = std::ranges::find_if(
      kWindowKinds, [label](const WindowKind& k) { return label_matches(k.pattern, label); });
  return it == kWindowKinds.end() ? nullptr : it;
}

}  // namespace

OperationGroup operation_group(std::string_view op, std::string_view command) {
  if (op == kInvokeOperation) {
    const auto* entry = find_host_command(command);
    return entry ? entry->group : OperationGroup::kCommands;
  }
  const auto* operation = find_page_operation(op);
  return operation ? operation->group : OperationGroup::kRefused;
}

OperationGroup narrow_operation_group(std::string_view op, std::string_view caller,
                                      std::string_view target) {
  const auto* operation = find_page_operation(op);
  if (!operation || target.empty()) return OperationGroup::kRefused;
  const auto* kind = kind_of(target);
  const bool widget = kind != nullptr && kind->groups == kWidgetGroups;
  switch (operation->narrow_group) {
    case OperationGroup::kWindowRaising:
      return widget || target == caller ? operation->narrow_group : OperationGroup::kRefused;
    case OperationGroup::kClosingItself:
      return target == caller ? operation->narrow_group : OperationGroup::kRefused;
    default:
      return OperationGroup::kRefused;
  }
}

bool label_has_capability(std::string_view label) {
  return kind_of(label) != nullptr;
}

std::optional<std::string_view> page_of_label(std::string_view label) {
  const auto* kind = kind_of(label);
  return kind ? std::optional(kind->page) : std::nullopt;
}

std::optional<std::string> check_label_page(std::string_view label, std::string_view path) {
  const auto page = page_of_label(label);
  if (!page) return std::nullopt;
  auto shown = path.substr(0, path.find('?'));
  if (shown.starts_with('/')) shown.remove_prefix(1);
  if (shown == *page) return std::nullopt;
  return "window `" + std::string(label) + "` shows " + std::string(*page) + " only, not `" +
         std::string(shown) + "`";
}

std::optional<std::string> check_capability(std::string_view label, std::string_view op,
                                            std::string_view command, std::string_view target,
                                            bool every_group) {
  const auto group = operation_group(op, command);
  const auto* kind = kind_of(label);
  const unsigned granted = !kind ? kOtherGroups : every_group ? ~0u : kind->groups;
  if (group != OperationGroup::kRefused && (granted & bit(group)) != 0) return std::nullopt;
  const auto narrow = narrow_operation_group(op, label, target);
  if (narrow != OperationGroup::kRefused && (granted & bit(narrow)) != 0) return std::nullopt;
  const std::string what = op == kInvokeOperation ? "command `" + std::string(command) + "`"
                                                  : "page operation `" + std::string(op) + "`";
  return what + " is not allowed for window `" + std::string(label) + "`";
}

}  // namespace tkv
