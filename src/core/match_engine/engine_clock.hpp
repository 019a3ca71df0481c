#pragma once
// The engine's two clocks, injected: a monotonic one for the match clock,
// vote times and event times, and the wall clock for the UTC texts.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kavel::match_engine {

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual std::chrono::steady_clock::time_point now_monotonic() = 0;
  virtual std::chrono::system_clock::time_point now_utc() = 0;
};

class SystemEngineClock final : public EngineClock {
 public:
  std::chrono::steady_clock::time_point now_monotonic() override;
  std::chrono::system_clock::time_point now_utc() override;
};

// A clock that moves only when told to; both readings advance together.
// Safe to read and advance from several threads.
class FakeEngineClock final : public EngineClock {
 public:
  // Monotonic reading starts at an arbitrary fixed instant; UTC at `utc`.
  explicit FakeEngineClock(std::chrono::system_clock::time_point utc = default_utc());

  std::chrono::steady_clock::time_point now_monotonic() override;
  std::chrono::system_clock::time_point now_utc() override;

  void advance(std::chrono::nanoseconds d);
  // Moves only the wall clock (a PC clock correction); may go backwards.
  void set_utc(std::chrono::system_clock::time_point utc);

  // 2026-06-01T10:00:00+00:00
  static std::chrono::system_clock::time_point default_utc();

 private:
  std::atomic<std::int64_t> mono_ns_;
  std::atomic<std::int64_t> utc_ns_;
};

}  // namespace kavel::match_engine
