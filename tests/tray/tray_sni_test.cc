// SPDX-License-Identifier: MIT
// The tray item on a real (private) session bus, looked at through a second
// connection as a panel would: properties, menu layout and clicks, the
// watcher coming and going, live updates through set_tray, and removal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/backend.h"
#include "core/tray.h"
#include "core/tray_commands.h"
#include "tests/tray/bus_client.h"
#include "tests/tray/stand_in_watcher.h"

namespace tkv {
namespace {

using test::call;
using test::get_property;
using test::pump_until;

constexpr char kItemIface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuIface[] = "com.canonical.dbusmenu";

// A 16x16 picture whose every byte differs from its neighbours, so that a
// channel swap shows.
std::vector<std::uint8_t> pattern_rgba(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  // The sum wraps at 256. With seed 3 the first pixel is 3, 10, 17, 24, so its four channels can
  // be told apart.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return rgba;
}

// Copies the bytes out, since the array that GLib hands back belongs to the variant and goes away
// with it. The last argument is the size of one element, one byte here.
std::vector<std::uint8_t> variant_bytes(GVariant* ay) {
  gsize n = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(ay, &n, 1));
  return {data, data + n};
}

struct Pixmap {
  int w = 0, h = 0;
  std::vector<std::uint8_t> argb;
};

// Takes null, as item_property gives for a failed read, and returns an empty list for it, so
// callers assert the size before indexing. The result holds copies and may outlive the variant.
std::vector<Pixmap> pixmaps(GVariant* list) {
  std::vector<Pixmap> out;
  for (gsize i = 0; list && i < g_variant_n_children(list); ++i) {
    GVariantPtr child(g_variant_get_child_value(list, i));
    Pixmap p;
    GVariant* bytes = nullptr;
    // The @ay form gives a new reference to the byte array; the next line takes it over so that it
    // is released on each turn of the loop.
    g_variant_get(child.get(), "(ii@ay)", &p.w, &p.h, &bytes);
    GVariantPtr owned(bytes);
    p.argb = variant_bytes(bytes);
    out.push_back(std::move(p));
  }
  return out;
}

class TrayOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = test::open_private_connection();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use panel_
    // without a check.
    ASSERT_TRUE(panel_) << "needs a session bus (run under dbus-run-session)";
    icon_rgba_ = pattern_rgba(16, 16, 3);
  }

  // Makes the tray without touching the watcher, so a test can choose which of the two comes
  // first. The picture is 16 * 16 * 4 = 1024 bytes, which is what pattern_rgba(16, 16, 3) produced
  // in SetUp.
  void make() {
    TrayActions actions;
    actions.emit = [this](std::string_view e) { actions_.push_back("emit " + std::string(e)); };
    actions.show_all = [this] { actions_.push_back("show_all"); };
    actions.quit = [this] { actions_.push_back("quit"); };
    tray_ = make_tray(*tray_pixmap_from_rgba(16, 16, icon_rgba_), std::move(actions));
  }

  // The item as the watcher was told about it.
  std::string registered_service() {
    // A timeout here is recorded but does not stop the test. The caller then gets an empty name
    // and has to assert on it before using it as a destination.
    EXPECT_TRUE(pump_until([&] { return !watcher_.registrations().empty(); }));
    return watcher_.registrations().empty() ? "" : watcher_.registrations().back().service;
  }

  // A tray made with the watcher already there: the service it registered
  // as, empty when it did not.
  std::string make_registered() {
    watcher_.start();
    make();
    return registered_service();
  }

  // Null when the item answers with an error or not at all. The call pumps the main loop while it
  // waits, which is how the item gets to reply.
  GVariantPtr item_property(const std::string& service, const char* name) {
    return get_property(panel_.get(), service.c_str(), "/StatusNotifierItem", kItemIface, name);
  }

  std::string tooltip_title(const std::string& service) {
    auto tip = item_property(service, "ToolTip");
    if (!tip) return "<none>";
    const char* title = nullptr;
    g_variant_get_child(tip.get(), 2, "&s", &title);
    return title;
  }

  GObjectPtr<GDBusConnection> panel_;
  test::StandInWatcher watcher_;
  std::vector<std::uint8_t> icon_rgba_;
  std::vector<std::string> actions_;
  // Declared last and so destroyed first: its actions hold this fixture's pointer and write to
  // actions_, which must still exist while the tray goes away.
  std::unique_ptr<Tray> tray_;
};

