// SPDX-License-Identifier: MIT
// The desktop signals of core/backend.h on Linux: a wake as the login
// manager says it (sleep_watch_gio.cc), monitors and work areas as GDK and
// the window manager say them (screen_watch_gtk.cc).
#include <memory>
#include <utility>

#include "core/backend.h"
#include "host/screen_watch.h"
#include "host/sleep_watch.h"

namespace tkv {
namespace {

template <typename Watch>
class Held final : public DesktopWatch {
 public:
  explicit Held(std::function<void()> notify) : watch_(std::move(notify)) {}

 private:
  Watch watch_;
};

}  // namespace

std::unique_ptr<DesktopWatch> watch_wake(std::function<void()> on_wake) {
  return std::make_unique<Held<SleepWatch>>(std::move(on_wake));
}

std::unique_ptr<DesktopWatch> watch_screens(std::function<void()> on_change) {
  return std::make_unique<Held<ScreenWatch>>(std::move(on_change));
}

}  // namespace tkv
