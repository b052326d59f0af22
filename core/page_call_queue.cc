// SPDX-License-Identifier: MIT
#include "core/page_call_queue.h"

#include <utility>
#include <variant>

#include "core/worker.h"

namespace tkv {

// Runs page calls in arrival order. take() runs a text or queues it, run() refuses it, handles it
// or gives it to the worker, and the worker's answer returns through parsed(), which lets drain()
// go on. self_ points to the queue until the destructor nulls it, so holders of a copy can tell
// whether the queue still exists.
PageCallQueue::PageCallQueue(Worker worker, Handler handler)
    : worker_(std::move(worker)),
      handler_(std::move(handler)),
      self_(std::make_shared<PageCallQueue*>(this)) {}

PageCallQueue::~PageCallQueue() {
  *self_ = nullptr;
}

void PageCallQueue::take(std::string text, Reply settle) {
  // While drain() runs, a handler may call take() again; the second test puts that call behind
  // those already waiting.
  if (parsing_ || !waiting_.empty()) {
    waiting_.push_back({std::move(text), std::move(settle)});
    return;
  }
  run(std::move(text), std::move(settle));
}

void PageCallQueue::run(std::string text, Reply settle) {
  if (auto refusal = oversized_page_call(text)) {
    settle(CommandError{std::move(*refusal)});
    return;
  }
  if (text.size() <= kParseInBackgroundBytes) {
    const auto call = parse_page_call(text);
    if (!call) {
      settle(CommandError{page_call_error(text)});
      return;
    }
    handler_(*call, std::move(settle));
    return;
  }
  // Set before worker_ is called, so that even an immediate reply finds the flag to clear.
  parsing_ = true;
  auto shared = std::make_shared<const std::string>(std::move(text));
  std::weak_ptr<PageCallQueue*> weak = self_;
  worker_(
      [shared]() -> CommandResult {
        auto call = parse_page_call(*shared);
        if (!call) return CommandError{page_call_error(*shared)};
        Json message = Json::object();
        message["op"] = call->op;
        message["args"] = std::move(call->args);
        return message;
      },
      [weak, settle = std::move(settle)](CommandResult message) {
        const auto self = weak.lock();
        if (self && *self) (*self)->parsed(std::move(message), settle);
      });
}

void PageCallQueue::parsed(CommandResult message, const Reply& settle) {
  parsing_ = false;
  // settle or handler_ may destroy the queue; afterwards only this local copy may be read.
  const auto keep = self_;
  if (auto* error = std::get_if<CommandError>(&message)) {
    settle(std::move(*error));
  } else {
    auto& json = std::get<Json>(message);
    const PageCall call(json["op"].get<std::string>(), std::move(json["args"]));
    handler_(call, settle);
  }
  if (*keep) drain();
}

void PageCallQueue::drain() {
  const auto keep = self_;
  // *keep comes first because the members are gone once it is null.
  while (*keep && !parsing_ && !waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    run(std::move(next.text), std::move(next.settle));
  }
}

}  // namespace tkv
