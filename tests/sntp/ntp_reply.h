// SPDX-License-Identifier: MIT
// Time server replies for tests, built byte by byte as a server sends them.
#pragma once

#include <cstdint>
#include <vector>

#include "services/sntp_packet.h"

namespace tkv::testing {

using Bytes = std::vector<std::uint8_t>;

// A 48-byte reply whose transmit timestamp is `seconds`.`fraction`; the
// other fields carry junk that a client must ignore.
inline Bytes ntp_reply(std::uint32_t seconds, std::uint32_t fraction) {
  Bytes reply(sntp::kPacketSize, 0xA5);
  reply[0] = 0x1C;  // version 3, mode 4 (server)
  for (int i = 0; i < 4; ++i) {
    reply[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
    reply[44 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  }
  return reply;
}

}  // namespace tkv::testing
