// SPDX-License-Identifier: MIT
// The network time query behind the `ntp_time_ms` command: a minimal SNTP
// exchange with each time server in turn until one gives a usable answer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/udp_socket.h"

namespace tkv {

// Tried in this order: a content-delivery network's time service, the
// volunteer pool, and the default time source of the most common desktop OS.
inline constexpr std::array<std::string_view, 3> kTimeServers = {
    "time.cloudflare.com:123",
    "pool.ntp.org:123",
    "time.windows.com:123",
};

// How long one server may take to accept the request and to answer it.
inline constexpr std::chrono::milliseconds kServerTimeout{3000};

// The last server's failure: its entry, ": " and the reason.
struct NetworkTimeFailure {
  std::string text;
};

// Asks each entry ("host:port") in order and answers the first valid
// reply's milliseconds since the Unix epoch. Every attempt has a socket of
// its own; nothing is kept between calls. Blocks for up to the time-out per
// server (plus name resolution), so callers keep it off the UI thread.
std::variant<std::int64_t, NetworkTimeFailure> query_network_time(
    UdpNetwork& network, std::span<const std::string_view> servers,
    std::chrono::milliseconds timeout = kServerTimeout);

}  // namespace tkv
