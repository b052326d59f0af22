// SPDX-License-Identifier: MIT
// Winsock and getaddrinfo behind the UdpNetwork interface: the same socket
// calls as the POSIX back end, with Winsock's own error texts and codes.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <winsock2.h>
#include <windows.h>
#include <mswsock.h>
#include <ws2tcpip.h>
// clang-format on

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "win32/text_win32.h"

namespace tkv {
namespace {

using win32::system_text;
using win32::widen;

NetError winsock_error(int code) {
  return NetError{system_text(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) +
                  ")"};
}

NetError resolver_error(int code) {
  return NetError{system_text(static_cast<DWORD>(code)) + " (resolver error " +
                  std::to_string(code) + ")"};
}

// Winsock is started once for the process and stays up until it ends: the
// time query runs now and then for the program's whole life.
std::optional<NetError> start_winsock() {
  static std::once_flag once;
  static int started = -1;
  std::call_once(once, [] {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (started != 0) return winsock_error(started);
  return std::nullopt;
}

class SocketHandle {
 public:
  explicit SocketHandle(SOCKET socket) : socket_(socket) {}
  ~SocketHandle() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

struct AddrinfoFree {
  void operator()(addrinfoW* list) const { FreeAddrInfoW(list); }
};

class WinsockUdpSocket final : public UdpSocket {
 public:
  explicit WinsockUdpSocket(SOCKET socket) : socket_(socket) {}

  void set_timeouts(std::chrono::milliseconds timeout) override {
    // Winsock takes the time-outs as a DWORD of milliseconds. A socket
    // without them still works, only a silent server then blocks longer.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    (void)setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                     sizeof ms);
    (void)setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
                     sizeof ms);
  }

  std::optional<NetError> connect(const SocketAddress& peer) override {
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(peer.bytes.data()),
                  static_cast<int>(peer.bytes.size())) != 0) {
      return winsock_error(WSAGetLastError());
    }
    discard_queued();
    return std::nullopt;
  }

  std::optional<NetError> send(std::span<const std::uint8_t> datagram) override {
    if (::send(socket_.get(), reinterpret_cast<const char*>(datagram.data()),
               static_cast<int>(datagram.size()), 0) == SOCKET_ERROR) {
      return winsock_error(WSAGetLastError());
    }
    return std::nullopt;
  }

  std::variant<std::size_t, NetError> receive(std::span<std::uint8_t> buffer) override {
    // Winsock fails a datagram that does not fit with WSAEMSGSIZE: a reply
    // too long is an error, never read as a short one.
    const int n = ::recv(socket_.get(), reinterpret_cast<char*>(buffer.data()),
                         static_cast<int>(buffer.size()), 0);
    if (n == SOCKET_ERROR) return winsock_error(WSAGetLastError());
    return static_cast<std::size_t>(n);
  }

  std::uint16_t local_port() const override {
    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
  }

 private:
  // The socket is bound, and so reachable by anyone, from its creation
  // until connect() narrows it to the server. Whatever arrived in between
  // came before the request went out and cannot be the answer.
  void discard_queued() {
    char scratch[1];
    for (int i = 0; i < 1024; ++i) {
      WSAPOLLFD ready{socket_.get(), POLLRDNORM, 0};
      if (WSAPoll(&ready, 1, 0) != 1) return;
      // Longer datagrams fail with WSAEMSGSIZE and are gone all the same.
      if (::recv(socket_.get(), scratch, sizeof scratch, 0) == SOCKET_ERROR &&
          WSAGetLastError() != WSAEMSGSIZE) {
        return;
      }
    }
  }

  SocketHandle socket_;
};

class WinsockUdpNetwork final : public UdpNetwork {
 public:
  std::variant<std::unique_ptr<UdpSocket>, NetError> open_ipv4() override {
    if (auto failed = start_winsock()) return *failed;
    // Not inheritable, as SOCK_CLOEXEC makes it on Linux; overlapped as
    // socket() makes it, without which Wine blocks a receive past its
    // SO_RCVTIMEO (a silent server would hold the query for ever).
    const SOCKET raw = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) return winsock_error(WSAGetLastError());
    auto socket = std::make_unique<WinsockUdpSocket>(raw);
    // A datagram answered by "port unreachable" would otherwise fail the
    // next recv with WSAECONNRESET on Windows; the POSIX socket is not told
    // either, and the exchange treats both as silence until its time-out.
    BOOL report = FALSE;
    DWORD returned = 0;
    (void)WSAIoctl(raw, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
                   nullptr);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(raw, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      return winsock_error(WSAGetLastError());
    }
    return std::unique_ptr<UdpSocket>(std::move(socket));
  }

  std::variant<std::vector<SocketAddress>, NetError> resolve(std::string_view host,
                                                             std::string_view port) override {
    if (auto failed = start_winsock()) return *failed;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* raw = nullptr;
    const int rc = GetAddrInfoW(widen(host).c_str(), widen(port).c_str(), &hints, &raw);
    const std::unique_ptr<ADDRINFOW, AddrinfoFree> list(raw);
    if (rc != 0) return resolver_error(rc);
    std::vector<SocketAddress> addresses;
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
      const auto* first = reinterpret_cast<const std::byte*>(ai->ai_addr);
      addresses.push_back(SocketAddress{{first, first + ai->ai_addrlen}});
    }
    return addresses;
  }
};

}  // namespace

std::unique_ptr<UdpNetwork> make_system_udp_network() {
  return std::make_unique<WinsockUdpNetwork>();
}

}  // namespace tkv
