// SPDX-License-Identifier: MIT
#include "services/sntp_packet.h"

namespace tkv::sntp {
namespace {

// Reads the transmit timestamp from the last eight of an SNTP reply's first 48 bytes and turns it
// into Unix milliseconds, or says why the reply is refused.
constexpr std::size_t kTransmitOffset = 40;

std::uint32_t read_be32(std::span<const std::uint8_t, 4> b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

}  // namespace

std::string_view fault_text(ReplyFault fault) {
  switch (fault) {
    case ReplyFault::short_response:
      return "short response";
    case ReplyFault::null_timestamp:
      return "null timestamp";
    case ReplyFault::bad_epoch:
      return "bad epoch";
  }
  return "bad reply";
}

std::variant<std::int64_t, ReplyFault> reply_unix_ms(std::span<const std::uint8_t> reply) {
  if (reply.size() < kPacketSize) return ReplyFault::short_response;
  const NtpTimestamp transmit{
      read_be32(reply.subspan(kTransmitOffset).first<4>()),
      read_be32(reply.subspan(kTransmitOffset + 4).first<4>()),
  };
  // Zero is tested first because it is also below kNtpToUnixSeconds and would otherwise come out
  // as bad_epoch.
  if (transmit.seconds == 0) return ReplyFault::null_timestamp;
  if (transmit.seconds < kNtpToUnixSeconds) return ReplyFault::bad_epoch;
  // Example: seconds 2208988801 with fraction 0x80000000 gives 1500.
  return ntp_to_unix_ms(transmit);
}

}  // namespace tkv::sntp
