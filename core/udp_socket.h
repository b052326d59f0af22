// SPDX-License-Identifier: MIT
// The few UDP socket and resolver calls the time query needs, behind one
// small interface so the exchange itself stays free of socket headers.
// The back end makes one (make_system_udp_network in core/backend.h); the
// POSIX one is services/udp_socket_posix.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tkv {

// A failed system call: the system's message and its numeric code,
// e.g. "Connection refused (os error 111)".
struct NetError {
  std::string text;
};

// One resolved address, opaque outside the implementation.
struct SocketAddress {
  std::vector<std::byte> bytes;
};

// An open, bound datagram socket; closed when destroyed.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Sets the receive time-out, then the send time-out.
  virtual void set_timeouts(std::chrono::milliseconds timeout) = 0;
  // After a successful connect only datagrams from that peer are received.
  virtual std::optional<NetError> connect(const SocketAddress& peer) = 0;
  virtual std::optional<NetError> send(std::span<const std::uint8_t> datagram) = 0;
  // Receives one datagram into `buffer` and returns its length. A datagram
  // that does not fit is an error, not a truncated reply.
  virtual std::variant<std::size_t, NetError> receive(std::span<std::uint8_t> buffer) = 0;
  virtual std::uint16_t local_port() const = 0;
};

class UdpNetwork {
 public:
  virtual ~UdpNetwork() = default;
  UdpNetwork() = default;
  UdpNetwork(const UdpNetwork&) = delete;
  UdpNetwork& operator=(const UdpNetwork&) = delete;

  // A fresh IPv4 datagram socket bound to 0.0.0.0 on a port the system picks.
  virtual std::variant<std::unique_ptr<UdpSocket>, NetError> open_ipv4() = 0;
  // Every address the system resolver gives for `host` and `port` (datagram
  // service), in the resolver's order; may be empty.
  virtual std::variant<std::vector<SocketAddress>, NetError> resolve(std::string_view host,
                                                                     std::string_view port) = 0;
};

}  // namespace tkv
