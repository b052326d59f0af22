// SPDX-License-Identifier: MIT
// libFuzzer target: any datagram as the answer of a time server, through the
// real sockets. The server lives in this thread: when the query sends its
// request, the server socket takes it and answers with the fuzz input, so the
// client's receive sees exactly that datagram (empty, short, long, any
// content). The answer must be the parser's verdict on the datagram, or a
// receive error for one that does not fit the 48-byte buffer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "core/backend.h"
#include "services/network_time.h"
#include "services/sntp_packet.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

class Server {
 public:
  Server() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    check(fd_ >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    socklen_t len = sizeof addr;
    check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    entry_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~Server() { ::close(fd_); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& entry() const { return entry_; }

  // Takes the request that has just been sent and answers it with `reply`.
  void answer(std::span<const std::uint8_t> reply) const {
    std::array<std::uint8_t, 512> request{};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, request.data(), request.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    check(n == static_cast<ssize_t>(tkv::sntp::kPacketSize) && request[0] == 0x1B);
    check(::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len) ==
          static_cast<ssize_t>(reply.size()));
  }

 private:
  int fd_;
  std::string entry_;
};

// The system network, except that every send is answered by `server`.
class AnsweredNetwork final : public tkv::UdpNetwork {
 public:
  AnsweredNetwork(const Server& server, std::span<const std::uint8_t> reply)
      : server_(server), reply_(reply) {}

  std::variant<std::unique_ptr<tkv::UdpSocket>, tkv::NetError> open_ipv4() override {
    auto opened = system_->open_ipv4();
    if (auto* socket = std::get_if<std::unique_ptr<tkv::UdpSocket>>(&opened)) {
      return std::unique_ptr<tkv::UdpSocket>(
          std::make_unique<Socket>(std::move(*socket), server_, reply_));
    }
    return opened;
  }
  std::variant<std::vector<tkv::SocketAddress>, tkv::NetError> resolve(
      std::string_view host, std::string_view port) override {
    return system_->resolve(host, port);
  }

 private:
  class Socket final : public tkv::UdpSocket {
   public:
    Socket(std::unique_ptr<tkv::UdpSocket> inner, const Server& server,
           std::span<const std::uint8_t> reply)
        : inner_(std::move(inner)), server_(server), reply_(reply) {}
    void set_timeouts(std::chrono::milliseconds t) override { inner_->set_timeouts(t); }
    std::optional<tkv::NetError> connect(const tkv::SocketAddress& peer) override {
      return inner_->connect(peer);
    }
    std::optional<tkv::NetError> send(std::span<const std::uint8_t> datagram) override {
      auto error = inner_->send(datagram);
      if (!error) server_.answer(reply_);
      return error;
    }
    std::variant<std::size_t, tkv::NetError> receive(std::span<std::uint8_t> buffer) override {
      return inner_->receive(buffer);
    }
    std::uint16_t local_port() const override { return inner_->local_port(); }

   private:
    std::unique_ptr<tkv::UdpSocket> inner_;
    const Server& server_;
    std::span<const std::uint8_t> reply_;
  };

  const Server& server_;
  std::span<const std::uint8_t> reply_;
  std::unique_ptr<tkv::UdpNetwork> system_ = tkv::make_system_udp_network();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Server server;
  // Loopback carries datagrams up to 65507 bytes.
  if (size > 65507) return 0;
  const std::span<const std::uint8_t> reply(data, size);
  AnsweredNetwork network(server, reply);
  const std::array<std::string_view, 1> servers = {server.entry()};

  const auto result = tkv::query_network_time(network, servers);
  const std::string prefix = server.entry() + ": ";
  if (size > tkv::sntp::kPacketSize) {
    const auto& failure = std::get<tkv::NetworkTimeFailure>(result);
    check(failure.text == prefix + "Message too long (os error 90)");
    return 0;
  }
  const auto parsed = tkv::sntp::reply_unix_ms(reply);
  if (const auto* fault = std::get_if<tkv::sntp::ReplyFault>(&parsed)) {
    check(std::get<tkv::NetworkTimeFailure>(result).text ==
          prefix + std::string(tkv::sntp::fault_text(*fault)));
  } else {
    check(std::get<std::int64_t>(result) == std::get<std::int64_t>(parsed));
  }
  return 0;
}
