/*
 * Each step goes through the engine lock in short sections, and the judge check of the toggle and
 * the messages of a vote run between or after them. Starting a stopped fight clock takes two looks
 * at the engine: one to learn phase, round and required judges, then, once the judge flags are
 * settled through `env`, one to toggle. Pausing needs a single locked section. A vote is decided
 * under the lock, and its result feeds the event, the LAN message and the publication in that
 * order.
 */
#include "runtime/engine_steps.hpp"

#include <algorithm>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "runtime/judge_step.hpp"

namespace kavel::runtime {

namespace me = match_engine;
namespace t = me::rule_texts;

namespace {

// The toggle's own way with a step: the flags only. A hand-over raises the fallback flag
// and still starts the clock (the operator scores from the first second).
void apply_toggle_step(me::EngineEnvironment& env, JudgeStep step, const JudgeView& v, std::uint8_t round) {
  switch (step) {
    case JudgeStep::HandOver:
      env.set_operator_fallback(true);
      break;
    case JudgeStep::Degrade:
      env.set_operator_fallback(false);
      env.set_judge_degradation(round);
      break;
    case JudgeStep::Restore:
      env.set_operator_fallback(false);
      // With two judges required and one available, the fallback ends but the round stays
      // degraded; with both available the degradation is cleared too.
      if (v.available < v.required)
        env.set_judge_degradation(round);
      else
        env.clear_judge_degradation();
      break;
    case JudgeStep::Nothing:
      break;
  }
}

}  // namespace

Status toggle_timer(std::mutex& engine_mutex, me::MatchEngine& engine, me::EngineEnvironment& env) {
  bool check_judges = false;
  JudgeView v;
  std::uint8_t round = 1;
  {
    std::lock_guard lock(engine_mutex);
    me::tick_match_clock(engine);
    const me::MatchState& s = engine.live_state;
    check_judges = !engine.clock_started_at && s.phase == me::MatchPhase::Pelea;
    // Keeps the count at one or two: a rule of 0 asks for one judge, a rule of 3 for two.
    v.required = std::clamp<std::uint8_t>(s.rules.coincidencesRequired, 1, 2);
    round = s.currentRound;
  }
  if (check_judges && !env.manual_operator_mode()) {
    for (std::uint8_t j = 0; j < v.required; ++j)
      if (env.judge_available(j)) ++v.available;
    v.fallback = env.operator_fallback_active();
    v.degraded = env.judge_degradation_active();
    v.losses_count = true;  // the fight clock is about to start
    apply_toggle_step(env, decide_judge_step(v), v, round);
    std::lock_guard lock(engine_mutex);
    me::clear_safety_pause(engine);
  }
  // The lock was free during the judge check, so the toggle acts on the clock as it stands now,
  // not on the earlier look.
  std::lock_guard lock(engine_mutex);
  if (env.update_in_progress()) return Status::failure(t::kUpdateInProgress);
  return me::toggle_match_clock(engine);
}

void pause_timer(std::mutex& engine_mutex, me::MatchEngine& engine, const std::optional<std::string>& reason) {
  // One lock for the look and the change: a clock stopped by another thread in
  // between must not be started again by the toggle.
  std::lock_guard lock(engine_mutex);
  me::tick_match_clock(engine);
  // Past this line the clock is running, so the toggle below can only stop it.
  if (!engine.clock_started_at) return;
  if (reason)
    me::ticked::start_safety_pause(engine, *reason);
  else
    (void)me::ticked::toggle_match_clock(engine);
}

Result<me::VoteResolution> submit_judge_vote(std::mutex& engine_mutex, me::MatchEngine& engine,
                                             me::EngineEnvironment& env, me::JudgeVote vote,
                                             std::string_view source) {
  if (env.manual_operator_mode()) return Result<me::VoteResolution>::failure(t::kManualOperatorVotes);
  Result<me::VoteResolution> res = [&] {
    std::lock_guard lock(engine_mutex);
    return me::decide_judge_vote(engine, env, std::move(vote));
  }();
  // A refused vote ends here, before anything is emitted, broadcast or published.
  if (!res.ok()) return res;
  env.emit_judge_vote(me::write_vote_resolution_json(*res));
  env.broadcast_lan(me::judge_vote_lan_message(*res, source));
  env.publish_match_state();
  return res;
}

me::u128 read_vote_time(std::mutex& engine_mutex, me::MatchEngine& engine) {
  std::lock_guard lock(engine_mutex);
  return me::engine_elapsed_ns(engine);
}

}  // namespace kavel::runtime
