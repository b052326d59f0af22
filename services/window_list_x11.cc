// SPDX-License-Identifier: MIT
// The window list on X11, from the window manager's EWMH view of the
// desktop. The connection is the lister's own, so no error of ours can reach
// the toolkit's connection: requests are checked, and an error (a window
// that went away mid-call) comes back with its reply or as an event that is
// dropped.
//
// A call sends every request of a batch before it reads any reply. The
// properties and size of each client window are kept from call to call and
// read again only after the server reports a change (PropertyNotify,
// ConfigureNotify, selected on each client): so in the steady state a call
// is one batch, one round trip, of the root's properties and each client's
// position. A second batch follows only for new clients and for changes
// reported during the first. The server delivers a change's event before
// the reply to any later request, so whatever changed before a call is in
// its answer.

#include <glib-unix.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "services/window_list.h"
#include "services/window_list_backends.h"

namespace tkv {
namespace {

struct FreeDeleter {
  // xcb hands out its replies and errors from malloc.
  void operator()(void* p) const {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using PropertyReply = XcbReply<xcb_get_property_reply_t>;

// A reply, or nothing when the request failed; the error is dropped.
template <typename T, typename Cookie, typename Fn>
XcbReply<T> take_reply(xcb_connection_t* c, Fn fn, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbReply<T> reply(fn(c, cookie, &error));
  const XcbReply<xcb_generic_error_t> dropped(error);
  return dropped ? nullptr : std::move(reply);
}

PropertyReply property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  auto r = take_reply<xcb_get_property_reply_t>(c, xcb_get_property_reply, cookie);
  if (r && r->type == XCB_ATOM_NONE) return nullptr;  // not set
  return r;
}

// The property's items of `format` bits; empty for a missing property or
// one of another format.
template <typename T>
std::span<const T> items(const PropertyReply& r) {
  if (!r || r->format != sizeof(T) * 8) return {};
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(r.get())) / sizeof(T);
  return {static_cast<const T*>(xcb_get_property_value(r.get())), count};
}

std::string_view text(const PropertyReply& r) {
  const auto bytes = items<char>(r);
  std::string_view s(bytes.data(), bytes.size());
  // A title read in part may end inside a character: that piece goes.
  if (r && r->bytes_after > 0) return without_cut_utf8_tail(s);
  // Some clients store the terminating NUL.
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return s;
}

bool contains(std::span<const xcb_atom_t> atoms, xcb_atom_t atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// Any program may set any size of property on its windows (or the root's):
// a call reads at most this much of each, in 32-bit units, so that neither
// its time nor its memory depends on what others set. A title longer than
// kMaxTitleBytes is cut there; a list of window states or types longer
// than 64 holds nothing a real window sets; a client list longer than
// 16384 windows is cut.
constexpr std::uint32_t kTitleUnits = kMaxTitleBytes / 4;
constexpr std::uint32_t kAtomListUnits = 64;
constexpr std::uint32_t kWindowListUnits = 16384;

class XcbConnection {
 public:
  explicit XcbConnection(const std::string& display) {
    int screen = 0;
    conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (xcb_connection_has_error(conn_)) return;
    screen_ = screen;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn_, &ewmh_);
    xcb_generic_error_t* error = nullptr;
    atoms_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, &error) != 0;
    const XcbReply<xcb_generic_error_t> dropped(error);
  }
  ~XcbConnection() {
    if (atoms_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(conn_);
  }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  bool usable() const { return atoms_ && xcb_connection_has_error(conn_) == 0; }
  xcb_connection_t* conn() const { return conn_; }
  xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
  int screen() const { return screen_; }
  xcb_window_t root() const { return ewmh_.screens[screen_]->root; }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  int screen_ = 0;
  bool atoms_ = false;
};

using Origin = std::pair<std::int16_t, std::int16_t>;

// The property requests of one client window, all in flight together.
struct PropertyRequests {
  xcb_get_property_cookie_t net_name, name, desktop, type, state, pid, extents, shadow;
};

// What the filters and the rectangle need of one client window, kept
// between calls. Each part is read again only after the server reports a
// change to it: a property (PropertyNotify on the client), the size
// (ConfigureNotify on the client carries it), the position in root
// coordinates (the client moved in its parent or was reparented, or any
// top-level window, such as the manager's frame around it, was moved or
// resized: a ConfigureNotify from the root's substructure).
struct Client {
  std::string title;  // valid UTF-8; empty: none
  bool hidden = false;
  bool skip_taskbar = false;
  bool listed_type = true;
  bool our_pid = false;
  std::optional<std::uint32_t> desktop;
  std::array<std::int64_t, 4> extents{};  // left, right, top, bottom
  // A window that draws its own decorations (GTK's client-side ones) has an
  // invisible margin for its shadow around what shows: left, right, top,
  // bottom, within the client.
  std::array<std::int64_t, 4> shadow{};
  std::int64_t width = 0, height = 0, border = 0;
  std::optional<Origin> origin;  // the client's top-left in root coordinates
  bool stale = true;             // properties to read again
  bool moved = true;             // origin to read again
};

// One connection to the server and what it has learnt about the client
// windows; made anew when the connection breaks.
class Session {
 public:
  explicit Session(const std::string& display) : x_(display) {
    if (!x_.usable()) return;
    constexpr std::string_view kShadowAtom = "_GTK_FRAME_EXTENTS";
    const auto cookie = xcb_intern_atom(x_.conn(), 0, kShadowAtom.size(), kShadowAtom.data());
    if (const auto atom =
            take_reply<xcb_intern_atom_reply_t>(x_.conn(), xcb_intern_atom_reply, cookie)) {
      shadow_atom_ = atom->atom;
    }
    // Every top-level window's moves and size changes: the frames the
    // window manager puts around the clients are among them.
    constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_.conn(), x_.root(), XCB_CW_EVENT_MASK, &kRootEvents);
    // Events are read whenever the connection has some, so they never pile
    // up on the server between calls; a call also reads them itself.
    watch_ =
        g_unix_fd_add(xcb_get_file_descriptor(x_.conn()),
                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
  }
  ~Session() {
    if (watch_ != 0) g_source_remove(watch_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool broken() const { return xcb_connection_has_error(x_.conn()) != 0; }
  bool usable() const { return x_.usable(); }
  std::vector<WindowRecord> enumerate(const OwnWindows& own, std::uint64_t& round_trips);

 private:
  static gboolean on_readable(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
    auto* session = static_cast<Session*>(self);
    session->absorb_events();
    if (!session->broken()) return G_SOURCE_CONTINUE;
    session->watch_ = 0;
    return G_SOURCE_REMOVE;
  }

  // Applies every event the connection holds to the cache.
  void absorb_events();
  // The client an event on `event_window` about `window` concerns; nothing
  // when it is about a top-level window, which may hold any client.
  Client* client_of(xcb_window_t event_window, xcb_window_t window);
  // A notice on `event_window` that `window` moved or changed size (a
  // configure, reparent or gravity notice): the client's origin is read
  // again, or every client's when a top-level window moved, which may hold
  // any of them. Answers the client the notice is about, if any.
  Client* note_move(xcb_window_t event_window, xcb_window_t window);
  PropertyRequests request_properties(xcb_window_t w);
  void read_properties(const PropertyRequests& r, Client& client);

  XcbConnection x_;
  xcb_atom_t shadow_atom_ = XCB_ATOM_NONE;
  guint watch_ = 0;
  std::unordered_map<xcb_window_t, Client> clients_;
  xcb_window_t check_window_ = XCB_WINDOW_NONE;
};

Client* Session::client_of(xcb_window_t event_window, xcb_window_t window) {
  if (event_window == x_.root()) return nullptr;
  const auto it = clients_.find(window);
  return it == clients_.end() ? nullptr : &it->second;
}

Client* Session::note_move(xcb_window_t event_window, xcb_window_t window) {
  Client* client = client_of(event_window, window);
  if (client) {
    client->moved = true;
  } else if (event_window == x_.root()) {
    for (auto& entry : clients_) entry.second.moved = true;
  }
  return client;
}

void Session::absorb_events() {
  while (true) {
    const XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(x_.conn()));
    if (!event) return;
    // Errors of requests whose replies were read already, or of events
    // selected on a window that has gone, fall to the default: nothing to do.
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (Client* client = client_of(XCB_WINDOW_NONE, e->window)) client->stale = true;
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
        Client* client = note_move(e->event, e->window);
        // The manager's own notice of a frame move (ICCCM) is sent, not
        // made by the server: only the server's carries the real size.
        if (client && (event->response_type & 0x80) == 0) {
          client->width = e->width;
          client->height = e->height;
          client->border = e->border_width;
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get());
        note_move(e->event, e->window);
        break;
      }
      case XCB_GRAVITY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_gravity_notify_event_t*>(event.get());
        note_move(e->event, e->window);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
        clients_.erase(e->window);
        break;
      }
      default:
        break;
    }
  }
}

