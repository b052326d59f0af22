// SPDX-License-Identifier: MIT
#include "services/network_time.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "services/sntp_packet.h"

namespace tkv {
namespace {

// Entries are "host:port"; the port follows the last colon.
std::pair<std::string_view, std::string_view> split_entry(std::string_view entry) {
  const auto colon = entry.rfind(':');
  // An entry without a colon is all host and gets the standard NTP port.
  if (colon == std::string_view::npos) return {entry, "123"};
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

// One attempt with one server: its time in Unix milliseconds, or the reason
// it gave none.
std::variant<std::int64_t, std::string> ask_server(UdpNetwork& network, std::string_view entry,
                                                   std::chrono::milliseconds timeout) {
  // Opened before the name lookup, so a failure here returns without waiting for the resolver.
  auto opened = network.open_ipv4();
  if (auto* error = std::get_if<NetError>(&opened)) return std::move(error->text);
  const auto socket = std::move(std::get<std::unique_ptr<UdpSocket>>(opened));
  socket->set_timeouts(timeout);

  const auto [host, port] = split_entry(entry);
  auto resolved = network.resolve(host, port);
  if (auto* error = std::get_if<NetError>(&resolved)) return std::move(error->text);
  const auto& addresses = std::get<std::vector<SocketAddress>>(resolved);
  // An empty list has to stop here: the loop below would leave connect_error unset, which reads as
  // success, and the request would go out on an unconnected socket.
  if (addresses.empty()) return std::string("could not resolve to any addresses");
  // An IPv4 socket refuses IPv6 addresses, so in effect the first IPv4
  // address the resolver gave is used.
  std::optional<NetError> connect_error;
  // Each try overwrites connect_error, so after the loop it is empty if an address was accepted
  // and otherwise holds the last address's error.
  for (const auto& address : addresses) {
    connect_error = socket->connect(address);
    if (!connect_error) break;
  }
  if (connect_error) return std::move(connect_error->text);

  if (auto error = socket->send(sntp::request_packet())) return std::move(error->text);

  sntp::Packet reply{};
  const auto received = socket->receive(reply);
  if (const auto* error = std::get_if<NetError>(&received)) return error->text;
  // The received count is capped at the buffer's size because first() must not be asked for more
  // bytes than the span has. A short reply is passed on at its real length, without the zeroed
  // rest.
  const auto length = std::min(std::get<std::size_t>(received), reply.size());
  const auto time = sntp::reply_unix_ms(std::span<const std::uint8_t>(reply).first(length));
  if (const auto* fault = std::get_if<sntp::ReplyFault>(&time)) {
    return std::string(sntp::fault_text(*fault));
  }
  return std::get<std::int64_t>(time);
}

}  // namespace

std::variant<std::int64_t, NetworkTimeFailure> query_network_time(
    UdpNetwork& network, std::span<const std::string_view> servers,
    std::chrono::milliseconds timeout) {
  // This text is returned as it stands when the server list is empty.
  NetworkTimeFailure last{"no time servers"};
  for (const auto entry : servers) {
    auto outcome = ask_server(network, entry, timeout);
    if (const auto* ms = std::get_if<std::int64_t>(&outcome)) return *ms;
    // Each failure replaces the one before, as in "pool.ntp.org:123: could not resolve to any
    // addresses"; a later success discards it.
    last.text = std::string(entry) + ": " + std::get<std::string>(outcome);
  }
  return last;
}

}  // namespace tkv
