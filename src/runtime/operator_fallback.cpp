/*
 * Moves the match into and out of operator control around one atomic flag. Entering raises the
 * flag, pauses the engine, then alerts and publishes. Ending swaps the flag down first, and only
 * the caller that saw it up goes on to the degradation, the pause, the alert and the publication.
 * The engine lock is held just for the engine calls, because publish_match_state takes it again.
 */
#include "runtime/operator_fallback.hpp"

#include <nlohmann/json.hpp>

#include "core/match_engine/clock.hpp"
#include "input/manager/texts.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judges.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime {

namespace t = input::texts;

const FallbackRestoredAlert kControllerThreadRestored{t::kThreadRestoredDegraded, t::kThreadRestoredFull};
const FallbackRestoredAlert kSupervisorRestored{t::kSupervisorRestoredDegraded, t::kSupervisorRestoredFull};

bool is_judges_missing_reason(std::string_view reason) {
  for (std::string_view mark : t::kJudgesMissingMarks)
    if (reason.find(mark) != std::string_view::npos) return true;
  return false;
}

// The only writer of the flag.
struct OperatorFallbackWriter {
  // The exchange returns the old value, so of several threads setting the same value at once
  // exactly one gets true.
  static bool set(OperatorFallbackFlag& f, bool on) { return f.on_.exchange(on) != on; }
};

bool raise_operator_fallback(AppRuntime& rt) { return OperatorFallbackWriter::set(rt.operator_fallback, true); }
bool drop_operator_fallback(AppRuntime& rt) { return OperatorFallbackWriter::set(rt.operator_fallback, false); }

void enter_operator_fallback(AppRuntime& rt, const std::vector<std::uint8_t>& judges, const std::string& reason) {
  (void)raise_operator_fallback(rt);
  {
    std::lock_guard lock(rt.engine_mutex);
    match_engine::start_safety_pause(rt.match_engine, reason);
  }
  send_input_alert(rt, operator_fallback_alert(judges, reason));
  publish_match_state(rt);
}

namespace {

// Under the engine lock: lifts the pause when its reason still means "judges missing".
bool lift_judges_missing_pause(AppRuntime& rt) {
  std::lock_guard lock(rt.engine_mutex);
  // This refers into the live state, so it is read only under the lock and before the pause is
  // cleared.
  const auto& reason = rt.match_engine.live_state.safetyPauseReason;
  if (!reason || !is_judges_missing_reason(*reason)) return false;
  return match_engine::clear_safety_pause(rt.match_engine);
}

}  // namespace

FallbackExit end_operator_fallback(AppRuntime& rt, std::uint8_t required, std::uint8_t available,
                                   std::uint8_t round, const std::optional<FallbackRestoredAlert>& alert) {
  FallbackExit out;
  // The count is tested first: with no judge available the swap must not run, or the flag would
  // drop with nobody to take over.
  if (available == 0 || !drop_operator_fallback(rt)) return out;
  out.ended = true;
  // With 2 required, 1 available gives a degraded round and an effective 1; 2 available clears the
  // degradation and gives 2.
  if (required == 2 && available == 1) {
    set_judge_degradation(rt, round);
    out.degraded = true;
  } else if (available >= required) {
    clear_judge_degradation(rt);
  }
  out.effective_required = out.degraded ? 1 : required;
  out.pause_cleared = lift_judges_missing_pause(rt);
  if (alert) {
    nlohmann::ordered_json payload;
    payload["kind"] = t::kOperatorFallbackRestored;
    payload["message"] = out.degraded ? alert->degraded_message : alert->full_message;
    payload["round"] = round;
    payload["effectiveRequired"] = out.effective_required;
    send_input_alert(rt, payload);
  }
  publish_match_state(rt);
  return out;
}

bool clear_judges_missing_pause(AppRuntime& rt) {
  if (!lift_judges_missing_pause(rt)) return false;
  publish_match_state(rt);
  return true;
}

}  // namespace kavel::runtime
