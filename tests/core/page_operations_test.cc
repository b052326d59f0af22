// SPDX-License-Identifier: MIT
// The one table of page operations and host commands against the two other
// places that list them for people and pages: the bridge that sends the
// operations, and the documentation's table of groups. Either side gaining
// a name the other lacks fails here.

#include "core/page_operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/page_call.h"

namespace tkv {
namespace {

// A file that cannot be opened is recorded as a failure but still yields empty text, since the
// ASSERT_ macros cannot be used in a function that returns a value. The caller then goes on and
// compares against nothing.
std::string read_source(const std::string& path) {
  std::ifstream in(std::string(TKV_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects the first capture group of each match, so a pattern passed here needs one. The set
// drops repeats: an operation the bridge sends from two places counts once. The strings are
// copies, so the result may outlive the text that was searched.
std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

TEST(PageOperations, NamesAreUnique) {
  std::set<std::string_view> ops;
  std::set<std::string_view> apis;
  for (const auto& op : page_operations()) {
    EXPECT_TRUE(ops.insert(op.name).second) << op.name;
    EXPECT_TRUE(apis.insert(op.api).second) << op.api;
    // kRefused doubles as the mark for no group, as the check of narrow_group further down shows,
    // so it cannot be an operation's main group.
    EXPECT_NE(op.group, OperationGroup::kRefused) << op.name;
    // The address is compared, not the contents: the lookup has to return the table's own entry.
    EXPECT_EQ(find_page_operation(op.name), &op);
  }
  std::set<std::string_view> commands;
  for (const auto& command : host_commands()) {
    EXPECT_TRUE(commands.insert(command.name).second) << command.name;
    // Lookup by id and lookup by name must both lead back to this very entry, so an id that
    // reaches a neighbour fails here.
    EXPECT_EQ(&host_command(command.id), &command);
    EXPECT_EQ(find_host_command(command.name), &command);
  }
  EXPECT_EQ(find_page_operation("window_set_title"), nullptr);
  EXPECT_EQ(find_host_command("harness_config"), nullptr);
}

TEST(PageOperations, TheBridgeSendsEveryOperationOfTheTableAndNoOther) {
  const auto bridge = read_source("host/bridge/page_api.js");
  // Every operation leaves the bridge as call('<op>', ...) or, for a window
  // handle, this._op('<op>', ...).
  auto sent = matches(bridge, std::regex(R"(\bcall\('([a-z_]+)')"));
  // Both patterns take only lowercase letters and underscores in single quotes. An operation whose
  // name has a digit, say, would not be found and would be reported as missing from the bridge.
  sent.merge(matches(bridge, std::regex(R"(\b_op\('([a-z_]+)')")));
  std::set<std::string> listed;
  for (const auto& op : page_operations()) listed.emplace(op.name);
  EXPECT_EQ(sent, listed);
}

TEST(PageOperations, TheDocumentedGroupsAreTheTablesGroups) {
  const std::map<std::string, OperationGroup> titles = {
      {"Host commands (every window)", OperationGroup::kHostCommands},
      {"Start at login", OperationGroup::kStartAtLogin},
      {"Other commands", OperationGroup::kCommands},
      {"Events", OperationGroup::kEvents},
      {"Window queries", OperationGroup::kWindowQueries},
      {"Window changes", OperationGroup::kWindowChanges},
      {"Window raising", OperationGroup::kWindowRaising},
      {"Closing itself", OperationGroup::kClosingItself},
      {"Web views", OperationGroup::kWebViews},
      {"Host drawing", OperationGroup::kHostDrawing},
  };
  // Each row of the table: | <title> | `call`, `invoke('<command>'...)`, ... |
  std::map<OperationGroup, std::set<std::string>> documented;
  std::istringstream docs(read_source("docs/page-interface.md"));
  const std::regex row(R"(^\| ([^|]+) \| (.*) \|$)");
  const std::regex code(R"(`((?:[^`\\]|\\.)+)`)");
  const std::regex invoke(R"(^invoke\('([^']+)'.*\)$)");
  for (std::string line; std::getline(docs, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const auto title = titles.find(m[1].str());
    // Rows with another title, such as a heading or a row of some other table, are passed over. A
    // group whose title was reworded on one side only is skipped too, and the count after the loop
    // catches it.
    if (title == titles.end()) continue;
    auto& names = documented[title->second];
    for (auto name : matches(m[2].str(), code)) {
      // A pipe inside a table cell is escaped, so it is restored before the name is read:
      // invoke('plugin:autostart\|enable') gives plugin:autostart|enable. The name must not change
      // after the match below, because the match result points into it.
      name = std::regex_replace(name, std::regex(R"(\\\|)"), "|");
      std::smatch command;
      names.insert(std::regex_match(name, command, invoke) ? command[1].str() : name);
    }
  }
  std::map<OperationGroup, std::set<std::string>> listed;
  for (const auto& op : page_operations()) {
    listed[op.group].emplace(op.api);
    // An operation with a narrow group is expected in two rows of the documentation, once under
    // each group.
    if (op.narrow_group != OperationGroup::kRefused) listed[op.narrow_group].emplace(op.api);
  }
  for (const auto& command : host_commands()) listed[command.group].emplace(command.name);
  // This has to come before the loop: documented[group] adds an empty entry for a group that was
  // not found, which would then be counted as documented.
  EXPECT_EQ(documented.size(), titles.size());
  for (const auto& [group, names] : listed) {
    EXPECT_EQ(documented[group], names) << "group " << static_cast<int>(group);
  }
}

TEST(PageOperations, TheTraysImageIsTheOneLargeCall) {
  for (const auto& command : host_commands()) {
    const bool tray = command.id == HostCommand::kSetTray;
    EXPECT_EQ(page_call_limit(kInvokeOperation, command.name),
              tray ? kMaxPageCallBytes : kMaxOrdinaryPageCallBytes)
        << command.name;
    // It alone reads named arguments; every other command ignores them.
    EXPECT_EQ(command.arguments == CommandRegistry::Arguments::kNamed, tray) << command.name;
  }
  // With no command name the ordinary limit applies, whatever the operation.
  for (const auto& op : page_operations()) {
    EXPECT_EQ(page_call_limit(op.name, ""), kMaxOrdinaryPageCallBytes) << op.name;
  }
}

TEST(PageOperations, ACommandRegisteredByItsEntryTakesItsNameAndArgumentRule) {
  CommandRegistry registry;
  registry.add(HostCommand::kTrayShown, [](const Args&) { return Json("shown"); });
  registry.add(HostCommand::kSetTray, [](const Args& a) { return Json(a.text("tooltip")); });
  std::vector<CommandResult> out;
  // The results are read straight after the three dispatches, so each handler's answer must reach
  // this callback before dispatch returns.
  const auto keep = [&out](CommandResult r) { out.push_back(std::move(r)); };
  // A command without arguments ignores what is passed; set_tray reads its own.
  registry.dispatch(host_command(HostCommand::kTrayShown).name, Json::array({1}), keep);
  // The same array that the command above ignored is an error here, because named arguments need
  // an object.
  registry.dispatch(host_command(HostCommand::kSetTray).name, Json::array({1}), keep);
  registry.dispatch(host_command(HostCommand::kSetTray).name, {{"tooltip", "t"}}, keep);
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(std::get<Json>(out[0]), "shown");
  EXPECT_TRUE(std::holds_alternative<CommandError>(out[1]));
  EXPECT_EQ(std::get<Json>(out[2]), "t");
}

}  // namespace
}  // namespace tkv
