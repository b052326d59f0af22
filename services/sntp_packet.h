// SPDX-License-Identifier: MIT
// The SNTP client packet: the request we send and what we accept as an
// answer. Pure arithmetic on bytes; the sockets live elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace tkv::sntp {

inline constexpr std::size_t kPacketSize = 48;

// Seconds from the NTP era start (1900-01-01) to the Unix epoch (1970-01-01).
inline constexpr std::uint32_t kNtpToUnixSeconds = 2208988800U;

// Leap indicator 0, version 3, mode 3 (client); every other byte zero.
inline constexpr std::uint8_t kRequestFirstByte = 0x1B;

using Packet = std::array<std::uint8_t, kPacketSize>;

constexpr Packet request_packet() {
  Packet p{};
  p[0] = kRequestFirstByte;
  return p;
}

// An NTP timestamp: whole seconds since 1900 and a fraction in 2^-32 s.
struct NtpTimestamp {
  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
};

// Why a reply was refused; the texts are what the page's rejection carries.
enum class ReplyFault {
  short_response,  // fewer than 48 bytes
  null_timestamp,  // transmit seconds are 0
  bad_epoch,       // transmit seconds before the Unix epoch (or a later NTP era)
};

std::string_view fault_text(ReplyFault fault);

// Milliseconds since the Unix epoch, sub-millisecond part dropped.
// `ts.seconds` must be at least kNtpToUnixSeconds for a non-negative result.
constexpr std::int64_t ntp_to_unix_ms(NtpTimestamp ts) {
  const auto fraction_ms = static_cast<std::int64_t>((std::uint64_t{ts.fraction} * 1000U) >> 32);
  return std::int64_t{ts.seconds} * 1000 + fraction_ms - std::int64_t{kNtpToUnixSeconds} * 1000;
}

// Reads the transmit timestamp of a reply of any length and validates it.
// Only bytes 40-47 are looked at; everything else in the reply is ignored.
std::variant<std::int64_t, ReplyFault> reply_unix_ms(std::span<const std::uint8_t> reply);

}  // namespace tkv::sntp