TEST_F(TrayOnBus, ServesTheItemPropertiesAndIgnoresClicksOnTheIcon) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());

  auto id = item_property(service, "Id");
  ASSERT_TRUE(id);
  EXPECT_STREQ(g_variant_get_string(id.get(), nullptr), "tkv-tray");
  EXPECT_EQ(tooltip_title(service), "Tickvane");
  auto is_menu = item_property(service, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  auto menu = item_property(service, "Menu");
  ASSERT_TRUE(menu);
  EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), "/MenuBar");
  auto status = item_property(service, "Status");
  ASSERT_TRUE(status);
  EXPECT_STREQ(g_variant_get_string(status.get(), nullptr), "Active");

  // The first image is the icon it was built with, as big-endian ARGB.
  auto icon = pixmaps(item_property(service, "IconPixmap").get());
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].w, 16);
  EXPECT_EQ(icon[0].h, 16);
  ASSERT_EQ(icon[0].argb.size(), icon_rgba_.size());
  // Each pixel moves from R, G, B, A to A, R, G, B. The first one, 3, 10, 17, 24 in the source,
  // has to arrive as 24, 3, 10, 17.
  for (std::size_t i = 0; i < icon_rgba_.size(); i += 4) {
    ASSERT_EQ(icon[0].argb[i], icon_rgba_[i + 3]) << "alpha of pixel " << i / 4;
    ASSERT_EQ(icon[0].argb[i + 1], icon_rgba_[i]) << "red of pixel " << i / 4;
    ASSERT_EQ(icon[0].argb[i + 2], icon_rgba_[i + 1]);
    ASSERT_EQ(icon[0].argb[i + 3], icon_rgba_[i + 2]);
  }

  // Left, middle and right clicks on the icon itself run nothing.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    auto r = call(panel_.get(), service.c_str(), "/StatusNotifierItem", kItemIface, method,
                  g_variant_new("(ii)", 10, 10));
    // An empty error means the item does answer these methods; that they have no effect is checked
    // separately, through the action log.
    EXPECT_EQ(r.error, "") << method;
  }
  EXPECT_TRUE(actions_.empty());

  // An unknown name must end in an error reply, which get_property turns into null, and not in a
  // made-up value.
  auto missing = item_property(service, "NoSuchProperty");
  EXPECT_FALSE(missing);
}

// The menu's ids on the bus are numbers; find one by its label.
struct MenuRow {
  gint id;
  std::string label;
  // Stays empty when the item sends no type, which in the menu protocol means a standard entry.
  std::string type;
  bool enabled = true;
  bool visible = true;
};

// Asks for the tree under the root, id 0, with no depth limit (-1) and with an empty name list,
// meaning all properties. Returns the root's direct children in menu order, or no rows when the
// call fails.
std::vector<MenuRow> menu_rows(GDBusConnection* panel, const std::string& service) {
  auto r = call(panel, service.c_str(), "/MenuBar", kMenuIface, "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  EXPECT_EQ(r.error, "");
  std::vector<MenuRow> rows;
  if (!r.value) return rows;
  // The reply is a revision number followed by the root node, and a node is its id, its properties
  // and its children. Hence index 1 here and index 2 on the next line.
  GVariantPtr layout(g_variant_get_child_value(r.value.get(), 1));
  GVariantPtr children(g_variant_get_child_value(layout.get(), 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    MenuRow row;
    GVariant* props = nullptr;
    g_variant_get(child.get(), "(i@a{sv}av)", &row.id, &props, nullptr);
    GVariantPtr owned(props);
    const char* s = nullptr;
    // The looked-up text is borrowed from props, so it has to be copied while owned still holds
    // them.
    if (g_variant_lookup(props, "label", "&s", &s)) row.label = s;
    if (g_variant_lookup(props, "type", "&s", &s)) row.type = s;
    // The lookup writes a gboolean, which is an int, so it cannot be pointed at the bool field. A
    // property left out of the reply keeps the default of true.
    gboolean b = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &b)) row.enabled = b;
    if (g_variant_lookup(props, "visible", "b", &b)) row.visible = b;
    rows.push_back(row);
  }
  return rows;
}

