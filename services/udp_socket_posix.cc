// SPDX-License-Identifier: MIT
// BSD sockets and getaddrinfo behind the UdpNetwork interface.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/backend.h"
#include "platform/unique_fd.h"

namespace tkv {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one
// (fills the buffer); these pick the text from either.
[[maybe_unused]] const char* strerror_result(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : "Unknown error";
}

NetError errno_error(int err) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(err, buffer, sizeof buffer), buffer);
  return NetError{std::string(text) + " (os error " + std::to_string(err) + ")"};
}

NetError resolver_error(int rc, int saved_errno) {
  if (rc == EAI_SYSTEM) return errno_error(saved_errno);
  return NetError{std::string(gai_strerror(rc)) + " (resolver error " + std::to_string(rc) + ")"};
}

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class PosixUdpSocket final : public UdpSocket {
 public:
  explicit PosixUdpSocket(int fd) : fd_(fd) {}

  void set_timeouts(std::chrono::milliseconds timeout) override {
    const auto ms = timeout.count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    // A socket without time-outs still works, only a silent server then
    // blocks longer; failures here are not worth failing the attempt for.
    (void)setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  std::optional<NetError> connect(const SocketAddress& peer) override {
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(peer.bytes.data()),
                  static_cast<socklen_t>(peer.bytes.size())) != 0) {
      return errno_error(errno);
    }
    discard_queued();
    return std::nullopt;
  }

  std::optional<NetError> send(std::span<const std::uint8_t> datagram) override {
    for (;;) {
      if (::send(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) {
        return std::nullopt;
      }
      if (errno != EINTR) return errno_error(errno);
    }
  }

  std::variant<std::size_t, NetError> receive(std::span<std::uint8_t> buffer) override {
    for (;;) {
      // MSG_TRUNC makes recv report the datagram's real length, so a reply
      // that did not fit is seen as such instead of as its first bytes.
      const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC);
      if (n >= 0) {
        if (static_cast<std::size_t>(n) > buffer.size()) return errno_error(EMSGSIZE);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) return errno_error(errno);
    }
  }

  std::uint16_t local_port() const override {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
  }

 private:
  // The socket is bound, and so reachable by anyone, from its creation
  // until connect() narrows it to the server. Whatever arrived in between
  // came before the request went out and cannot be the answer.
  void discard_queued() {
    std::uint8_t scratch[1];
    for (int i = 0; i < 1024; ++i) {
      if (::recv(fd_.get(), scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC) < 0 &&
          errno != EINTR) {
        return;
      }
    }
  }

  UniqueFd fd_;
};

class PosixUdpNetwork final : public UdpNetwork {
 public:
  std::variant<std::unique_ptr<UdpSocket>, NetError> open_ipv4() override {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return errno_error(errno);
    auto socket = std::make_unique<PosixUdpSocket>(fd);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      return errno_error(errno);
    }
    return std::unique_ptr<UdpSocket>(std::move(socket));
  }

  std::variant<std::vector<SocketAddress>, NetError> resolve(std::string_view host,
                                                             std::string_view port) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(std::string(host).c_str(), std::string(port).c_str(), &hints, &raw);
    const int saved_errno = errno;
    const std::unique_ptr<addrinfo, AddrinfoFree> list(raw);
    if (rc != 0) return resolver_error(rc, saved_errno);
    std::vector<SocketAddress> addresses;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
      const auto* first = reinterpret_cast<const std::byte*>(ai->ai_addr);
      addresses.push_back(SocketAddress{{first, first + ai->ai_addrlen}});
    }
    return addresses;
  }
};

}  // namespace

std::unique_ptr<UdpNetwork> make_system_udp_network() {
  return std::make_unique<PosixUdpNetwork>();
}

}  // namespace tkv
