/*
 * Maps the judge count and the round's flags to one step, testing manual mode first, then a full
 * count, a partial one and none.
 */
#include "runtime/judge_step.hpp"

namespace kavel::runtime {

JudgeStep decide_judge_step(const JudgeView& v) {
  if (v.manual) return JudgeStep::Nothing;
  // The second test matters when `required` is 0: zero of zero must not pass for a full count.
  if (v.available >= v.required && v.available > 0)
    return v.fallback || v.degraded ? JudgeStep::Restore : JudgeStep::Nothing;
  if (v.available > 0) {  // one of two
    if (v.fallback) return JudgeStep::Restore;
    return v.losses_count && !v.degraded ? JudgeStep::Degrade : JudgeStep::Nothing;
  }
  return v.losses_count && !v.fallback ? JudgeStep::HandOver : JudgeStep::Nothing;
}

std::string_view judge_step_name(JudgeStep step) {
  switch (step) {
    case JudgeStep::Degrade: return "degrade";
    case JudgeStep::HandOver: return "hand_over";
    case JudgeStep::Restore: return "restore";
    case JudgeStep::Nothing: break;
  }
  return "nothing";
}

}  // namespace kavel::runtime
