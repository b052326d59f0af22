// SPDX-License-Identifier: MIT
// Timing helpers shared by the C++ benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tkv::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Prints one line: count, median, p90, p99 and max of `samples` (microseconds).
inline void report(const char* what, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  std::printf("%-44s n=%zu  median %8.1f us  p90 %8.1f us  p99 %8.1f us  max %8.1f us\n", what,
              samples.size(), at(0.5), at(0.9), at(0.99), samples.back());
}

// The `q` quantile of sorted `samples`.
inline double quantile(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

// Prints one line: count, median, p95, p99 and max of `samples` (microseconds).
inline void report_p95(const char* what, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  std::printf("%-44s n=%zu  median %8.1f us  p95 %8.1f us  p99 %8.1f us  max %8.1f us\n", what,
              samples.size(), quantile(samples, 0.5), quantile(samples, 0.95),
              quantile(samples, 0.99), samples.back());
}

}  // namespace tkv::bench
