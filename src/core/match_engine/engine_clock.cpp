/*
 * Supplies the engine's time, either from the system clocks or from two nanosecond counters that
 * move only on request.
 */
#include "core/match_engine/engine_clock.hpp"

namespace kavel::match_engine {

using namespace std::chrono;

steady_clock::time_point SystemEngineClock::now_monotonic() { return steady_clock::now(); }
system_clock::time_point SystemEngineClock::now_utc() { return system_clock::now(); }

system_clock::time_point FakeEngineClock::default_utc() {
  return sys_days{year{2026} / June / 1} + hours{10};
}

FakeEngineClock::FakeEngineClock(system_clock::time_point utc)
    : mono_ns_(1'000'000'000'000), utc_ns_(duration_cast<nanoseconds>(utc.time_since_epoch()).count()) {}

steady_clock::time_point FakeEngineClock::now_monotonic() {
  // The steady clock's tick length depends on the platform, so the nanoseconds are converted to
  // its own duration type.
  return steady_clock::time_point{duration_cast<steady_clock::duration>(nanoseconds{mono_ns_.load()})};
}

system_clock::time_point FakeEngineClock::now_utc() {
  return system_clock::time_point{duration_cast<system_clock::duration>(nanoseconds{utc_ns_.load()})};
}

void FakeEngineClock::advance(nanoseconds d) {
  mono_ns_.fetch_add(d.count());
  utc_ns_.fetch_add(d.count());
}

// The monotonic counter is left alone, so a wall clock correction does not change a running match
// countdown.
void FakeEngineClock::set_utc(system_clock::time_point utc) {
  utc_ns_.store(duration_cast<nanoseconds>(utc.time_since_epoch()).count());
}

}  // namespace kavel::match_engine
