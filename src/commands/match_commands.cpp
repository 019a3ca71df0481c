// The match commands: state, new match and bootstrap, clock, scoring, rounds, votes and
// manual operator mode.
#include "commands/runtime_command_support.hpp"

#include <limits>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/rounds.hpp"
#include "core/match_engine/scoring.hpp"
#include "core/match_engine/uuid.hpp"
#include "core/match_engine/votes.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/press_bounce.hpp"
#include "runtime/texts.hpp"

namespace kavel::commands {
namespace {

namespace me = match_engine;
using runtime::AppRuntime;


// A step that never refuses.
template <class F>
auto always(F f) {
  // Gives a step without a result the Status shape that the refusing steps have, so both kinds can
  // go to state_command. The step is copied into the lambda, but what it captured by reference
  // still lives in the calling command.
  return [f](me::MatchEngine& e) -> Status {
    f(e);
    return ok_status();
  };
}

Result<json> get_state(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_answer(*rt);
}

// The live match's identity and its audit log, copied under the engine lock: what the
// pages rebuild per-round figures from after a restart.
Result<json> match_events(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  std::vector<me::MatchEventRecord> events;
  std::string match_id;
  {
    // Log and id are copied under one hold of the lock, so they belong to the same match. Turning
    // them into JSON waits until the lock is released, which keeps a long log from holding up the
    // engine.
    std::lock_guard lock(rt->engine_mutex);
    events = rt->match_engine.audit_events;
    match_id = me::uuid_to_string(rt->match_engine.live_state.matchId);
  }
  json answer = json::object();
  answer["events"] = me::match_events_to_value(events);
  answer["matchId"] = match_id;
  return answer;
}

Result<json> new_match(CommandContext& c) {
  KAVEL_TRY(config, arg_kept_value(c.args, "config"));
  KAVEL_TRY(rt, need_runtime(c));
  // The judge degradation and the operator fallback of the match being left are dealt with before
  // the new one starts, so it does not begin under them. The bootstrap command makes neither call.
  runtime::clear_judge_degradation(*rt);
  (void)runtime::drop_operator_fallback(*rt);
  return state_command(*rt, always([&](me::MatchEngine& e) { me::start_new_match(e, config); }));
}

Result<json> bootstrap_match(CommandContext& c) {
  KAVEL_TRY(config, arg_kept_value(c.args, "config"));
  KAVEL_TRY(rt, need_runtime(c));
  // Passed without the always wrapper because this step returns a Status, and a refusal has to
  // reach the page.
  return state_command(*rt, [&](me::MatchEngine& e) { return me::bootstrap_match(e, config); });
}

Result<json> toggle_timer(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  runtime::RuntimeEnvironment env(*rt);
  // This step is handed engine_mutex together with the engine instead of an engine already locked,
  // so it goes through after_step and must not be called with that mutex held.
  return after_step(*rt, [&] { return runtime::toggle_timer(rt->engine_mutex, rt->match_engine, env); });
}

Result<json> pause_timer(CommandContext& c) {
  KAVEL_TRY(reason, arg_opt_text(c.args, "reason"));
  KAVEL_TRY(rt, need_runtime(c));
  return after_step(*rt, [&] {
    // A pause has no result to report, so the step always ends in ok_status. The reason is
    // optional and passed on as it came, absent or not.
    runtime::pause_timer(rt->engine_mutex, rt->match_engine, reason);
    return ok_status();
  });
}

// The offset is a signed 64-bit number of milliseconds, so it can go either way. Its limits are
// left to the engine step, whose Status can refuse it.
Result<json> adjust_time(CommandContext& c) {
  KAVEL_TRY(delta, arg_i64(c.args, "deltaMs"));
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [&](me::MatchEngine& e) { return me::adjust_time(e, delta); });
}

Result<json> begin_medical(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [](me::MatchEngine& e) { return me::begin_medical(e); });
}

Result<json> end_medical(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [](me::MatchEngine& e) { return me::end_medical(e); });
}

