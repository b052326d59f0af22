// SPDX-License-Identifier: MIT
#include "services/sntp_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "tests/sntp/ntp_reply.h"

namespace tkv::sntp {
namespace {

using tkv::testing::Bytes;
using tkv::testing::ntp_reply;

// 2024-01-01 00:00:00 UTC.
constexpr std::uint32_t kNtp2024 = 3913056000U;
// Same instant as kNtp2024, in milliseconds: (3913056000 - 2208988800) * 1000, where 2208988800 is
// the number of seconds from 1900 to 1970.
constexpr std::int64_t kUnixMs2024 = 1704067200000;

TEST(SntpRequest, IsClientModeVersionThreeWithEverythingElseZero) {
  const auto request = request_packet();
  ASSERT_EQ(request.size(), 48U);
  // 0x1B is 00 011 011 in binary: leap indicator 0, version 3, mode 3 (client).
  EXPECT_EQ(request[0], 0x1B);
  for (std::size_t i = 1; i < request.size(); ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
}

struct TimeCase {
  const char* name;
  std::uint32_t seconds;
  std::uint32_t fraction;
  std::int64_t unix_ms;
};

TEST(SntpReply, TransmitTimestampToUnixMilliseconds) {
  // The two fractions around 1 ms pin down truncation: 4294967 * 1000 / 2^32 is just below 1 and
  // gives 0, while 4294968 gives 1. Rounding would fail the first.
  const TimeCase cases[] = {
      {"half a second", kNtp2024, 0x80000000U, kUnixMs2024 + 500},
      {"largest fraction truncates to 999", kNtp2024, 0xFFFFFFFFU, kUnixMs2024 + 999},
      {"fraction just under 1 ms", kNtp2024, 4294967U, kUnixMs2024},
      {"fraction just over 1 ms", kNtp2024, 4294968U, kUnixMs2024 + 1},
      {"Unix epoch", kNtpToUnixSeconds, 0, 0},
      {"last second of the era", 0xFFFFFFFFU, 0xFFFFFFFFU, 2085978495999},
  };
  for (const auto& c : cases) {
    const auto reply = ntp_reply(c.seconds, c.fraction);
    const auto result = reply_unix_ms(reply);
    // Asserted first, because std::get on a variant holding a fault would throw and lose the
    // case's name.
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(result)) << c.name;
    EXPECT_EQ(std::get<std::int64_t>(result), c.unix_ms) << c.name;
  }
}

TEST(SntpReply, OnlyTheTransmitTimestampCounts) {
  auto reply = ntp_reply(kNtp2024, 0);
  // Stops at byte 40, where the transmit seconds start. Byte 0 is overwritten too, so the parser
  // must accept a reply whatever its version and mode bits say.
  for (std::size_t i = 0; i < 40; ++i) reply[i] = 0xFF;  // stratum, root fields, other stamps
  EXPECT_EQ(std::get<std::int64_t>(reply_unix_ms(reply)), kUnixMs2024);
  reply.push_back(0x01);  // trailing bytes beyond the packet are not read
  EXPECT_EQ(std::get<std::int64_t>(reply_unix_ms(reply)), kUnixMs2024);
}

TEST(SntpReply, RefusedReplies) {
  struct Case {
    const char* name;
    Bytes reply;
    ReplyFault fault;
  };
  auto short_by_one = ntp_reply(kNtp2024, 0);
  short_by_one.pop_back();
  // Zero seconds is a null timestamp even with a fraction set, whereas 1 second is already a bad
  // epoch. The largest fraction does not lift the last second before 1970 over the boundary.
  const Case cases[] = {
      {"47 bytes", short_by_one, ReplyFault::short_response},
      {"empty", {}, ReplyFault::short_response},
      {"zero seconds", ntp_reply(0, 0x80000000U), ReplyFault::null_timestamp},
      {"one second after 1900", ntp_reply(1, 0), ReplyFault::bad_epoch},
      {"last second before 1970", ntp_reply(kNtpToUnixSeconds - 1, 0xFFFFFFFFU),
       ReplyFault::bad_epoch},
      // 2036-02-07 06:28:16 UTC and later wrap around to small counts.
      {"after the era rollover", ntp_reply(5, 0), ReplyFault::bad_epoch},
  };
  for (const auto& c : cases) {
    const auto result = reply_unix_ms(c.reply);
    ASSERT_TRUE(std::holds_alternative<ReplyFault>(result)) << c.name;
    EXPECT_EQ(std::get<ReplyFault>(result), c.fault) << c.name;
  }
}

TEST(SntpReply, FaultTexts) {
  EXPECT_EQ(fault_text(ReplyFault::short_response), "short response");
  EXPECT_EQ(fault_text(ReplyFault::null_timestamp), "null timestamp");
  EXPECT_EQ(fault_text(ReplyFault::bad_epoch), "bad epoch");
}

}  // namespace
}  // namespace tkv::sntp
