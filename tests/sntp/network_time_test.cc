// SPDX-License-Identifier: MIT
// The time query against real UDP servers on 127.0.0.1.
#include "services/network_time.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/backend.h"
#include "tests/sntp/query_outcome.h"
#include "tests/sntp/udp_responder.h"

namespace tkv {
namespace {

using testing::Bytes;
using testing::failure_of;
using testing::LoopbackSocket;
using testing::ntp_reply;
using testing::time_of;
using testing::UdpResponder;

// NTP counts seconds from 1900 and Unix from 1970, 2208988800 seconds later: 3913056000 -
// 2208988800 = 1704067200, which times 1000 is the millisecond constant below. The two must change
// together, since the tests send the first and expect the second.
constexpr std::uint32_t kNtp2024 = 3913056000U;
constexpr std::int64_t kUnixMs2024 = 1704067200000;

// Whether a datagram waits in the receive queue of the IPv4 socket bound
// to `port`, as the kernel's socket table (/proc/net/udp) says:
// "sl local_address rem_address st tx_queue:rx_queue ...", hexadecimal.
bool datagram_queued(std::uint16_t port) {
  // The table is read afresh on each call, because the caller polls it while the queue changes.
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    std::string remote;
    std::string state;
    std::string queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto colon = local.find(':');
    // The local field is address:port in hexadecimal, so 0100007F:3039 is port 12345. Only the
    // port is compared, not the address.
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    const auto split = queues.find(':');
    // The part after the colon is the receive side. The first row with the port decides the
    // answer, and later rows are not looked at.
    return split != std::string::npos && std::stoul(queues.substr(split + 1), nullptr, 16) > 0;
  }
  return false;
}

// Sends `datagram` from `from` to `port` and returns once the kernel has
// dealt with it: it waits in the queue of the socket bound to `port`, or no
// socket would take it from that sender (a connected one takes its peer's
// alone) and `from` has been told so. After five seconds the test goes on
// and shows what it got.
void send_and_settle(const LoopbackSocket& from, std::uint16_t port, const Bytes& datagram) {
  const int report = 1;
  // Linux reports an ICMP refusal to an unconnected UDP socket only with this option on, so it has
  // to be set before the send. Without it a refused datagram would go unnoticed and the loop below
  // would run its full five seconds.
  setsockopt(from.fd(), IPPROTO_IP, IP_RECVERR, &report, sizeof report);
  from.send_to(port, datagram);
  const auto refused = [&from] {
    // No events are asked for, as poll reports POLLERR regardless. The zero time-out makes this a
    // look, not a wait.
    pollfd p{from.fd(), 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!datagram_queued(port) && !refused() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
}

// The system network, with a log of the calls the query makes and a hook
// that runs between opening a socket and connecting it.
class RecordingNetwork final : public UdpNetwork {
 public:
  // Each Recording socket appends here through a reference, so the network must outlive the
  // sockets it hands out. The order of entries is what the tests compare.
  std::vector<std::string> calls;
  std::function<void(UdpSocket&)> after_open;
  // Makes every lookup succeed with an empty list, which is a different path from a lookup that
  // fails.
  bool resolve_to_nothing = false;

  // Only a successful open is logged; an error from the system network passes through unchanged.
  std::variant<std::unique_ptr<UdpSocket>, NetError> open_ipv4() override {
    auto opened = system_->open_ipv4();
    if (auto* socket = std::get_if<std::unique_ptr<UdpSocket>>(&opened)) {
      calls.push_back("open");
      // Points at the inner system socket, not at its wrapper, so what a hook does with it stays
      // out of the log. Moving the unique_ptr on the next line leaves the object where it is. The
      // pointer is good only until that socket closes.
      last_opened_ = socket->get();
      return std::unique_ptr<UdpSocket>(std::make_unique<Recording>(std::move(*socket), calls));
    }
    return opened;
  }

  std::variant<std::vector<SocketAddress>, NetError> resolve(std::string_view host,
                                                             std::string_view port) override {
    calls.push_back("resolve " + std::string(host));
    // The query opens its socket before it looks up the name and connects after, so this is the
    // moment when the socket exists without a peer. A hook needs an earlier successful open whose
    // socket is still alive.
    if (after_open) after_open(*last_opened_);
    if (resolve_to_nothing) return std::vector<SocketAddress>{};
    return system_->resolve(host, port);
  }

 private:
  // Passes each call to the system socket and logs it first, so a call that fails is logged too.
  // set_timeouts and local_port leave no entry, and expected logs must not list them.
  class Recording final : public UdpSocket {
   public:
    Recording(std::unique_ptr<UdpSocket> inner, std::vector<std::string>& calls)
        : inner_(std::move(inner)), calls_(calls) {}
    // The entry is written before inner_ is destroyed, so "close" marks the moment the query gives
    // up the socket.
    ~Recording() override { calls_.push_back("close"); }
    void set_timeouts(std::chrono::milliseconds t) override { inner_->set_timeouts(t); }
    std::optional<NetError> connect(const SocketAddress& peer) override {
      calls_.push_back("connect");
      return inner_->connect(peer);
    }
    std::optional<NetError> send(std::span<const std::uint8_t> datagram) override {
      calls_.push_back("send");
      return inner_->send(datagram);
    }
    std::variant<std::size_t, NetError> receive(std::span<std::uint8_t> buffer) override {
      calls_.push_back("receive");
      return inner_->receive(buffer);
    }
    std::uint16_t local_port() const override { return inner_->local_port(); }

   private:
    std::unique_ptr<UdpSocket> inner_;
    std::vector<std::string>& calls_;
  };

  std::unique_ptr<UdpNetwork> system_ = make_system_udp_network();
  UdpSocket* last_opened_ = nullptr;
};

std::variant<std::int64_t, NetworkTimeFailure> query(UdpNetwork& network,
                                                     const std::vector<std::string>& servers) {
  // The views borrow the strings in `servers`, which the caller keeps alive until the query
  // returns.
  const std::vector<std::string_view> entries(servers.begin(), servers.end());
  return query_network_time(network, entries);
}

std::variant<std::int64_t, NetworkTimeFailure> query(const std::vector<std::string>& servers) {
  const auto network = make_system_udp_network();
  return query(*network, servers);
}

// Builds the text expected for an errno value; on Linux ECONNREFUSED usually gives "Connection
// refused (os error 111)".
std::string system_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

TEST(NetworkTime, ShippedServerListIsFixed) {
  ASSERT_EQ(kTimeServers.size(), 3U);
  for (const auto entry : kTimeServers) EXPECT_TRUE(entry.ends_with(":123")) << entry;
  EXPECT_EQ(kServerTimeout, std::chrono::milliseconds(3000));
}

TEST(NetworkTime, FirstServerAnswersAndTheOthersAreNeverAsked) {
  // The three replies lie a minute apart, so the result shows whose answer was used. The fraction
  // 0x80000000 is half of 2^32 and adds 500 ms.
  UdpResponder first(ntp_reply(kNtp2024, 0x80000000U));
  UdpResponder second(ntp_reply(kNtp2024 + 60, 0));
  UdpResponder third(ntp_reply(kNtp2024 + 120, 0));
  RecordingNetwork network;

  EXPECT_EQ(time_of(query(network, {first.entry(), second.entry(), third.entry()})),
            kUnixMs2024 + 500);

  // The responder stores a request before it replies, so once the query has its answer the list is
  // already complete.
  const auto requests = first.requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto expected = sntp::request_packet();
  EXPECT_EQ(requests[0], Bytes(expected.begin(), expected.end()));
  EXPECT_TRUE(second.requests().empty());
  EXPECT_TRUE(third.requests().empty());
  EXPECT_EQ(network.calls, (std::vector<std::string>{"open", "resolve 127.0.0.1", "connect", "send",
                                                     "receive", "close"}));
}

// Fractions are cut, not rounded: 0xFFFFFFFF * 1000 / 2^32 is just under 1000 and gives 999. The
// last case shows that a result of 0 is a valid time and not a failure.
TEST(NetworkTime, TimestampArithmeticOverTheWire) {
  const struct {
    std::uint32_t seconds;
    std::uint32_t fraction;
    std::int64_t unix_ms;
  } cases[] = {
      {kNtp2024, 0x80000000U, kUnixMs2024 + 500},
      {kNtp2024, 0xFFFFFFFFU, kUnixMs2024 + 999},
      {sntp::kNtpToUnixSeconds, 0, 0},
  };
  for (const auto& c : cases) {
    UdpResponder server(ntp_reply(c.seconds, c.fraction));
    EXPECT_EQ(time_of(query({server.entry()})), c.unix_ms) << c.seconds << "." << c.fraction;
  }
}

TEST(NetworkTime, UnresolvableNameCostsOnlyTheLookup) {
  UdpResponder second(ntp_reply(kNtp2024, 0));
  RecordingNetwork network;

  // The .invalid domain is reserved and never resolves, so the lookup fails without depending on a
  // real host.
  EXPECT_EQ(time_of(query(network, {"tkv-unresolvable.invalid:123", second.entry()})), kUnixMs2024);
  // The first socket never sent or waited for anything.
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{"open", "resolve tkv-unresolvable.invalid", "close", "open",
                                      "resolve 127.0.0.1", "connect", "send", "receive", "close"}));
}

TEST(NetworkTime, NoAddressAtAll) {
  RecordingNetwork network;
  network.resolve_to_nothing = true;
  // The failure names the last server tried, with its port, although the call log holds the host
  // alone.
  EXPECT_EQ(failure_of(query(network, {"a:123", "b:123", "c:123"})),
            "c:123: could not resolve to any addresses");
}

// Each refused reply is reported with the server's entry; with a second
// server that answers, the query still succeeds.
TEST(NetworkTime, RefusedRepliesFallThroughToTheNextServer) {
  auto short_reply = ntp_reply(kNtp2024, 0);
  short_reply.pop_back();
  auto long_reply = ntp_reply(kNtp2024, 0);
  long_reply.push_back(0);
  // Zero seconds is refused even with a fraction set. A count of 100 is below the 2208988800 of
  // 1970, so it reads as a bad epoch. Datagrams over 48 bytes are reported as errors and not cut
  // down to a usable packet.
  const struct {
    const char* name;
    Bytes reply;
    std::string reason;
  } cases[] = {
      {"47 bytes", short_reply, "short response"},
      {"empty datagram", {}, "short response"},
      {"zero seconds", ntp_reply(0, 0x80000000U), "null timestamp"},
      {"before 1970", ntp_reply(sntp::kNtpToUnixSeconds - 1, 0), "bad epoch"},
      {"after the 2036 rollover", ntp_reply(100, 0), "bad epoch"},
      {"49 bytes do not fit", long_reply, system_text(EMSGSIZE)},
      {"a large datagram", Bytes(1500, 0x42), system_text(EMSGSIZE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Asked alone, the bad server is also the last one, so its own reason becomes the failure
      // text.
      UdpResponder bad(c.reply);
      EXPECT_EQ(failure_of(query({bad.entry()})), bad.entry() + ": " + c.reason);
    }
    // A new responder starts with an empty request list, so the count of 1 below covers this query
    // alone and shows that a refused reply is not asked for again. The good server is one second
    // ahead, hence the extra 1000 ms.
    UdpResponder bad(c.reply);
    UdpResponder good(ntp_reply(kNtp2024 + 1, 0));
    EXPECT_EQ(time_of(query({bad.entry(), good.entry()})), kUnixMs2024 + 1000);
    EXPECT_EQ(bad.requests().size(), 1U);
  }
}

TEST(NetworkTime, SystemErrorsCarryTheirCode) {
  std::uint16_t closed_port = 0;
  {
    const LoopbackSocket gone;  // a port nobody listens on once it closes
    closed_port = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port);
  // An IPv4 socket cannot reach an IPv6 address.
  const std::string v6_only = "::1:" + std::to_string(closed_port);
  UdpResponder good(ntp_reply(kNtp2024, 0));

  // Only the last server's error is returned, so the pair is asked in both orders to see each one.
  EXPECT_EQ(failure_of(query({v6_only, refused})), refused + ": " + system_text(ECONNREFUSED));
  EXPECT_EQ(failure_of(query({refused, v6_only})), v6_only + ": " + system_text(EAFNOSUPPORT));
  EXPECT_EQ(time_of(query({v6_only, refused, good.entry()})), kUnixMs2024);
}

TEST(NetworkTime, DatagramsFromOtherSendersAreNotTheAnswer) {
  UdpResponder server(ntp_reply(kNtp2024, 0));
  const LoopbackSocket intruder;
  // One day early: if the forgery were accepted, the result would be off by 86400000 ms.
  const auto forged = ntp_reply(kNtp2024 - 86400, 0);

  // Sent to the client's port after the request went out, from another port.
  server.before_reply(
      [&](std::uint16_t client_port) { send_and_settle(intruder, client_port, forged); });
  // The hook runs on the responder's thread before the true reply goes out, so the forgery has
  // been dealt with first and cannot lose a race.
  EXPECT_EQ(time_of(query({server.entry()})), kUnixMs2024);

  // Sent while the client's socket is bound but not yet connected.
  server.before_reply(nullptr);
  RecordingNetwork network;
  // This hook runs inside resolve, on the thread of the query. The unconnected socket accepts the
  // forgery into its queue, and connecting does not empty that queue, so the query has to get past
  // a datagram that is already waiting.
  network.after_open = [&](UdpSocket& socket) {
    send_and_settle(intruder, socket.local_port(), forged);
  };
  EXPECT_EQ(time_of(query(network, {server.entry()})), kUnixMs2024);
}

TEST(NetworkTime, EveryServerSilentRejectsWithTheLastTimeOut) {
  // Without a reply the responder still records requests, which lets the test see that each server
  // was asked.
  UdpResponder first(std::nullopt);
  UdpResponder second(std::nullopt);
  UdpResponder third(std::nullopt);

  const auto started = std::chrono::steady_clock::now();
  const auto text = failure_of(query({first.entry(), second.entry(), third.entry()}));
  const auto waited = std::chrono::steady_clock::now() - started;

  // EAGAIN is what a socket receive gives when its time-out runs out.
  EXPECT_EQ(text, third.entry() + ": " + system_text(EAGAIN));
  for (const auto* server : {&first, &second, &third}) {
    EXPECT_EQ(server->requests().size(), 1U);
  }
  // Each server was given its full receive time-out.
  EXPECT_GE(waited, 3 * kServerTimeout - std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace tkv
