#pragma once
// One press is one vote on every road: a judge's button pressed again less than kPressBounce
// after its last counted press is a bounce, not a vote (no person presses one button faster).
// Each road stamps a press with its own time, when its device or page read it, on its own
// clock, so a reading that runs late never shortens the gap between two presses; how much
// later than its usual pace a reading came is its margin: the press may have been that much
// earlier.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "core/match_engine/records.hpp"

namespace kavel::runtime {

struct AppRuntime;

inline constexpr std::chrono::milliseconds kPressBounce{180};
// More buttons than any two judges hold: past it the presses that can no longer bounce
// anything are forgotten first.
inline constexpr std::size_t kPressBounceButtons = 64;

// The clock a road reads its presses on: the controller cycle's (the engine's monotonic
// clock) or a page's (its own monotonic clock from its time origin).
enum class PressClock : std::uint8_t { Controllers, Page };

struct PressTime {
  PressClock clock = PressClock::Controllers;
  std::int64_t at_ns = 0;    // when the press was read, on its clock
  std::int64_t late_ns = 0;  // how much earlier it may have been than the reading's usual pace tells
};

class PressBounces {
 public:
  // Whether the press of `button` bounces its last counted press; one that does not is
  // counted from now on. A press on another clock, or with a time before the counted one's
  // (a clock started again), is counted.
  bool bounces(const std::string& button, const PressTime& press);

 private:
  std::map<std::string, PressTime> counted_;
};

// A judge's button, the same on every road: judge, side, points and technique.
std::string press_button(const match_engine::JudgeVote& vote);

// The runtime's one bounce, under its lock.
bool press_bounces(AppRuntime& rt, const match_engine::JudgeVote& vote, const PressTime& press);

}  // namespace kavel::runtime