Result<json> clear_safety_pause(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, always([](me::MatchEngine& e) {
                         // The clock is brought up to date while the pause still stands. Clearing
                         // first would make the tick work on a state that has already lost it.
                         me::tick_match_clock(e);
                         me::clear_safety_pause(e);
                       }));
}

Result<json> score(CommandContext& c) {
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(points, arg_i32(c.args, "points"));
  KAVEL_TRY(action, arg_text(c.args, "action"));
  KAVEL_TRY(source, arg_opt_text(c.args, "source"));
  KAVEL_TRY(rt, need_runtime(c));
  // A call that names no source is put down as manual. Votes that come through judge_vote carry
  // ipc instead, so the two stay apart.
  const std::string from = source.value_or("manual");
  return state_command(*rt,
                       [&](me::MatchEngine& e) { return me::apply_score(e, side, points, action, from); });
}

Result<json> gamjeom(CommandContext& c) {
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(delta, arg_i32(c.args, "delta"));
  KAVEL_TRY(reason, arg_opt_text(c.args, "reason"));
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [&](me::MatchEngine& e) { return me::apply_gamjeom(e, side, delta, reason); });
}

Result<json> record_pss_impact(CommandContext& c) {
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(count, arg_u32(c.args, "count"));
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [&](me::MatchEngine& e) { return me::record_pss_impact(e, side, count); });
}

Result<json> resolve_period_end(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [](me::MatchEngine& e) { return me::resolve_period_end(e); });
}

// The round is given to the side named, with no refusal from the engine step: only a bad argument
// or an absent runtime can stop this command before it. finish_match works the same way for the
// whole match.
Result<json> award_round(CommandContext& c) {
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(reason, arg_text(c.args, "reason"));
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, always([&](me::MatchEngine& e) { me::award_round(e, side, reason); }));
}

Result<json> finish_match(CommandContext& c) {
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(reason, arg_text(c.args, "reason"));
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, always([&](me::MatchEngine& e) { me::finish_match(e, side, reason); }));
}

Result<json> begin_next_round(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [](me::MatchEngine& e) { return me::begin_next_round(e); });
}

Result<json> reopen_last_round(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return state_command(*rt, [](me::MatchEngine& e) { return me::reopen_last_round(e); });
}

// A page's press time in microseconds on its own clock (pressedAtUs), and how much earlier
// the press may have been than its reading's pace tells (pressLateUs); none for a vote that
// is no press of a device.
Result<std::optional<runtime::PressTime>> arg_press_time(const Args& a) {
  using R = Result<std::optional<runtime::PressTime>>;
  // The largest microsecond value that can be multiplied by 1000 without overflowing 64 bits:
  // 9223372036854775807 / 1000 gives 9223372036854775.
  constexpr std::int64_t kMaxUs = std::numeric_limits<std::int64_t>::max() / 1000;
  std::int64_t us[2] = {0, 0};
  const char* keys[2] = {"pressedAtUs", "pressLateUs"};
  // Only pressedAtUs makes a press. A call with pressLateUs alone gets no press time, though that
  // value must still be in range; a press without pressLateUs counts as 0 late.
  bool given = false;
  for (int k = 0; k < 2; ++k) {
    Result<std::optional<std::int64_t>> v = arg_opt_i64(a, keys[k]);
    if (!v.ok()) return R::failure(v.error());
    // The Result holds an optional: one star reaches the optional, two reach the number. An absent
    // key is no error and leaves its 0 in place.
    if (!*v) continue;
    if (**v < 0 || **v > kMaxUs) return R::failure(arg_error(a.command, keys[k], "out of range"));
    us[k] = **v;
    if (k == 0) given = true;
  }
  if (!given) return R(std::optional<runtime::PressTime>{});
  // Microseconds become nanoseconds: pressedAtUs 1500 and pressLateUs 200 give 1500000 and 200000.
  // The Page tag records whose clock was read, as a page's time says nothing on another clock.
  return R(runtime::PressTime{runtime::PressClock::Page, us[0] * 1000, us[1] * 1000});
}