PropertyRequests Session::request_properties(xcb_window_t w) {
  xcb_connection_t* c = x_.conn();
  xcb_ewmh_connection_t* ewmh = x_.ewmh();
  return {
      .net_name = xcb_get_property(c, 0, w, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING, 0, kTitleUnits),
      .name =
          xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleUnits),
      .desktop = xcb_ewmh_get_wm_desktop(ewmh, w),
      .type =
          xcb_get_property(c, 0, w, ewmh->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, kAtomListUnits),
      .state = xcb_get_property(c, 0, w, ewmh->_NET_WM_STATE, XCB_ATOM_ATOM, 0, kAtomListUnits),
      .pid = xcb_ewmh_get_wm_pid(ewmh, w),
      .extents = xcb_ewmh_get_frame_extents(ewmh, w),
      .shadow = xcb_get_property(c, 0, w, shadow_atom_, XCB_ATOM_CARDINAL, 0, 4),
  };
}

void Session::read_properties(const PropertyRequests& r, Client& client) {
  xcb_connection_t* c = x_.conn();
  xcb_ewmh_connection_t* ewmh = x_.ewmh();
  const auto net_name = property(c, r.net_name);
  const auto name = property(c, r.name);
  const auto desktop = property(c, r.desktop);
  const auto type = property(c, r.type);
  const auto state = property(c, r.state);
  const auto pid = property(c, r.pid);
  const auto extents = property(c, r.extents);
  const auto shadow = property(c, r.shadow);

  client.title.clear();
  if (net_name && net_name->type == ewmh->UTF8_STRING) client.title = valid_utf8(text(net_name));
  if (client.title.empty() && name) {
    const auto raw = text(name);
    std::string as_utf8 = valid_utf8(raw);
    // STRING is Latin-1; other encodings are taken as UTF-8 where they are.
    client.title = (name->type == XCB_ATOM_STRING || as_utf8 != raw) ? latin1_to_utf8(raw)
                                                                     : std::move(as_utf8);
  }

  const auto states = items<xcb_atom_t>(state);
  client.hidden = contains(states, ewmh->_NET_WM_STATE_HIDDEN);
  client.skip_taskbar = contains(states, ewmh->_NET_WM_STATE_SKIP_TASKBAR);

  const auto on_desktop = items<std::uint32_t>(desktop);
  client.desktop = on_desktop.empty() ? std::nullopt : std::optional(on_desktop[0]);

  // The first type this code knows decides; no type at all is normal.
  const std::array<xcb_atom_t, 2> listed_types = {ewmh->_NET_WM_WINDOW_TYPE_NORMAL,
                                                  ewmh->_NET_WM_WINDOW_TYPE_DIALOG};
  const std::array<xcb_atom_t, 14> known_types = {
      ewmh->_NET_WM_WINDOW_TYPE_NORMAL,        ewmh->_NET_WM_WINDOW_TYPE_DIALOG,
      ewmh->_NET_WM_WINDOW_TYPE_DESKTOP,       ewmh->_NET_WM_WINDOW_TYPE_DOCK,
      ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR,       ewmh->_NET_WM_WINDOW_TYPE_MENU,
      ewmh->_NET_WM_WINDOW_TYPE_UTILITY,       ewmh->_NET_WM_WINDOW_TYPE_SPLASH,
      ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU,
      ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP,       ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION,
      ewmh->_NET_WM_WINDOW_TYPE_COMBO,         ewmh->_NET_WM_WINDOW_TYPE_DND,
  };
  const auto types = items<xcb_atom_t>(type);
  const auto first_known = std::find_if(types.begin(), types.end(),
                                        [&](xcb_atom_t t) { return contains(known_types, t); });
  client.listed_type = first_known == types.end() || contains(listed_types, *first_known);

  const auto pids = items<std::uint32_t>(pid);
  client.our_pid = !pids.empty() && pids[0] == static_cast<std::uint32_t>(getpid());

  const auto frame = items<std::uint32_t>(extents);  // left, right, top, bottom
  client.extents = {};
  if (frame.size() == 4) client.extents = {frame[0], frame[1], frame[2], frame[3]};
  const auto margin = items<std::uint32_t>(shadow);  // left, right, top, bottom
  client.shadow = {};
  if (margin.size() == 4) client.shadow = {margin[0], margin[1], margin[2], margin[3]};
}