TEST_F(TrayOnBus, MenuHasFourPlainItemsAndEachClickRunsItsAction) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());

  std::vector<MenuRow> rows;
  // The layout is fetched again on each turn until it has four rows; rows then holds the ids of
  // that last fetch, which the clicks below use.
  ASSERT_TRUE(pump_until([&] {
    rows = menu_rows(panel_.get(), service);
    return rows.size() == 4;
  })) << "menu rows: "
      << rows.size();
  const char* labels[] = {"New timer", "Timers\xE2\x80\xA6", "Show all", "Quit"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].label, labels[i]);
    EXPECT_TRUE(rows[i].type.empty() || rows[i].type == "standard") << rows[i].type;
    EXPECT_TRUE(rows[i].enabled);
    EXPECT_TRUE(rows[i].visible);
  }

  const struct {
    std::size_t row;
    const char* expect;
  } clicks[] = {
      {0, "emit tkv-new-timer"},
      {1, "emit tkv-open-list"},
      {2, "show_all"},
      {3, "quit"},
  };
  for (const auto& c : clicks) {
    // Emptied before each click, so the comparison below also fails when a click runs a second
    // action or the wrong one.
    actions_.clear();
    auto r = call(panel_.get(), service.c_str(), "/MenuBar", kMenuIface, "Event",
                  g_variant_new("(isvu)", rows[c.row].id, "clicked", g_variant_new_int32(0), 0u));
    EXPECT_EQ(r.error, "");
    // The Event reply alone does not show that the action has run, so the log is waited for.
    ASSERT_TRUE(pump_until([&] { return !actions_.empty(); })) << c.expect;
    EXPECT_EQ(actions_, std::vector<std::string>{c.expect});
  }

  // Other events (hovering, opening) run nothing.
  actions_.clear();
  // Sent to the Quit row, so a hover taken for a click would show up as "quit".
  call(panel_.get(), service.c_str(), "/MenuBar", kMenuIface, "Event",
       g_variant_new("(isvu)", rows[3].id, "hovered", g_variant_new_int32(0), 0u));
  call(panel_.get(), service.c_str(), "/MenuBar", kMenuIface, "AboutToShow",
       g_variant_new("(i)", 0));
  // The condition is never true, so this simply runs the loop for 100 ms to let a late action show
  // itself before the log is checked.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(actions_.empty());
}

TEST_F(TrayOnBus, RegistersWheneverTheWatcherAppears) {
  make();  // no watcher yet: the item waits and the program goes on
  pump_until([] { return false; }, std::chrono::milliseconds(200));

  watcher_.start();
  const auto first = registered_service();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.rfind("org.kde.StatusNotifierItem-", 0), 0u) << first;
  EXPECT_TRUE(test::name_has_owner(panel_.get(), first));

  // A panel restart: the watcher goes away and comes back.
  watcher_.stop();
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  watcher_.start();
  // The list goes on growing across stop and start: entry 0 is from the first run, entry 1 from
  // the second. The item has to register again by itself, as nothing here tells the tray to.
  ASSERT_TRUE(pump_until([&] { return watcher_.registrations().size() == 2; }));
  EXPECT_EQ(watcher_.registrations()[1].service, first);
  EXPECT_EQ(tooltip_title(first), "Tickvane");
}

