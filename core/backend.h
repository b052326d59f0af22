// SPDX-License-Identifier: MIT
// What a platform back end provides: every function below is defined once
// per platform, and nothing else of the program touches the platform. The
// types they hand over live in the core headers included here; what each
// duty means in full, and which file of the Linux back end does it, is in
// docs/backends.md.
//
// Threads: everything runs on the UI thread (the thread that runs the main
// loop) unless its comment says otherwise.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/commands.h"
#include "core/instance.h"
#include "core/tray.h"
#include "core/udp_socket.h"
#include "core/web_host.h"
#include "core/window_lister.h"
#include "core/worker.h"

namespace tkv {

// --- Web host ------------------------------------------------------------
// The web engine with the application's pages (core/web_host.h). Throws
// std::runtime_error with the reason when the engine cannot start. `events`
// outlives the host and its windows.
std::unique_ptr<WebHost> make_web_host(WebHostConfig config, WebWindowEvents& events);

// Ends the web engine after the last window has gone: `host` is destroyed,
// then the main loop runs until what the pages stored is on the disk. Gives
// up after `limit`, or as soon as `cut()` returns true, saying so on
// standard error.
void end_web_host(std::unique_ptr<WebHost> host, std::chrono::milliseconds limit,
                  const std::function<bool()>& cut);

// --- Tray ----------------------------------------------------------------
// The notification-area icon with `icon` as its first image, the tooltip
// kTrayInitialTooltip and the menu kTrayMenu (core/tray.h), whose entries
// run `actions`. Throws std::runtime_error with the reason when the item
// cannot be built; with no panel to show it, it is built all the same and
// says so through Tray::shown(). Destroying it removes the item.
std::unique_ptr<Tray> make_tray(TrayPixmap icon, TrayActions actions);

// --- Window lister -------------------------------------------------------
// The lister of the other applications' windows on `display` (empty: the
// default one; a platform with a single desktop ignores it), never listing
// those `own_windows` names (core/window_lister.h).
std::unique_ptr<WindowLister> make_window_lister(std::string display, OwnWindows own_windows);

// --- UDP -----------------------------------------------------------------
// The system's datagram sockets and resolver (core/udp_socket.h), for the
// network time query. Called on a worker thread.
std::unique_ptr<UdpNetwork> make_system_udp_network();

// --- Single instance -----------------------------------------------------
// Claims the program's identifier `id` for this session, or hands `request`
// to the program that holds it (core/instance.h); a program that is ending
// is waited for, and the claim made after it. A `quit` request claims
// nothing: with no program running, or one ending, it is done at once
// (handed_over). Without a way to tell (no session bus) the outcome is
// no_bus and the program runs unguarded. Throws std::runtime_error with the
// reason when the running program does not take the request (a request
// that timed out is not sent again: it may have been taken), and when the
// holder of the name does not run this program's executable. Runs before
// the toolkit starts.
InstanceClaim claim_instance(const std::string& id, const LaunchRequest& request);

// --- Worker --------------------------------------------------------------
// A Worker (core/worker.h): `work` runs on a worker thread and must not
// touch the toolkit; `reply` is called with its result on the UI thread.
void run_in_background(std::function<CommandResult()> work, Reply reply);

// --- Start at login ------------------------------------------------------
// Whether the desktop starts this executable when the user logs in. Each
// call may block on files or a registry, so the commands run it on the
// worker; each throws std::runtime_error with the system's text.
namespace start_at_login {
// Starts this executable, exactly, at login (written again when it exists);
// refused, with refusal()'s text, for an executable that must not start.
void enable();
// Stops it; an entry that does not exist is an error.
void disable();
// The entry exists and the user has not turned it off in the desktop's
// own settings.
bool is_enabled();
// At start, on the UI thread: an entry whose program is gone (a removed
// build, a moved binary) is pointed at this executable, so that start at
// login keeps working, unless refusal() refuses it; anything else is left
// alone. Never throws: a failure or a refusal is written to standard error.
void repoint();
// Why a login entry must not start this executable (it lies where another
// user could change or replace it), or nothing.
std::optional<std::string> refusal();
}  // namespace start_at_login

// --- Desktop signals -----------------------------------------------------
// Tells of a desktop change for as long as it lives; destroying it stops.
class DesktopWatch {
 public:
  virtual ~DesktopWatch() = default;

 protected:
  DesktopWatch() = default;
  DesktopWatch(const DesktopWatch&) = default;
  DesktopWatch& operator=(const DesktopWatch&) = default;
};

// `on_wake` runs after each wake of the machine from sleep. Where the
// platform cannot tell, it never runs (the pages notice a wake by their
// clocks, later).
std::unique_ptr<DesktopWatch> watch_wake(std::function<void()> on_wake);

// `on_change` runs once a change of the monitors or their work areas (a
// monitor added or removed, the layout changed, a panel that came, went or
// moved) has settled: a burst of changes is told once.
std::unique_ptr<DesktopWatch> watch_screens(std::function<void()> on_change);

// --- Audio latency -------------------------------------------------------
// Registers `audio_output_latency` (core/page_operations.h): how long the
// pages' sound waits in the system's mixer before it is heard, as
// {"latency": seconds, "streams": n, "age_ms": ms}, or {"latency": null,
// "reason": text} without a figure. It answers at once with the latest
// figure; the mixer is asked in the background.
void add_audio_latency_command(CommandRegistry& registry);

}  // namespace tkv
