#pragma once
// The one way out of the operator fallback, shared by the controller thread, the
// judge-availability supervisor and the LAN inbound consumer, so that several of them
// reacting to the same returning judge end one fallback exactly once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

// Whether a safety-pause reason means "judges missing" (any reason the controller thread,
// the supervisor or the phone-pad path writes when no judge is left).
bool is_judges_missing_reason(std::string_view reason);

// The `operator_fallback_restored` messages of one caller: for a one-judge round and for a
// full one.
struct FallbackRestoredAlert {
  std::string_view degraded_message;
  std::string_view full_message;
};
// The controller thread's and the supervisor's wording.
extern const FallbackRestoredAlert kControllerThreadRestored;
extern const FallbackRestoredAlert kSupervisorRestored;

struct FallbackExit {
  bool ended = false;          // this call cleared the flag (false: nothing was done)
  bool degraded = false;       // the round goes on with one judge
  bool pause_cleared = false;  // a judges-missing safety pause was lifted
  std::uint8_t effective_required = 0;
};

// Ends the operator fallback when `available` (> 0) of the `required` judges (1 or 2) have
// input: swaps the flag off (only the caller that saw it set goes on), switches the
// one-judge round on for `round` when two are required and one is there, off when all are;
// lifts a judges-missing safety pause with one "safety_cleared" event; sends the caller's
// `operator_fallback_restored` alert (none for `alert` empty); publishes the match.
// Takes every lock itself: call it with no lock held.
FallbackExit end_operator_fallback(AppRuntime& rt, std::uint8_t required, std::uint8_t available,
                                   std::uint8_t round, const std::optional<FallbackRestoredAlert>& alert);

// Hands the match to the operator: raises the flag (false when it was up already), pauses
// the clock with `reason`, sends the `operator_fallback` alert naming `judges` and publishes.
void enter_operator_fallback(AppRuntime& rt, const std::vector<std::uint8_t>& judges, const std::string& reason);

// The flag alone, for the clock toggle's own hand-over; true when it was down.
bool raise_operator_fallback(AppRuntime& rt);
// Drops the fallback without a hand-back (the match ends, a new one starts, the operator
// takes over by hand, the toggle's step): true when it was up.
bool drop_operator_fallback(AppRuntime& rt);

// Lifts a judges-missing safety pause, testing the reason again under the engine lock, with
// one "safety_cleared" event; publishes the match when it did. Any other reason is left.
bool clear_judges_missing_pause(AppRuntime& rt);

}  // namespace kavel::runtime