TEST_F(TrayOnBus, DestroyingTheTrayRemovesTheItemFromTheBus) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());
  // Shows that the menu is being served before the tray goes, so that its later absence means
  // something.
  ASSERT_TRUE(pump_until([&] { return menu_rows(panel_.get(), service).size() == 4; }));

  tray_.reset();
  EXPECT_TRUE(pump_until([&] { return !test::name_has_owner(panel_.get(), service); }));
  // Anything still addressed to the old item fails instead of reaching freed memory.
  auto r = call(panel_.get(), watcher_.registrations()[0].sender.c_str(), "/StatusNotifierItem",
                "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemIface, "Id"));
  // The call above went to the sender recorded at registration, not to the service name, which has
  // no owner by now.
  EXPECT_NE(r.error, "");
}

// Counts the item's change signals, as a panel listens for them.
class SignalCounter {
 public:
  SignalCounter(GDBusConnection* bus, const char* signal) : bus_(bus) {
    // The callback gets the address of count_ and runs from the main loop, so the count moves only
    // while something pumps that loop.
    id_ = g_dbus_connection_signal_subscribe(
        bus, nullptr, kItemIface, signal, "/StatusNotifierItem", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer n) { ++*static_cast<int*>(n); },
        &count_, nullptr);
    // The match rule reaches the bus by itself: a signal sent before the bus
    // took it would never be counted. The bus answers one connection's
    // messages in order, so once this round trip is back the rule holds.
    GErrorOut error;
    GVariantPtr id(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    EXPECT_TRUE(id) << error.message();
  }
  // A copy would unsubscribe the same id twice, and the subscription would still point at the
  // first object's count_.
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;
  ~SignalCounter() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
  int count() const { return count_; }

 private:
  // Borrowed: the connection has to outlive the counter, which unsubscribes on it in its
  // destructor.
  GDBusConnection* bus_;
  guint id_ = 0;
  int count_ = 0;
};

Json rgba_json(const std::vector<std::uint8_t>& rgba) {
  Json a = Json::array();
  for (auto b : rgba) a.push_back(b);
  return a;
}

// What a dispatch answered: the JSON result, or the rejection text.
struct Outcome {
  // False both for a rejection and for no answer at all; in the second case rejection is empty
  // too.
  bool resolved = false;
  Json value;
  std::string rejection;
};

// Relies on set_tray answering before reg.dispatch returns: nothing is pumped here, and the
// callback writes to a local through a reference.
Outcome dispatch(const CommandRegistry& reg, const Json& args) {
  Outcome out;
  reg.dispatch("set_tray", args, [&](CommandResult r) {
    if (auto* j = std::get_if<Json>(&r)) {
      out.resolved = true;
      out.value = *j;
    } else {
      out.rejection = std::get<CommandError>(r).text;
    }
  });
  return out;
}

