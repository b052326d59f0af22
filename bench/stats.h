// SPDX-License-Identifier: MIT
// Timing helpers shared by the C++ benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace tkv::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The `q` quantile of sorted `samples`.
inline double quantile(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

// Prints one line: count, median, the `percent` percentile, p99 and max of
// `samples` (microseconds).
inline void report_percentile(const char* what, std::vector<double> samples, int percent) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  std::printf("%-44s n=%zu  median %8.1f us  p%d %8.1f us  p99 %8.1f us  max %8.1f us\n", what,
              samples.size(), quantile(samples, 0.5), percent, quantile(samples, percent / 100.0),
              quantile(samples, 0.99), samples.back());
}

// Count, median, p90, p99 and max.
inline void report(const char* what, std::vector<double> samples) {
  report_percentile(what, std::move(samples), 90);
}

// Count, median, p95, p99 and max.
inline void report_p95(const char* what, std::vector<double> samples) {
  report_percentile(what, std::move(samples), 95);
}

}  // namespace tkv::bench
