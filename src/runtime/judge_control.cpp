/*
 * Builds the `kavel:input-alert` payloads and gives a round back to its judges, with the wording
 * left to the callers. The slots are counted first, the count goes into a `JudgeView` with the
 * runtime's flags, and `decide_judge_step` names the step to take. `fill_lost_slots` belongs
 * before `take_judges_back`, so that a controller just put in is already part of the count.
 */
#include "runtime/judge_control.hpp"

#include <algorithm>

#include "core/match_engine/clock.hpp"
#include "input/manager/texts.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judges.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime {

namespace t = input::texts;
using ojson = nlohmann::ordered_json;

std::uint8_t required_judges(std::uint8_t coincidences_required) {
  return std::clamp<std::uint8_t>(coincidences_required, 1, 2);
}

std::uint8_t available_judges(AppRuntime& rt, std::uint8_t required) {
  std::uint8_t a = 0;
  for (std::uint8_t j = 0; j < required; ++j)
    if (judge_input_available(rt, j)) ++a;
  return a;
}

// The flags are read one after another, so the view is not a single snapshot, and `available` was
// counted by the caller earlier still.
JudgeView judge_view(AppRuntime& rt, std::uint8_t required, std::uint8_t available, bool losses_count) {
  JudgeView v;
  v.manual = rt.manual_operator_mode.load();
  v.required = required;
  v.available = available;
  v.fallback = rt.operator_fallback.active();
  v.degraded = judge_degradation_active(rt);
  v.losses_count = losses_count;
  return v;
}

std::string judge_name(std::uint8_t judge) { return "J" + std::to_string(judge + 1); }

// {0, 1} gives J1 and J2 with the join text between them; an empty list gives an empty string.
std::string judge_names(const std::vector<std::uint8_t>& judges) {
  std::string out;
  for (std::uint8_t j : judges) {
    if (!out.empty()) out += t::kJudgeNameJoin;
    out += judge_name(j);
  }
  return out;
}

namespace {

ojson alert(std::string_view kind, std::string_view message) {
  ojson o;
  o["kind"] = kind;
  o["message"] = message;
  return o;
}

}  // namespace

ojson failover_alert(std::uint8_t judge, const std::string& stable_id, const std::string& message) {
  ojson o = alert(t::kJudgeFailover, message);
  o["judge"] = judge;
  o["stableId"] = stable_id;
  return o;
}

ojson degraded_round_alert(const std::vector<std::uint8_t>& judges, std::uint8_t round, std::uint8_t configured,
                           const std::string& message) {
  ojson o = alert(t::kJudgeDegradedRound, message);
  o["judges"] = judges;
  o["round"] = round;
  o["effectiveRequired"] = 1;
  o["configuredRequired"] = configured;
  return o;
}

ojson operator_fallback_alert(const std::vector<std::uint8_t>& judges, const std::string& message) {
  ojson o = alert(t::kOperatorFallback, message);
  o["judges"] = judges;
  o["effectiveRequired"] = 0;
  return o;
}

ojson restored_full_alert(std::uint8_t round, std::string_view message) {
  ojson o = alert(t::kJudgeRestoredFull, message);
  o["round"] = round;
  o["effectiveRequired"] = 2;
  return o;
}

bool fill_lost_slots(AppRuntime& rt, std::uint8_t required) {
  if (rt.manual_operator_mode.load()) return false;
  if (!rt.operator_fallback.active() && !judge_degradation_active(rt)) return false;
  bool filled = false;
  // Availability is asked first, so a slot that already has input is passed over, and slots from
  // `required` on are left alone.
  for (std::uint8_t j = 0; j < required; ++j)
    if (!judge_input_available(rt, j) && auto_assign_judge_device(rt, j)) filled = true;
  return filled;
}

// Device names can be part of the message, and `dump` throws on invalid UTF-8 by default; with the
// replace handler the alert still goes out. Without an event sink nothing is sent.
void send_input_alert(AppRuntime& rt, const ojson& alert) {
  if (rt.events)
    rt.events->emit(std::string(t::kInputAlertEvent), alert.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

bool take_judges_back(AppRuntime& rt, std::uint8_t required, std::uint8_t round, const FallbackRestoredAlert& restored,
                      std::string_view back_to_two) {
  // With `losses_count` false the decision can only be Restore or Nothing. One of two judges back
  // during the fallback is a Restore with `available` 1, a count `end_operator_fallback` is given;
  // with none back the answer is false.
  const JudgeView v = judge_view(rt, required, available_judges(rt, required), false);
  if (decide_judge_step(v) != JudgeStep::Restore) return !v.fallback;
  if (v.fallback) {
    (void)end_operator_fallback(rt, required, v.available, round, restored);
  } else {
    clear_judge_degradation(rt);
    send_input_alert(rt, restored_full_alert(round, back_to_two));
    publish_match_state(rt);
  }
  return true;
}

}  // namespace kavel::runtime