TEST_F(TrayOnBus, SetTrayReplacesImageAndTooltipAndSignalsThePanel) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());
  // Both counters have to be subscribed before the update, or its signals would go uncounted.
  SignalCounter new_icon(panel_.get(), "NewIcon");
  SignalCounter new_tooltip(panel_.get(), "NewToolTip");

  CommandRegistry reg;
  register_tray_commands(reg, [this] { return tray_.get(); });
  const auto picture = pattern_rgba(32, 32, 11);
  auto out = dispatch(reg, {{"rgba", rgba_json(picture)},
                            {"width", 32},
                            {"height", 32},
                            {"tooltip", "ES 5M \xC2\xB7 04:12 to close"}});
  ASSERT_TRUE(out.resolved) << out.rejection;
  EXPECT_EQ(out.value, Json(true)) << "a panel shows the item";
  // Wants exactly one signal of each kind: a count that has already passed 1 never meets the
  // condition and the wait runs out.
  EXPECT_TRUE(pump_until([&] { return new_icon.count() == 1 && new_tooltip.count() == 1; }));

  auto icon = pixmaps(item_property(service, "IconPixmap").get());
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].w, 32);
  EXPECT_EQ(icon[0].h, 32);
  EXPECT_EQ(icon[0].argb, tray_pixmap_from_rgba(32, 32, picture)->argb);
  EXPECT_EQ(tooltip_title(service), "ES 5M \xC2\xB7 04:12 to close");

  // 4095 bytes: the image stays, the tooltip still changes, the call resolves.
  auto short_buffer = picture;
  // 32 * 32 * 4 is 4096, so one byte less no longer fits the stated size.
  short_buffer.pop_back();
  out = dispatch(reg, {{"rgba", rgba_json(short_buffer)},
                       {"width", 32},
                       {"height", 32},
                       {"tooltip", "ES 5M \xC2\xB7 00:42 \xC2\xB7 closing soon"}});
  ASSERT_TRUE(out.resolved) << out.rejection;
  EXPECT_EQ(tooltip_title(service), "ES 5M \xC2\xB7 00:42 \xC2\xB7 closing soon");
  auto after = pixmaps(item_property(service, "IconPixmap").get());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].argb, icon[0].argb);

  // A pixmap whose size disagrees with its bytes never reaches the panel.
  for (const TrayPixmap& bad : {TrayPixmap{}, TrayPixmap{32, 32, std::vector<std::uint8_t>(4)},
                                TrayPixmap{-1, -4, std::vector<std::uint8_t>(16)}}) {
    // The last case multiplies out, as -1 * -4 * 4 is 16 and it holds 16 bytes, so comparing sizes
    // alone would let it through; the sign matters too.
    tray_->set_icon(bad);
  }
  after = pixmaps(item_property(service, "IconPixmap").get());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].argb, icon[0].argb);
}

TEST_F(TrayOnBus, SetTrayAnswersWhetherAPanelShowsTheItem) {
  CommandRegistry reg;
  // The tray is looked up through the lambda, so registering the command before make() has set
  // tray_ is fine.
  register_tray_commands(reg, [this] { return tray_.get(); });
  // An empty buffer keeps the image: only the tooltip changes.
  const Json call = {{"rgba", Json::array()}, {"width", 32}, {"height", 32}, {"tooltip", "x"}};
  make();  // no watcher: nobody sees the item
  EXPECT_TRUE(pump_until([&] { return dispatch(reg, call).value == Json(false); }));
  watcher_.start();
  ASSERT_FALSE(registered_service().empty());
  // Asked again until it turns true, since the watcher noting the registration and the tray
  // learning that it is shown are separate steps.
  EXPECT_TRUE(pump_until([&] { return dispatch(reg, call).value == Json(true); }));
}

