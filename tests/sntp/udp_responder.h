// SPDX-License-Identifier: MIT
// A real UDP time server on 127.0.0.1 for tests: it answers every datagram
// with a reply chosen by the test (or stays silent) and remembers what it
// received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/sntp/ntp_reply.h"

namespace tkv::testing {

// A bound UDP socket on 127.0.0.1 with a system-chosen port.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0, left by the zeroed address, lets the system choose. A throwing constructor runs no
    // destructor, so the descriptor is closed by hand here.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind failed");
    }
    // Reads the address back, since only the kernel knows which port it chose.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }
  // The descriptor has one owner; a copy would close it a second time.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  std::string entry() const { return "127.0.0.1:" + std::to_string(port_); }

  void send_to(std::uint16_t port, const Bytes& datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// The constructor starts a thread that runs serve() until the destructor stops it. The test's
// thread shares requests_ and hook_ with it under mutex_.
class UdpResponder {
 public:
  // `reply` empty: the server stays silent.
  explicit UdpResponder(std::optional<Bytes> reply) : reply_(std::move(reply)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~UdpResponder() {
    // The loop sees the flag after at most one 20 ms poll, or once a running hook and reply are
    // done; the join then keeps the members alive until the thread has left them.
    stop_ = true;
    thread_.join();
  }
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  std::string entry() const { return socket_.entry(); }
  std::uint16_t port() const { return socket_.port(); }

  // Called with the client's port before each reply goes out.
  void before_reply(std::function<void(std::uint16_t)> hook) {
    // Replaces the hook for later datagrams; nullptr removes it.
    const std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<Bytes> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::array<std::uint8_t, 2048> buffer{};
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      // Copied out so that the hook runs without the lock: it may take seconds, and may itself
      // call requests().
      std::function<void(std::uint16_t)> hook;
      {
        const std::lock_guard lock(mutex_);
        // Recorded before the reply goes out, so a client that has its answer finds its request
        // listed. An empty datagram counts as well.
        requests_.emplace_back(buffer.begin(), buffer.begin() + n);
        hook = hook_;
      }
      if (hook) hook(ntohs(from.sin_port));
      // An engaged but empty reply still sends a zero-length datagram; only nullopt means silence.
      if (reply_) {
        ::sendto(socket_.fd(), reply_->data(), reply_->size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  LoopbackSocket socket_;
  std::optional<Bytes> reply_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> requests_;
  std::function<void(std::uint16_t)> hook_;
  // Started in the constructor's body, when the socket is bound and the other members it uses are
  // ready.
  std::thread thread_;
};

}  // namespace tkv::testing
