#pragma once
// Latency figures of the benchmarks: milliseconds, and one line with median, 99th
// percentile and maximum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kavel::bench {

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void report(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("%-44s median %.3f ms  p99 %.3f ms  max %.3f ms  (n=%zu)\n", what, v[v.size() / 2],
              v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), v.size());
}

}  // namespace kavel::bench