TEST_F(TrayOnBus, RejectedArgumentsChangeNothing) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());
  CommandRegistry reg;
  register_tray_commands(reg, [this] { return tray_.get(); });

  const Json good_rgba = rgba_json(pattern_rgba(2, 2, 1));
  // Starts from a valid 2x2 request and spoils one key. A discarded value stands for leaving the
  // key out, which keeps that case apart from an explicit null.
  auto args = [&](const char* key, Json value) {
    Json a = {{"rgba", good_rgba}, {"width", 2}, {"height", 2}, {"tooltip", "changed"}};
    if (value.is_discarded()) {
      a.erase(key);
    } else {
      a[key] = std::move(value);
    }
    return a;
  };
  const Json missing = Json(Json::value_t::discarded);
  // The numbers sit just outside what is allowed: 256 and -1 for a byte, and 4294967296, which is
  // 2^32 and would become 0 if cut to 32 bits. The four-element arrays are short for 2x2, but a
  // short buffer alone is not rejected, so the bad element has to be the cause.
  const struct {
    const char* key;
    Json value;
  } bad[] = {
      {"rgba", missing},
      {"rgba", Json::array({0, 0, 0, 256})},
      {"rgba", Json::array({0, 0, 0, -1})},
      {"rgba", Json::array({0, 0, 0, 1.5})},
      {"rgba", Json::array({0, 0, 0, "1"})},
      {"rgba", Json::array({0, 0, 0, nullptr})},
      {"rgba", "AAAA"},
      {"rgba", nullptr},
      {"width", missing},
      {"width", -1},
      {"width", 2.5},
      {"width", 4294967296LL},
      {"width", "2"},
      {"height", nullptr},
      {"height", true},
      {"tooltip", missing},
      {"tooltip", 5},
      {"tooltip", nullptr},
      {"tooltip", Json::array({"a"})},
  };
  for (const auto& c : bad) {
    auto out = dispatch(reg, args(c.key, c.value));
    EXPECT_FALSE(out.resolved) << c.key << " = " << c.value.dump();
    // The rejection has to name the offending argument, so a refusal for some other reason does
    // not pass.
    EXPECT_NE(out.rejection.find(c.key), std::string::npos) << out.rejection;
  }
  auto not_object = dispatch(reg, Json::array({1, 2}));
  EXPECT_FALSE(not_object.resolved);

  // Each bad request above except those that spoil the tooltip itself carried "changed", so the
  // old title shows that nothing was applied before the rejection.
  EXPECT_EQ(tooltip_title(service), "Tickvane");
  auto icon = pixmaps(item_property(service, "IconPixmap").get());
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].w, 16);
}

TEST_F(TrayOnBus, TooltipsTheBusCannotCarryAreCleanedNotDropped) {
  const auto service = make_registered();
  ASSERT_FALSE(service.empty());

  // The text ends at the first zero byte, a byte that is not UTF-8 becomes U+FFFD, and the rest is
  // cut at 1024 characters, not bytes: the last case keeps the two-byte dot and 1023 letters, 1025
  // bytes in all.
  const struct {
    std::string in;
    std::string shown;
  } cases[] = {
      {"", ""},
      {std::string("ES\0hidden", 9), "ES"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {std::string(5000, 'x'), std::string(1024, 'x')},
      {"\xC2\xB7" + std::string(2000, 'y'), "\xC2\xB7" + std::string(1023, 'y')},
  };
  for (const auto& c : cases) {
    tray_->set_tooltip(c.in);
    EXPECT_EQ(tooltip_title(service), c.shown) << c.in.substr(0, 20);
  }
}

TEST_F(TrayOnBus, SetTrayWithoutATrayResolvesAndDoesNothing) {
  CommandRegistry reg;
  register_tray_commands(reg, [] { return nullptr; });
  auto out = dispatch(reg, {{"rgba", rgba_json(pattern_rgba(32, 32, 0))},
                            {"width", 32},
                            {"height", 32},
                            {"tooltip", "x"}});
  EXPECT_TRUE(out.resolved) << out.rejection;
  // Null sets this apart from the true and false that an existing tray answers with.
  EXPECT_TRUE(out.value.is_null());
  // Arguments are still checked first.
  out = dispatch(reg, {{"rgba", Json::array()}, {"width", -1}, {"height", 0}, {"tooltip", ""}});
  EXPECT_FALSE(out.resolved);
}

// Run with the session bus address pointing nowhere.
TEST(TrayWithoutBus, BuildingFailsWithTheReason) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset address skips as well, so the test runs only where the bus is known to be out of
  // reach.
  if (!address || std::string(address).find("nonexistent") == std::string::npos) {
    GTEST_SKIP() << "runs as its own test with no bus";
  }
  try {
    // The 1x1 picture with its 4 bytes is valid, which leaves the bus as the reason for the
    // failure.
    make_tray(*tray_pixmap_from_rgba(1, 1, std::vector<std::uint8_t>(4)), TrayActions{});
    FAIL() << "built a tray without a bus";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("session bus"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tkv
