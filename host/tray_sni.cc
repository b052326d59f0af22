// SPDX-License-Identifier: MIT
// The tray item as a StatusNotifierItem on the session bus, its menu served
// by libdbusmenu-glib. The panel (the StatusNotifierWatcher) may come and go;
// the item registers with it every time it appears.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/backend.h"
#include "core/tray.h"
#include "platform/glib_ptr.h"

namespace tkv {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";

// Tooltips longer than this (in characters) are cut; panels show a line or two.
constexpr glong kMaxTooltipChars = 1024;

constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// A pixmap list with one image, the property type a(iiay).
GVariantPtr pixmap_variant(const TrayPixmap& pixmap) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (!pixmap.argb.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                pixmap.argb.size(), sizeof(std::uint8_t));
    g_variant_builder_add(&list, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return GVariantPtr(g_variant_ref_sink(g_variant_builder_end(&list)));
}

GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// What a bus string can carry: valid UTF-8 without NUL, of a sensible length.
std::string bus_safe_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  const char* start = valid.get();
  if (g_utf8_strlen(start, -1) <= kMaxTooltipChars) return std::string(start);
  const char* end = g_utf8_offset_to_pointer(start, kMaxTooltipChars);
  return std::string(start, end);
}

// Owners for the guint handles GDBus hands out.
class ObjectRegistration {
 public:
  ObjectRegistration(GDBusConnection* bus, guint id) : bus_(ref_object(bus)), id_(id) {}
  ObjectRegistration(const ObjectRegistration&) = delete;
  ObjectRegistration& operator=(const ObjectRegistration&) = delete;
  ~ObjectRegistration() {
    if (id_) g_dbus_connection_unregister_object(bus_.get(), id_);
  }

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint id_;
};

// A bus name owned or watched, given up with `Release` (g_bus_unown_name or
// g_bus_unwatch_name) when replaced or destroyed.
template <void (*Release)(guint)>
class BusNameId {
 public:
  BusNameId() = default;
  BusNameId(const BusNameId&) = delete;
  BusNameId& operator=(const BusNameId&) = delete;
  ~BusNameId() { reset(); }
  void reset(guint id = 0) {
    if (id_) Release(id_);
    id_ = id;
  }

 private:
  guint id_ = 0;
};
using NameOwnership = BusNameId<g_bus_unown_name>;
using NameWatch = BusNameId<g_bus_unwatch_name>;

class SniTray final : public Tray {
 public:
  // `bus_closed` runs (on the UI thread) when the session bus connection
  // closes; the item is then dead and should be dropped.
  SniTray(const TrayPixmap& icon, TrayActions actions, std::function<void()> bus_closed);
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;
  ~SniTray() override;

  void set_icon(TrayPixmap pixmap) override;
  void set_tooltip(std::string_view text) override;
  std::optional<bool> shown() const override { return watcher_present_; }

 private:
  struct MenuEntry {
    SniTray* owner = nullptr;
    std::string_view id;
    GObjectPtr<DbusmenuMenuitem> item;
    SignalConnection activated;
  };

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError** error, gpointer self);
  static void on_item_activated_cb(DbusmenuMenuitem*, guint, gpointer entry);
  static void on_name_acquired_cb(GDBusConnection*, const char*, gpointer self);
  static void on_name_lost_cb(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished_cb(GDBusConnection*, const char*, gpointer self);

  GVariant* property(std::string_view name) const;
  void emit(const char* signal);
  void register_with_watcher();

  static void on_bus_closed_cb(GDBusConnection*, gboolean, GError*, gpointer self);

  TrayActions actions_;
  std::function<void()> bus_closed_;
  SignalConnection closed_conn_;
  GVariantPtr icon_;
  std::string tooltip_{kTrayInitialTooltip};
  std::string bus_name_;
  enum class NameState { kPending, kOwned, kFailed } name_state_ = NameState::kPending;
  // Nothing until the bus has answered whether a watcher (a panel) exists.
  std::optional<bool> watcher_present_;

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  std::unique_ptr<ObjectRegistration> object_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::array<MenuEntry, std::size(kTrayMenu)> menu_;
  GObjectPtr<DbusmenuServer> menu_server_;
  NameOwnership name_;
  NameWatch watcher_;
};

