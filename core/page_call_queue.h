// SPDX-License-Identifier: MIT
// The page calls of one window, handled in the order they came. A long call
// (a large tray image) is parsed on a worker thread, so that the UI thread
// never spends more than a frame on one; calls that come meanwhile wait
// behind it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/commands.h"
#include "core/page_call.h"
#include "core/worker.h"

namespace tkv {

// Call texts longer than this are parsed off the UI thread. Only a tray
// image larger than 64 x 64 gets there: every other call is refused above
// kMaxOrdinaryPageCallBytes.
inline constexpr std::size_t kParseInBackgroundBytes = 64u << 10;

class PageCallQueue {
 public:
  // Runs a parsed call on the UI thread; `settle` answers the page.
  using Handler = std::function<void(const PageCall& call, Reply settle)>;

  // Long calls are parsed by `worker`.
  PageCallQueue(Worker worker, Handler handler);
  // A call being parsed when the queue goes is dropped unanswered, with the
  // calls waiting behind it.
  ~PageCallQueue();
  PageCallQueue(const PageCallQueue&) = delete;
  PageCallQueue& operator=(const PageCallQueue&) = delete;

  // Takes one call text from the page: refused by size, parsed and handled
  // at once, or queued behind a call still being parsed.
  void take(std::string text, Reply settle);

  // True while a call is parsed off the UI thread.
  bool parsing() const { return parsing_; }

 private:
  struct Waiting {
    std::string text;
    Reply settle;
  };
  void run(std::string text, Reply settle);
  void parsed(CommandResult message, const Reply& settle);
  void drain();

  Worker worker_;
  Handler handler_;
  std::deque<Waiting> waiting_;
  bool parsing_ = false;
  // Shared with the worker's reply and with drain(): null once the queue
  // is gone.
  std::shared_ptr<PageCallQueue*> self_;
};

}  // namespace tkv
