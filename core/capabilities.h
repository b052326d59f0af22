// SPDX-License-Identifier: MIT
// Which window may make which page call: an allow-list compiled in, checked
// for every call after the origin and before anything runs. Windows are
// matched by label; each kind of window shows one page, and gets the groups
// of operations that page uses and no others (the dock outline, a page
// without a script, gets none). Operations outside every group (those the
// page interface does not offer, and those it must never offer) are refused
// for every window in the same words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tkv {

enum class OperationGroup {
  kHostCommands,   // the product's own and questions about the desktop: every window
  kCommands,       // any other registered command
  kStartAtLogin,   // turning start at login on and off, and asking
  kEvents,         // emit (listening never reaches the host)
  kWindowQueries,  // find a window, positions, sizes, scale factor
  kWindowChanges,  // show, hide, close, focus, move, resize, click-through, drag
  kWindowRaising,  // show, focus and unminimize a widget window (or the calling one)
  kClosingItself,  // close the calling window
  kWebViews,       // create a window with its web view
  kHostDrawing,    // the border pulse the host draws above the calling window's page
  kRefused,        // everything else, for every window
};

// The group of one page call, as page_operations.h lists it; `command` is
// the command an "invoke" names (empty when it names none or for any other
// operation).
OperationGroup operation_group(std::string_view op, std::string_view command);

// The narrower group that also grants a window operation when it names
// `target` from the window `caller` (raising a widget, closing itself), or
// kRefused when none does.
OperationGroup narrow_operation_group(std::string_view op, std::string_view caller,
                                      std::string_view target);

// True when `label` matches one of the capability's window patterns:
// "main", "widget-*", "settings", "list", "onboarding", "dock-outline".
bool label_has_capability(std::string_view label);

// The one page a window of that label may show ("index.html" for "main"
// and "widget-*", "settings.html", "list.html", "onboarding.html",
// "outline.html"); nothing for a label outside the patterns, which may
// show any of the app's pages but gets the host commands alone.
std::optional<std::string_view> page_of_label(std::string_view label);

// Nothing when a window labelled `label` may show the app page at `path`
// ("index.html", "/index.html", either with a query); otherwise the text
// the creation or navigation is refused with.
std::optional<std::string> check_label_page(std::string_view label, std::string_view path);

// Nothing when the window labelled `label` may make the call; otherwise the
// text the call is rejected with, naming the operation and the label.
// `target` is the window a window operation names (its "label" argument;
// empty for any other call). With `every_group` (test builds) a label of
// the patterns gets every group.
std::optional<std::string> check_capability(std::string_view label, std::string_view op,
                                            std::string_view command, std::string_view target = {},
                                            bool every_group = false);

}  // namespace tkv
