#pragma once
// How long a test may wait for what it needs. A bound that holds on a quiet machine is
// stretched for the sanitizer build (its threads run several times slower) and for the
// machine: KAVEL_TEST_DEADLINE_FACTOR from the environment, and the load average per core
// at the moment of the wait. A wait for something that must come returns as soon as it
// comes, so only a failing test pays for the stretch; waits that check that nothing comes
// keep their own bound.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace kavel::test_wait {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildDeadlineFactor = 5.0;
#else
inline constexpr double kBuildDeadlineFactor = 1.0;
#endif

// The build's factor times the machine's: max(the environment's factor, 1 + load per core).
inline double deadline_factor() {
  double machine = 1.0;
  if (const char* env = std::getenv("KAVEL_TEST_DEADLINE_FACTOR")) {
    char* end = nullptr;
    const double v = std::strtod(env, &end);
    if (end != env && v > 0) machine = v;
  }
  double load = 0;
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (::getloadavg(&load, 1) == 1 && cores > 0) machine = std::max(machine, 1.0 + load / static_cast<double>(cores));
  return kBuildDeadlineFactor * machine;
}

// `bound` stretched by deadline_factor().
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> bound) {
  const auto ms = std::chrono::duration<double, std::milli>(bound).count() * deadline_factor();
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

}  // namespace kavel::test_wait
