// SPDX-License-Identifier: MIT
// libFuzzer target: any byte string as an SNTP reply. The parser must never
// read outside the reply, and whatever it accepts must be a valid time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "services/sntp_packet.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tkv::sntp::ReplyFault;
  const auto result = tkv::sntp::reply_unix_ms(std::span<const std::uint8_t>(data, size));

  if (size < tkv::sntp::kPacketSize) {
    check(std::get<ReplyFault>(result) == ReplyFault::short_response);
    return 0;
  }
  const std::uint32_t seconds = be32(data + 40);
  const std::uint32_t fraction = be32(data + 44);
  if (seconds == 0) {
    check(std::get<ReplyFault>(result) == ReplyFault::null_timestamp);
  } else if (seconds < tkv::sntp::kNtpToUnixSeconds) {
    check(std::get<ReplyFault>(result) == ReplyFault::bad_epoch);
  } else {
    const std::int64_t ms = std::get<std::int64_t>(result);
    check(ms >= 0);
    // Whole seconds are exact; the millisecond part k is the fraction
    // truncated: k / 1000 <= fraction / 2^32 < (k + 1) / 1000.
    check(ms / 1000 == std::int64_t{seconds} - std::int64_t{tkv::sntp::kNtpToUnixSeconds});
    const auto k = static_cast<std::uint64_t>(ms % 1000);
    const std::uint64_t scaled = std::uint64_t{fraction} * 1000U;
    check((k << 32) <= scaled && scaled < ((k + 1) << 32));
  }
  return 0;
}
