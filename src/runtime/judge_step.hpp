#pragma once
// The one judge-step decision: given what the judges' count is and what the round runs
// with, what to do. Pure: the controller cycle, the supervisor and the clock toggle apply it
// with their own words and locks.
#include <cstdint>
#include <string_view>

namespace kavel::runtime {

enum class JudgeStep : std::uint8_t {
  Nothing,   // the round goes on as it is
  Degrade,   // one of two judges left: a one-judge round
  HandOver,  // no judge left: the operator scores (the operator fallback)
  Restore,   // judges back: the fallback ends (into a one-judge round when one of two is
             // there) or the one-judge round ends
};

struct JudgeView {
  bool manual = false;            // manual operator mode: the judges are not watched
  std::uint8_t required = 2;      // the rules' judges, 1 or 2
  std::uint8_t available = 0;     // of the first `required` slots
  bool fallback = false;          // the operator fallback is on
  bool degraded = false;          // a one-judge round is on
  bool losses_count = false;      // a loss may change the round now (the caller's moment:
                                  // the fight clock runs or starts in "pelea")
};

JudgeStep decide_judge_step(const JudgeView& view);

// "nothing", "degrade", "hand_over", "restore" (the case tables' words).
std::string_view judge_step_name(JudgeStep step);

}  // namespace kavel::runtime
