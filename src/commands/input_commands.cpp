// The judge-input commands: the input status, assigning and reassigning controllers,
// learning and forgetting bindings, the judges' availability report and the browser-pad
// report.
#include <algorithm>

#include "commands/runtime_command_support.hpp"
#include "input/manager/texts.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judges.hpp"
#include "runtime/runtime_start.hpp"

namespace kavel::commands {

namespace {

namespace me = match_engine;
namespace t = input::texts;
using runtime::AppRuntime;

Result<json> refused(std::string_view text) { return Result<json>::failure(std::string(text)); }

// Goes through JSON text: the status the runtime builds is dumped and parsed back, so the answer
// is a tree of the json type the commands return.
json status_value(AppRuntime& rt) { return json::parse(runtime::build_input_status(rt).dump()); }

json ok_answer() {
  json o = json::object();
  o["ok"] = true;
  return o;
}

// Steps shared by assignment and reassignment: the slot change under the lock, the save,
// the publication and the status answer.
Result<json> assign(AppRuntime& rt, std::uint8_t judge, const std::optional<std::string>& stable_id) {
  // Declared outside the block so the refusal can still be read once input_mutex is released. The
  // save, the publication and the status answer below all run without the lock taken here.
  std::optional<std::string> error;
  {
    std::lock_guard lock(rt.input_mutex);
    error = input::assign_judge_device(rt.input_manager, judge, stable_id);
  }
  if (error) return refused(*error);
  // The save comes before the publication: when it fails, the caller gets its error and no new
  // status is published.
  if (Status saved = runtime::save_input_config(rt); !saved.ok()) return refused(saved.error());
  runtime::publish_input_status(rt);
  return status_value(rt);
}

Result<json> input_status(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return status_value(*rt);
}

Result<json> input_assign(CommandContext& c) {
  KAVEL_TRY(judge, arg_judge(c.args, "judge"));
  KAVEL_TRY(stable_id, arg_opt_text(c.args, "stableId"));
  KAVEL_TRY(rt, need_runtime(c));
  const me::MatchState s = runtime::snapshot_match_state(*rt);
  // A stopped clock is not enough here: a match paused in Pelea has running false and is still
  // refused. That case belongs to input_confirm_reassign, which looks at the clock and the
  // confirmation but not at the phase.
  if (s.running || s.phase == me::MatchPhase::Pelea || s.phase == me::MatchPhase::Descanso ||
      s.phase == me::MatchPhase::Kyeshi)
    return refused(t::kAssignLockedInMatch);
  return assign(*rt, judge, stable_id);
}

// The way to change a judge's device in the middle of a match. It needs confirmed to be true and
// the clock stopped, and the missing confirmation is reported first when both fail.
Result<json> input_confirm_reassign(CommandContext& c) {
  KAVEL_TRY(judge, arg_judge(c.args, "judge"));
  KAVEL_TRY(stable_id, arg_opt_text(c.args, "stableId"));
  KAVEL_TRY(confirmed, arg_bool(c.args, "confirmed"));
  KAVEL_TRY(rt, need_runtime(c));
  if (!confirmed) return refused(t::kReassignNeedsConfirmation);
  if (runtime::snapshot_match_state(*rt).running) return refused(t::kPauseBeforeReassign);
  return assign(*rt, judge, stable_id);
}

// Only leaves a request for this judge and action; no binding is made here. There is a single
// learn_request, so a second call replaces the first, whichever judge it was for.
Result<json> input_learn(CommandContext& c) {
  KAVEL_TRY(judge, arg_judge(c.args, "judge"));
  KAVEL_TRY(action, arg_text(c.args, "action"));
  KAVEL_TRY(rt, need_runtime(c));
  // The range check on judge has to come before the lock block, which uses it as an index into the
  // assignments.
  if (judge >= runtime::kJudgeSlots || !input::find_scoring_action(action)) return refused(t::kInvalidLearn);
  {
    std::lock_guard lock(rt->input_mutex);
    input::InputManager& m = rt->input_manager;
    // Must run before the index on the next line, which counts on the list having a place for this
    // judge.
    input::fit_judge_slots(m.assignments);
    if (!m.assignments[judge]) return refused(t::kAssignFirst);
    m.learn_request = input::LearnRequest{judge, action};
  }
  json o = ok_answer();
  o["judge"] = judge;
  o["action"] = action;
  return o;
}

// Answers ok as well when no request is pending, since resetting an empty one changes nothing.
Result<json> input_cancel_learn(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  std::lock_guard lock(rt->input_mutex);
  rt->input_manager.learn_request.reset();
  return ok_answer();
}

// Mappings are kept by device id, not by judge. The one erased is that of the device the judge
// holds now, and the assignment itself stays.
Result<json> input_reset_mapping(CommandContext& c) {
  KAVEL_TRY(judge, arg_judge(c.args, "judge"));
  KAVEL_TRY(rt, need_runtime(c));
  {
    std::lock_guard lock(rt->input_mutex);
    input::InputManager& m = rt->input_manager;
    // The list is not fitted to the judge slots here, so its size is tested first; the second test
    // and the erase below then never index past its end.
    if (judge >= m.assignments.size() || !m.assignments[judge]) return refused(t::kNoDeviceForJudge);
    m.mappings.erase(*m.assignments[judge]);
  }
  if (Status saved = runtime::save_input_config(*rt); !saved.ok()) return refused(saved.error());
  return ok_answer();
}

Result<json> mobile_judges_status(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  json judges = json::array();
  for (std::uint8_t j = 0; j < runtime::kJudgeSlots; ++j)
    judges.push_back({{"judge", j}, {"active", runtime::phone_judge_live(*rt, j)}});
  const me::MatchState s = runtime::snapshot_match_state(*rt);
  const std::uint8_t required = runtime::required_judges(s.rules.coincidencesRequired);
  const bool fallback = rt->operator_fallback.active();
  // Zero needs both an active fallback and no available judge. Otherwise the rules decide: with
  // coincidencesRequired at 1 the answer is 1, and at 2 it is 2, or 1 while the degradation is
  // active.
  int effective = 0;
  if (fallback && runtime::available_judges(*rt, required) == 0) {
    effective = 0;
  } else if (s.rules.coincidencesRequired < 2) {
    effective = 1;
  } else {
    effective = runtime::judge_degradation_active(*rt) ? 1 : 2;
  }
  json o = json::object();
  o["judges"] = std::move(judges);
  o["required"] = required;
  o["configuredRequired"] = required;
  o["effectiveRequired"] = effective;
  // An effective count of 1 is normal when the rules ask for one judge, so it counts as degraded
  // only when two were required and the match has no winner yet.
  o["degradedRound"] = effective == 1 && !s.winner && required == 2;
  o["operatorFallback"] = fallback;
  o["manualOperatorMode"] = rt->manual_operator_mode.load();
  return o;
}

Result<json> web_judges_presence(CommandContext& c) {
  KAVEL_TRY(devices, arg_value(c.args, "devices"));
  KAVEL_TRY(rt, need_runtime(c));
  // An empty list passes, as all_of is true for no elements, and it stores a report with no pads.
  // Checking every entry first lets the loop below treat whatever is not a string as null.
  const bool list = devices.is_array() && std::all_of(devices.begin(), devices.end(), [](const json& d) {
                      return d.is_null() || d.is_string();
                    });
  if (!list)
    return refused(arg_error(c.args.command, "devices", "invalid type: expected a sequence of strings or null"));
  // The position in the list is the judge's slot, so a null keeps its place as an empty one.
  // Entries past kJudgeSlots are dropped, though their types were checked too.
  std::vector<std::optional<std::string>> pads;
  for (const json& d : devices) {
    if (pads.size() == runtime::kJudgeSlots) break;
    pads.push_back(d.is_string() ? std::optional<std::string>(d.get<std::string>()) : std::nullopt);
  }
  // Two equal ids, such as A and A, become A and none. Testing pads[0] first leaves two empty
  // slots alone.
  if (pads.size() == 2 && pads[0] && pads[0] == pads[1]) pads[1].reset();  // one pad is not two judges
  const runtime::SteadyTime now = rt->now();
  std::lock_guard lock(rt->web_judge_pads.mutex);
  // Each report replaces the earlier one whole, pads and time together under the mutex, so a
  // reader holding it sees no mix of two reports.
  rt->web_judge_pads.value = runtime::WebJudgePresence{now, std::move(pads)};
  return json(nullptr);
}

}  // namespace

std::vector<CommandSpec> input_commands() {
  return {
      {"kavel_input_status", Thread::Main, input_status},
      {"kavel_input_assign", Thread::Main, input_assign},
      {"kavel_input_confirm_reassign", Thread::Main, input_confirm_reassign},
      {"kavel_input_learn", Thread::Main, input_learn},
      {"kavel_input_cancel_learn", Thread::Main, input_cancel_learn},
      {"kavel_input_reset_mapping", Thread::Main, input_reset_mapping},
      {"kavel_mobile_judges_status", Thread::Main, mobile_judges_status},
      {"kavel_web_judges_presence", Thread::Main, web_judges_presence},
  };
}

}  // namespace kavel::commands
