// SPDX-License-Identifier: MIT
// The window list on X11, from the window manager's EWMH view of the
// desktop. One call sends every request of a stage before it reads any
// reply: the root properties, then every property of every client window
// at once, so a call costs two round trips to the server however many
// windows are open. The connection is the lister's own, so no error of
// ours can reach the toolkit's connection: requests are checked, and an
// error (a window that went away mid-call) comes back with its reply.

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>

#include "services/window_list.h"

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
  // Some clients store the terminating NUL.
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return s;
}

bool contains(std::span<const xcb_atom_t> atoms, xcb_atom_t atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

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

// The requests of one client window, all in flight together.
struct ClientRequests {
  xcb_window_t window;
  xcb_get_property_cookie_t net_name, name, desktop, type, state, pid, extents;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
};

class X11WindowLister final : public WindowLister {
 public:
  X11WindowLister(std::string display, OwnWindows own)
      : display_(std::move(display)), own_(std::move(own)) {}

  std::vector<WindowRecord> list() override {
    // Opened on first use, and again after the server connection broke.
    if (!x_ || xcb_connection_has_error(x_->conn()) != 0) {
      x_ = std::make_unique<XcbConnection>(display_);
      ++round_trips_;
    }
    if (!x_->usable()) return {};
    return enumerate(*x_);
  }

  std::uint64_t round_trips() const override { return round_trips_; }

 private:
  std::vector<WindowRecord> enumerate(XcbConnection& x);

  std::string display_;
  OwnWindows own_;
  std::unique_ptr<XcbConnection> x_;
  std::uint64_t round_trips_ = 0;
};

std::vector<WindowRecord> X11WindowLister::enumerate(XcbConnection& x) {
  xcb_connection_t* c = x.conn();
  xcb_ewmh_connection_t* ewmh = x.ewmh();
  const xcb_window_t root = x.root();

  // Stage 1: what the window manager publishes on the root.
  const auto check_cookie = xcb_ewmh_get_supporting_wm_check(ewmh, root);
  const auto stacking_cookie = xcb_ewmh_get_client_list_stacking(ewmh, x.screen());
  const auto clients_cookie = xcb_ewmh_get_client_list(ewmh, x.screen());
  const auto desktop_cookie = xcb_ewmh_get_current_desktop(ewmh, x.screen());
  const auto check = property(c, check_cookie);
  const auto stacking = property(c, stacking_cookie);
  const auto clients = property(c, clients_cookie);
  const auto current_desktop = property(c, desktop_cookie);
  ++round_trips_;
  const auto check_window = items<xcb_window_t>(check);
  if (check_window.empty()) return {};  // no EWMH window manager
  // Bottom-most first; the client list in mapping order where a manager
  // publishes no stacking order.
  auto windows = items<xcb_window_t>(stacking);
  if (windows.empty()) windows = items<xcb_window_t>(clients);
  const auto desktop_items = items<std::uint32_t>(current_desktop);
  const std::uint32_t desktop = desktop_items.empty() ? 0 : desktop_items[0];

  // Stage 2: everything about every client, and the check window's own
  // property (a manager that died leaves a stale one on the root).
  const auto alive_cookie = xcb_ewmh_get_supporting_wm_check(ewmh, check_window[0]);
  std::vector<ClientRequests> requests;
  requests.reserve(windows.size());
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const xcb_window_t w = *it;
    requests.push_back({
        .window = w,
        .net_name = xcb_ewmh_get_wm_name(ewmh, w),
        .name = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 UINT32_MAX / 4),
        .desktop = xcb_ewmh_get_wm_desktop(ewmh, w),
        .type = xcb_ewmh_get_wm_window_type(ewmh, w),
        .state = xcb_ewmh_get_wm_state(ewmh, w),
        .pid = xcb_ewmh_get_wm_pid(ewmh, w),
        .extents = xcb_ewmh_get_frame_extents(ewmh, w),
        .geometry = xcb_get_geometry(c, w),
        .origin = xcb_translate_coordinates(c, w, root, 0, 0),
    });
  }

  const auto alive = property(c, alive_cookie);
  const auto alive_window = items<xcb_window_t>(alive);
  const bool manager_alive = !alive_window.empty() && alive_window[0] == check_window[0];

  std::unordered_set<std::uint64_t> own;
  if (own_) {
    for (const auto id : own_()) own.insert(id);
  }
  const auto our_pid = static_cast<std::uint32_t>(getpid());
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

  // Every reply is read, also those of windows already skipped, so that
  // none is left queued on the connection.
  std::vector<WindowRecord> out;
  for (const auto& r : requests) {
    const auto net_name = property(c, r.net_name);
    const auto name = property(c, r.name);
    const auto desktop_prop = property(c, r.desktop);
    const auto type = property(c, r.type);
    const auto state = property(c, r.state);
    const auto pid = property(c, r.pid);
    const auto extents = property(c, r.extents);
    const auto geometry =
        take_reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, r.geometry);
    const auto origin =
        take_reply<xcb_translate_coordinates_reply_t>(c, xcb_translate_coordinates_reply, r.origin);
    if (!manager_alive || !geometry || !origin) continue;  // gone mid-call

    const auto states = items<xcb_atom_t>(state);
    if (contains(states, ewmh->_NET_WM_STATE_HIDDEN)) continue;  // minimised

    std::string title;
    if (net_name && net_name->type == ewmh->UTF8_STRING) title = valid_utf8(text(net_name));
    if (title.empty() && name) {
      const auto raw = text(name);
      const std::string as_utf8 = valid_utf8(raw);
      // STRING is Latin-1; other encodings are taken as UTF-8 where they are.
      title = (name->type == XCB_ATOM_STRING || as_utf8 != raw) ? latin1_to_utf8(raw) : as_utf8;
    }
    if (title.empty()) continue;

    const auto on_desktop = items<std::uint32_t>(desktop_prop);
    if (!on_desktop.empty() && on_desktop[0] != kAllDesktops && on_desktop[0] != desktop) continue;

    // The first type this code knows decides; no type at all is normal.
    const auto types = items<xcb_atom_t>(type);
    const auto first_known = std::find_if(types.begin(), types.end(),
                                          [&](xcb_atom_t t) { return contains(known_types, t); });
    if (first_known != types.end() && !contains(listed_types, *first_known)) continue;
    if (contains(states, ewmh->_NET_WM_STATE_SKIP_TASKBAR)) continue;

    const auto pids = items<std::uint32_t>(pid);
    if (!pids.empty() && pids[0] == our_pid) continue;
    if (own.contains(r.window)) continue;

    const auto frame = items<std::uint32_t>(extents);  // left, right, top, bottom
    const std::int64_t left = frame.size() == 4 ? frame[0] : 0;
    const std::int64_t right = frame.size() == 4 ? frame[1] : 0;
    const std::int64_t top = frame.size() == 4 ? frame[2] : 0;
    const std::int64_t bottom = frame.size() == 4 ? frame[3] : 0;
    const std::int64_t border = geometry->border_width;
    const std::int64_t w = std::int64_t{geometry->width} + 2 * border + left + right;
    const std::int64_t h = std::int64_t{geometry->height} + 2 * border + top + bottom;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) continue;
    out.push_back({
        .title = std::move(title),
        .x = static_cast<std::int32_t>(origin->dst_x - border - left),
        .y = static_cast<std::int32_t>(origin->dst_y - border - top),
        .w = static_cast<std::int32_t>(w),
        .h = static_cast<std::int32_t>(h),
    });
  }
  ++round_trips_;
  return out;
}

}  // namespace

std::unique_ptr<WindowLister> make_window_lister(std::string display, OwnWindows own_windows) {
  return std::make_unique<X11WindowLister>(std::move(display), std::move(own_windows));
}

}  // namespace tkv
