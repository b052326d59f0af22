// SPDX-License-Identifier: MIT
// The time query over Winsock against real UDP servers on 127.0.0.1: the
// same exchange and checks as on Linux, through the Windows back end.

// clang-format off
// Windows headers in the order they need: winsock2.h before windows.h,
// windows.h before the shell's and the compositor's.
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "services/network_time.h"
#include "tests/sntp/ntp_reply.h"
#include "tests/sntp/query_outcome.h"

namespace tkv {
namespace {

using testing::Bytes;
using testing::failure_of;
using testing::ntp_reply;
using testing::time_of;

constexpr std::uint32_t kNtp2024 = 3913056000U;
constexpr std::int64_t kUnixMs2024 = 1704067200000;
constexpr std::chrono::milliseconds kShortTimeout{400};

// Winsock for the test's own servers (the back end starts it for itself).
class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// A UDP server on 127.0.0.1 that answers every datagram with `reply` (or
// stays silent) and keeps what it received.
class Responder {
 public:
  explicit Responder(std::optional<Bytes> reply) : reply_(std::move(reply)) {
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      closesocket(socket_);
      throw std::runtime_error("bind failed");
    }
    int length = sizeof addr;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    closesocket(socket_);
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  std::string entry() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<Bytes> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      WSAPOLLFD p{socket_, POLLRDNORM, 0};
      if (WSAPoll(&p, 1, 20) <= 0) continue;
      std::array<char, 2048> buffer{};
      sockaddr_in from{};
      int length = sizeof from;
      const int n = recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
      if (n == SOCKET_ERROR) continue;
      {
        const std::lock_guard lock(mutex_);
        requests_.emplace_back(buffer.begin(), buffer.begin() + n);
      }
      if (reply_) {
        sendto(socket_, reinterpret_cast<const char*>(reply_->data()),
               static_cast<int>(reply_->size()), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::optional<Bytes> reply_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

std::variant<std::int64_t, NetworkTimeFailure> query(const std::vector<std::string>& servers) {
  const auto network = make_system_udp_network();
  const std::vector<std::string_view> entries(servers.begin(), servers.end());
  return query_network_time(*network, entries, kShortTimeout);
}

TEST(WinsockNetworkTime, FirstServerAnswersWithTheRequestPacket) {
  Responder first(ntp_reply(kNtp2024, 0x80000000U));
  Responder second(ntp_reply(kNtp2024 + 60, 0));

  EXPECT_EQ(time_of(query({first.entry(), second.entry()})), kUnixMs2024 + 500);

  const auto requests = first.requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto expected = sntp::request_packet();
  EXPECT_EQ(requests[0], Bytes(expected.begin(), expected.end()));
  EXPECT_TRUE(second.requests().empty());
}

TEST(WinsockNetworkTime, SilentAndRefusingServersFallThroughToTheNext) {
  Responder silent(std::nullopt);
  // A port nobody listens on: Windows reports the "port unreachable" as a
  // reset on the next receive unless the socket is told not to.
  std::string closed_entry;
  {
    const Responder gone(std::nullopt);
    closed_entry = gone.entry();
  }
  Responder answering(ntp_reply(kNtp2024 + 1, 0));

  EXPECT_EQ(time_of(query({silent.entry(), closed_entry, answering.entry()})), kUnixMs2024 + 1000);
  EXPECT_EQ(silent.requests().size(), 1U);
}

TEST(WinsockNetworkTime, EveryServerSilentRejectsWithTheLastReason) {
  Responder first(std::nullopt);
  Responder last(std::nullopt);
  const auto text = failure_of(query({first.entry(), last.entry()}));
  EXPECT_EQ(text.rfind(last.entry() + ": ", 0), 0U) << text;
}

TEST(WinsockNetworkTime, ARefusedReplyIsNotATime) {
  // Too long for the packet, too short, and a zero timestamp.
  Bytes too_long = ntp_reply(kNtp2024, 0);
  too_long.resize(4096, 0);
  const struct {
    const char* name;
    Bytes reply;
  } cases[] = {
      {"4096 bytes", too_long},
      {"12 bytes", Bytes(12, 0x1C)},
      {"zero seconds", ntp_reply(0, 0)},
  };
  for (const auto& c : cases) {
    Responder server(c.reply);
    const auto text = failure_of(query({server.entry()}));
    EXPECT_EQ(text.rfind(server.entry() + ": ", 0), 0U) << c.name << ": " << text;
  }
}

TEST(WinsockNetworkTime, UnresolvableNameCarriesTheResolversReason) {
  const auto text = failure_of(query({"no-such-host.invalid:123"}));
  EXPECT_NE(text.find("(resolver error "), std::string::npos) << text;
}

}  // namespace
}  // namespace tkv