// The vote is stamped with the match time, tested for a bounce and only then submitted. The answer
// is how the vote was resolved, not the match state that most commands here return.
Result<json> judge_vote(CommandContext& c) {
  KAVEL_TRY(judge, arg_judge(c.args, "judge"));
  KAVEL_TRY(side, arg_side(c.args, "side"));
  KAVEL_TRY(points, arg_i32(c.args, "points"));
  KAVEL_TRY(action, arg_text(c.args, "action"));
  KAVEL_TRY(press, arg_press_time(c.args));
  KAVEL_TRY(rt, need_runtime(c));
  // The time is read before the bounce test because that test takes the finished vote. The mutex
  // is passed in, so it must not be held here.
  me::JudgeVote vote{judge, side, points, action, runtime::read_vote_time(rt->engine_mutex, rt->match_engine)};
  // A vote without a press time skips this test. A bounced press is refused before the engine sees
  // it, so it cannot count as a second vote.
  if (press && runtime::press_bounces(*rt, vote, *press))
    return Result<json>::failure(std::string(runtime::texts::kPressBounced));
  runtime::RuntimeEnvironment env(*rt);
  // The vote is moved from here and must not be read afterwards.
  KAVEL_TRY(resolution, runtime::submit_judge_vote(rt->engine_mutex, rt->match_engine, env, std::move(vote), "ipc"));
  return me::vote_resolution_to_value(resolution);
}

Result<json> set_manual_operator_mode(CommandContext& c) {
  KAVEL_TRY(enabled, arg_bool(c.args, "enabled"));
  KAVEL_TRY(rt, need_runtime(c));
  // Set before anything else, so the steps below and the state they publish already run in the new
  // mode.
  rt->manual_operator_mode.store(enabled);
  // Turning the mode off changes the flag alone: nothing is published, and the fallback and safety
  // pause dropped on the way in are not brought back.
  if (enabled) {
    (void)runtime::drop_operator_fallback(*rt);
    {
      // The block ends the lock before publish_match_state is called, so the publication does not
      // run under the engine lock.
      std::lock_guard lock(rt->engine_mutex);
      me::clear_safety_pause(rt->match_engine);
    }
    runtime::publish_match_state(*rt);
  }
  json answer = json::object();
  answer["ok"] = true;
  answer["manualOperatorMode"] = rt->manual_operator_mode.load();
  answer["requiredJudgesAvailable"] = runtime::required_judges_available(*rt);
  return answer;
}

}  // namespace

// All of these run on the main thread, so two match commands never overlap. The engine lock is
// still needed against work on other threads.
std::vector<CommandSpec> match_commands() {
  return {
      {"kavel_get_state", Thread::Main, get_state},
      {"kavel_match_events", Thread::Main, match_events},
      {"kavel_new_match", Thread::Main, new_match},
      {"kavel_bootstrap_match", Thread::Main, bootstrap_match},
      {"kavel_toggle_timer", Thread::Main, toggle_timer},
      {"kavel_pause_timer", Thread::Main, pause_timer},
      {"kavel_adjust_time", Thread::Main, adjust_time},
      {"kavel_begin_medical", Thread::Main, begin_medical},
      {"kavel_end_medical", Thread::Main, end_medical},
      {"kavel_clear_safety_pause", Thread::Main, clear_safety_pause},
      {"kavel_score", Thread::Main, score},
      {"kavel_gamjeom", Thread::Main, gamjeom},
      {"kavel_record_pss_impact", Thread::Main, record_pss_impact},
      {"kavel_resolve_period_end", Thread::Main, resolve_period_end},
      {"kavel_award_round", Thread::Main, award_round},
      {"kavel_finish_match", Thread::Main, finish_match},
      {"kavel_begin_next_round", Thread::Main, begin_next_round},
      {"kavel_reopen_last_round", Thread::Main, reopen_last_round},
      {"kavel_judge_vote", Thread::Main, judge_vote},
      {"kavel_set_manual_operator_mode", Thread::Main, set_manual_operator_mode},
  };
}

}  // namespace kavel::commands
