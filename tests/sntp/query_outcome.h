// SPDX-License-Identifier: MIT
// What a time query answered, read by the tests of either build: the time
// it was expected to give, or the failure it was expected to report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "services/network_time.h"

namespace tkv::testing {

inline std::int64_t time_of(const std::variant<std::int64_t, NetworkTimeFailure>& result) {
  if (const auto* failure = std::get_if<NetworkTimeFailure>(&result)) {
    ADD_FAILURE() << "query failed: " << failure->text;
    return -1;
  }
  return std::get<std::int64_t>(result);
}

inline std::string failure_of(const std::variant<std::int64_t, NetworkTimeFailure>& result) {
  if (const auto* ms = std::get_if<std::int64_t>(&result)) {
    ADD_FAILURE() << "query answered " << *ms;
    return {};
  }
  return std::get<NetworkTimeFailure>(result).text;
}

}  // namespace tkv::testing