std::vector<WindowRecord> Session::enumerate(const OwnWindows& own_windows,
                                             std::uint64_t& round_trips) {
  xcb_connection_t* c = x_.conn();
  xcb_ewmh_connection_t* ewmh = x_.ewmh();
  const xcb_window_t root = x_.root();
  absorb_events();

  // What is asked about one client in a batch.
  struct Asked {
    xcb_window_t window;
    std::optional<xcb_get_geometry_cookie_t> geometry;  // a client not seen before
    std::optional<xcb_translate_coordinates_cookie_t> origin;
    std::optional<PropertyRequests> properties;
  };
  // Asks what is not known of `client`, from now on: an event from now
  // on means a change after these reads.
  const auto ask = [&](xcb_window_t w, Client& client) {
    Asked asked{w, std::nullopt, std::nullopt, std::nullopt};
    if (client.moved) asked.origin = xcb_translate_coordinates(c, w, root, 0, 0);
    if (client.stale) asked.properties = request_properties(w);
    client.moved = false;
    client.stale = false;
    return asked;
  };
  // Reads the replies of `asked`; false when the window has gone.
  const auto read = [&](const Asked& asked) {
    Client scratch;
    const auto it = clients_.find(asked.window);
    Client& client = asked.geometry || it == clients_.end() ? scratch : it->second;
    if (asked.properties) read_properties(*asked.properties, client);
    bool there = true;
    if (asked.geometry) {
      const auto geometry =
          take_reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, *asked.geometry);
      there = geometry != nullptr;
      if (geometry) {
        client.width = geometry->width;
        client.height = geometry->height;
        client.border = geometry->border_width;
      }
    }
    if (asked.origin) {
      const auto origin = take_reply<xcb_translate_coordinates_reply_t>(
          c, xcb_translate_coordinates_reply, *asked.origin);
      there = there && origin != nullptr;
      if (origin) client.origin = Origin{origin->dst_x, origin->dst_y};
    }
    if (!there) {
      clients_.erase(asked.window);  // gone mid-call
    } else if (asked.geometry) {
      client.moved = false;
      client.stale = false;
      clients_.insert_or_assign(asked.window, std::move(client));
    }
  };

  // First batch: what the window manager publishes on the root, whether it
  // is still alive (a manager that died leaves a stale check window on the
  // root), and whatever changed since the last call. Its replies also bring
  // every event the server sent before it answered, so this one round trip
  // tells whether anything else changed; in the steady state it is the
  // only one, and asks nothing about the clients.
  const auto check_cookie = xcb_ewmh_get_supporting_wm_check(ewmh, root);
  const auto stacking_cookie = xcb_get_property(c, 0, root, ewmh->_NET_CLIENT_LIST_STACKING,
                                                XCB_ATOM_WINDOW, 0, kWindowListUnits);
  const auto clients_cookie =
      xcb_get_property(c, 0, root, ewmh->_NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, kWindowListUnits);
  const auto desktop_cookie = xcb_ewmh_get_current_desktop(ewmh, x_.screen());
  std::optional<xcb_get_property_cookie_t> alive_cookie;
  if (check_window_ != XCB_WINDOW_NONE) {
    alive_cookie = xcb_ewmh_get_supporting_wm_check(ewmh, check_window_);
  }
  std::vector<Asked> asked;
  for (auto& [w, client] : clients_) {
    if (client.moved || client.stale) asked.push_back(ask(w, client));
  }

  const auto check = property(c, check_cookie);
  const auto stacking = property(c, stacking_cookie);
  const auto client_list = property(c, clients_cookie);
  const auto current_desktop = property(c, desktop_cookie);
  PropertyReply alive;
  if (alive_cookie) alive = property(c, *alive_cookie);
  // Every reply is read, also those of windows that turn out gone, so that
  // none is left queued on the connection.
  for (const auto& a : asked) read(a);
  ++round_trips;
  // The events that came before those replies: changes the server made
  // before it answered.
  absorb_events();

  const auto check_items = items<xcb_window_t>(check);
  if (check_items.empty()) {  // no EWMH window manager
    check_window_ = XCB_WINDOW_NONE;
    return {};
  }
  // Bottom-most first; the client list in mapping order where a manager
  // publishes no stacking order.
  auto windows = items<xcb_window_t>(stacking);
  if (windows.empty()) windows = items<xcb_window_t>(client_list);
  const auto desktop_items = items<std::uint32_t>(current_desktop);
  const std::uint32_t desktop = desktop_items.empty() ? 0 : desktop_items[0];

  // Second batch, only when something is new or changed: every request
  // about a client not seen before (its events selected first, so that no
  // change after the reads goes unnoticed), what changed during the first
  // batch, and a new check window's own property.
  const bool new_check = check_items[0] != check_window_;
  check_window_ = check_items[0];
  if (new_check) alive_cookie = xcb_ewmh_get_supporting_wm_check(ewmh, check_window_);
  asked.clear();
  for (const xcb_window_t w : windows) {
    const auto it = clients_.find(w);
    if (it == clients_.end()) {
      constexpr std::uint32_t kEvents =
          XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &kEvents);
      Client fresh;
      auto a = ask(w, fresh);
      a.geometry = xcb_get_geometry(c, w);
      asked.push_back(a);
    } else if (it->second.moved || it->second.stale) {
      asked.push_back(ask(w, it->second));
    }
  }
  if (new_check || !asked.empty()) {
    if (new_check) alive = property(c, *alive_cookie);
    for (const auto& a : asked) read(a);
    ++round_trips;
    absorb_events();
  }
  const auto alive_items = items<xcb_window_t>(alive);
  if (alive_items.empty() || alive_items[0] != check_window_) return {};  // the manager died

  // Windows the manager no longer lists are forgotten, and their events
  // no longer selected.
  if (clients_.size() > windows.size()) {
    const std::unordered_set<xcb_window_t> listed(windows.begin(), windows.end());
    std::erase_if(clients_, [&](const auto& entry) {
      if (listed.contains(entry.first)) return false;
      constexpr std::uint32_t kNoEvents = 0;
      xcb_change_window_attributes(c, entry.first, XCB_CW_EVENT_MASK, &kNoEvents);
      return true;
    });
    xcb_flush(c);
  }

  std::unordered_set<std::uint64_t> own;
  if (own_windows) {
    for (const auto id : own_windows()) own.insert(id);
  }
  std::vector<WindowRecord> out;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto found = clients_.find(*it);
    if (found == clients_.end() || !found->second.origin) continue;  // gone mid-call
    const Client& client = found->second;
    if (client.hidden) continue;  // minimised
    if (client.title.empty()) continue;
    if (client.desktop && *client.desktop != kAllDesktops && *client.desktop != desktop) continue;
    if (!client.listed_type || client.skip_taskbar) continue;
    if (client.our_pid || own.contains(*it)) continue;

    // The frame the window manager adds, less the client's own shadow
    // margin: what shows on screen.
    const auto [frame_left, frame_right, frame_top, frame_bottom] = client.extents;
    const auto [shadow_left, shadow_right, shadow_top, shadow_bottom] = client.shadow;
    const std::int64_t left = frame_left - shadow_left;
    const std::int64_t top = frame_top - shadow_top;
    const std::int64_t w = client.width + 2 * client.border + left + frame_right - shadow_right;
    const std::int64_t h = client.height + 2 * client.border + top + frame_bottom - shadow_bottom;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) continue;
    out.push_back({
        .title = client.title,
        .x = static_cast<std::int32_t>(client.origin->first - client.border - left),
        .y = static_cast<std::int32_t>(client.origin->second - client.border - top),
        .w = static_cast<std::int32_t>(w),
        .h = static_cast<std::int32_t>(h),
    });
  }
  return out;
}

class X11WindowLister final : public WindowLister {
 public:
  X11WindowLister(std::string display, OwnWindows own)
      : display_(std::move(display)), own_(std::move(own)) {}

  std::vector<WindowRecord> list() override {
    // Opened on first use, and again after the server connection broke.
    if (!session_ || session_->broken()) {
      session_.reset();
      session_ = std::make_unique<Session>(display_);
      ++round_trips_;
    }
    if (!session_->usable()) return {};
    return session_->enumerate(own_, round_trips_);
  }

  std::uint64_t round_trips() const override { return round_trips_; }

 private:
  std::string display_;
  OwnWindows own_;
  std::unique_ptr<Session> session_;
  std::uint64_t round_trips_ = 0;
};

}  // namespace

std::unique_ptr<WindowLister> make_x11_window_lister(std::string display, OwnWindows own_windows) {
  return std::make_unique<X11WindowLister>(std::move(display), std::move(own_windows));
}

}  // namespace tkv