SniTray::SniTray(const TrayPixmap& icon, TrayActions actions, std::function<void()> bus_closed)
    : actions_(std::move(actions)),
      bus_closed_(std::move(bus_closed)),
      icon_(pixmap_variant(icon)) {
  GErrorOut err;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus_) throw std::runtime_error(std::string("tray: no session bus: ") + err.message());
  if (g_dbus_connection_is_closed(bus_.get())) {
    throw std::runtime_error("tray: no session bus: the connection is closed");
  }
  // GDBus ends the whole process when the shared connection closes; the
  // windows must go on without a tray instead.
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  closed_conn_ = SignalConnection(
      bus_.get(), g_signal_connect(bus_.get(), "closed", G_CALLBACK(on_bus_closed_cb), this));
  cancellable_.reset(g_cancellable_new());

  // The interface description is a constant; a failure here is a build fault.
  GErrorOut xml_err;
  GDBusNodeInfo* raw_info = g_dbus_node_info_new_for_xml(kItemXml, xml_err.out());
  if (!raw_info) throw std::runtime_error(std::string("tray: ") + xml_err.message());
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info(raw_info,
                                                                         g_dbus_node_info_unref);
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GErrorOut reg_err;
  const guint reg = g_dbus_connection_register_object(
      bus_.get(), kItemPath, g_dbus_node_info_lookup_interface(info.get(), kItemInterface), &vtable,
      this, nullptr, reg_err.out());
  if (reg == 0) {
    throw std::runtime_error(std::string("tray: cannot serve the item: ") + reg_err.message());
  }
  object_ = std::make_unique<ObjectRegistration>(bus_.get(), reg);

  menu_root_.reset(dbusmenu_menuitem_new_with_id(0));
  if (!menu_root_) throw std::runtime_error("tray: cannot build the menu");
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    auto& entry = menu_[i];
    entry.owner = this;
    entry.id = kTrayMenu[i].id;
    entry.item.reset(dbusmenu_menuitem_new_with_id(static_cast<gint>(i + 1)));
    if (!entry.item) {
      throw std::runtime_error("tray: cannot build the menu item " + std::string(entry.id));
    }
    const std::string label(kTrayMenu[i].label);
    dbusmenu_menuitem_property_set(entry.item.get(), DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
    dbusmenu_menuitem_child_append(menu_root_.get(), entry.item.get());
    entry.activated =
        SignalConnection(entry.item.get(),
                         g_signal_connect(entry.item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                          G_CALLBACK(on_item_activated_cb), &entry));
  }
  menu_server_.reset(dbusmenu_server_new(kMenuPath));
  if (!menu_server_) throw std::runtime_error("tray: cannot serve the menu");
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());

  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  name_.reset(g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(),
                                           G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired_cb,
                                           on_name_lost_cb, this, nullptr));
  watcher_.reset(g_bus_watch_name_on_connection(
      bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared_cb,
      on_watcher_vanished_cb, this, nullptr));
}

SniTray::~SniTray() {
  // Stop the bus callbacks first: none may reach a half-destroyed tray.
  closed_conn_.reset();
  g_cancellable_cancel(cancellable_.get());
  watcher_.reset();
  name_.reset();
  for (auto& entry : menu_) entry.activated.reset();
  menu_server_.reset();
  object_.reset();
  // Let the release of the name and the objects leave before the process does.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void SniTray::set_icon(TrayPixmap pixmap) {
  const auto pixels = std::uint64_t{static_cast<std::uint32_t>(pixmap.width)} *
                      std::uint64_t{static_cast<std::uint32_t>(pixmap.height)};
  if (pixmap.width <= 0 || pixmap.height <= 0 || pixmap.argb.size() != pixels * 4) return;
  icon_ = pixmap_variant(pixmap);
  emit("NewIcon");
}

void SniTray::set_tooltip(std::string_view text) {
  tooltip_ = bus_safe_text(text);
  emit("NewToolTip");
}

void SniTray::emit(const char* signal) {
  // A failed signal only delays the panel's next look; nothing to report.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, nullptr,
                                nullptr);
}

GVariant* SniTray::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(std::string(kTrayId).c_str());
  if (name == "Title") return g_variant_new_string(std::string(kTrayInitialTooltip).c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return g_variant_ref(icon_.get());
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void SniTray::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer) {
  // Clicks on the icon itself do nothing: the menu is the only way in, and
  // the panel opens it from the Menu property.
  (void)method;
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* SniTray::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError** error, gpointer self) {
  GVariant* value = static_cast<SniTray*>(self)->property(name);
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  return value;
}

void SniTray::on_bus_closed_cb(GDBusConnection*, gboolean, GError*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  if (tray->bus_closed_) tray->bus_closed_();
}

void SniTray::on_item_activated_cb(DbusmenuMenuitem*, guint, gpointer data) {
  const auto* entry = static_cast<const MenuEntry*>(data);
  // Exceptions must not cross the C callback; a failed action is dropped.
  try {
    run_tray_menu_action(entry->id, entry->owner->actions_);
  } catch (const std::exception& e) {
    g_debug("tray action %.*s failed: %s", static_cast<int>(entry->id.size()), entry->id.data(),
            e.what());
  }
}

void SniTray::on_name_acquired_cb(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->name_state_ = NameState::kOwned;
  tray->register_with_watcher();
}

void SniTray::on_name_lost_cb(GDBusConnection*, const char*, gpointer self) {
  // Without the well-known name the item still works under the unique name.
  auto* tray = static_cast<SniTray*>(self);
  if (tray->name_state_ == NameState::kPending) {
    tray->name_state_ = NameState::kFailed;
    tray->register_with_watcher();
  }
}

void SniTray::on_watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->watcher_present_ = true;
  tray->register_with_watcher();
}

void SniTray::on_watcher_vanished_cb(GDBusConnection*, const char*, gpointer self) {
  static_cast<SniTray*>(self)->watcher_present_ = false;
}

void SniTray::register_with_watcher() {
  if (watcher_present_ != true || name_state_ == NameState::kPending) return;
  const char* service = name_state_ == NameState::kOwned
                            ? bus_name_.c_str()
                            : g_dbus_connection_get_unique_name(bus_.get());
  // Fire and forget: a watcher that refuses us leaves the item unseen, and
  // the program runs on as it does with no watcher at all.
  g_dbus_connection_call(
      bus_.get(), kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
      g_variant_new("(s)", service), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer) {
        GErrorOut err;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out()));
        if (err) g_debug("tray: the watcher refused the item: %s", err.message());
      },
      nullptr);
}

// The item for the life of the program: when the session bus goes away
// the dead item is dropped and a new one is tried every few seconds, with
// the latest image and tooltip, until a bus is back.
class KeptTray final : public Tray {
 public:
  KeptTray(TrayPixmap icon, TrayActions actions)
      : icon_(std::move(icon)), actions_(std::move(actions)), item_(build()) {}
  KeptTray(const KeptTray&) = delete;
  KeptTray& operator=(const KeptTray&) = delete;
  ~KeptTray() override = default;

  void set_icon(TrayPixmap pixmap) override {
    if (item_) item_->set_icon(pixmap);
    icon_ = std::move(pixmap);
  }
  void set_tooltip(std::string_view text) override {
    tooltip_ = text;
    if (item_) item_->set_tooltip(text);
  }
  // While the bus is gone no panel shows the item.
  std::optional<bool> shown() const override {
    return item_ && !retry_ ? item_->shown() : std::optional<bool>(false);
  }

 private:
  static constexpr guint kRetrySeconds = 2;

  std::unique_ptr<SniTray> build() {
    auto item = std::make_unique<SniTray>(icon_, actions_, [this] { bus_closed(); });
    if (!tooltip_.empty()) item->set_tooltip(tooltip_);
    return item;
  }

  void bus_closed() {
    if (retry_) return;
    std::cerr << "Tickvane: the session bus went away; the tray is gone until it is back"
              << std::endl;
    // Not from inside the dead connection's own signal.
    retry_ = SourceId(g_timeout_add_seconds(
        kRetrySeconds,
        [](gpointer self) -> gboolean {
          auto* me = static_cast<KeptTray*>(self);
          me->item_.reset();
          try {
            me->item_ = me->build();
          } catch (const std::exception&) {
            return G_SOURCE_CONTINUE;
          }
          me->retry_.release();
          std::cerr << "Tickvane: the tray is back on the session bus" << std::endl;
          return G_SOURCE_REMOVE;
        },
        this));
  }

  TrayPixmap icon_;
  std::string tooltip_;
  TrayActions actions_;
  std::unique_ptr<SniTray> item_;
  SourceId retry_;
};

}  // namespace

std::unique_ptr<Tray> make_tray(TrayPixmap icon, TrayActions actions) {
  return std::make_unique<KeptTray>(std::move(icon), std::move(actions));
}

}  // namespace tkv
