/*
 * Counts a period down as clock_base_ms, the time left at the last start, minus the monotonic time
 * since then. clock_started_at tells whether the clock runs, and live_state.running follows it.
 * Toggling, the safety pause, time corrections and medical time tick first, so an expiry is dealt
 * with before they look at the phase; the ticked variants rely on their caller for that. Medical
 * time borrows the same countdown while the fight's own time waits in suspendedFightMs.
 */
#include "core/match_engine/clock.hpp"

#include <chrono>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/rounds.hpp"
#include "core/match_engine/rule_support.hpp"
#include "core/match_engine/rule_texts.hpp"

namespace kavel::match_engine {

namespace t = rule_texts;
using rule_support::floor_sub;
using rule_support::sat_add;

std::uint64_t clock_elapsed_ms(MatchEngine& engine) {
  if (!engine.clock_started_at) return 0;
  const auto d = engine.clock->now_monotonic() - *engine.clock_started_at;
  // A zero or backward reading counts as no time, which also keeps the unsigned cast below from
  // wrapping.
  if (d.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Freezes remainingMs as last written, so tick first: if the last tick left 90000 and 400 ms have
// passed since, stopping now gives those 400 ms back.
void stop_match_clock(MatchEngine& engine) {
  engine.clock_started_at.reset();
  engine.clock_base_ms = engine.live_state.remainingMs;
  engine.live_state.running = false;
}

void start_match_clock(MatchEngine& engine) {
  engine.clock_base_ms = engine.live_state.remainingMs;
  engine.clock_started_at = engine.clock->now_monotonic();
  engine.live_state.running = true;
}

void tick_match_clock(MatchEngine& engine) {
  if (!engine.clock_started_at) return;
  MatchState& s = engine.live_state;
  const std::uint64_t elapsed = clock_elapsed_ms(engine);
  // Subtracting from the base, not from the previous remainingMs, keeps rounding from adding up:
  // base 120000 with 1500.9 ms elapsed gives 118500 however many ticks came before.
  const std::uint64_t now_left = floor_sub(engine.clock_base_ms, elapsed);
  if (now_left != s.remainingMs) {
    // Medical time used is the sum of these drops, so it carries on across pauses and corrections:
    // going from 60000 to 59800 adds 200.
    if (s.phase == MatchPhase::Kyeshi && now_left < s.remainingMs)
      s.medicalElapsedMs = sat_add(s.medicalElapsedMs, s.remainingMs - now_left);
    s.remainingMs = now_left;
    touch_match_state(engine, false);
  }
  // Reaching the base exactly counts as expiry. The start time is then cleared before anything is
  // chained, so a later tick cannot record the same expiry again.
  if (elapsed < engine.clock_base_ms) return;

  // The period ran out: the clock stops and the expiry is recorded.
  engine.clock_started_at.reset();
  engine.clock_base_ms = 0;
  s.running = false;
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindPeriodExpired, t::kDetailPeriodExpired);
  // Only an expired rest leads on to another step. Fight and medical time stop at zero with their
  // phase unchanged, so end_medical is still needed after medical time runs out.
  if (s.phase == MatchPhase::Kyeshi) {
    append_audit_event(engine, t::kKindMedicalExpired, t::kDetailMedicalExpired);
  } else if (s.phase == MatchPhase::Descanso) {
    (void)ticked::begin_next_round(engine);
  }
}

Status toggle_match_clock(MatchEngine& engine) {
  // If fight time runs out in this tick, the call below finds a stopped clock with nothing left
  // and refuses, instead of recording a pause.
  tick_match_clock(engine);
  return ticked::toggle_match_clock(engine);
}

Status ticked::toggle_match_clock(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  // These two refusals come before the clock is looked at, so they block a pause as well as a
  // start.
  if (match_decided(s)) return Status::failure(t::kMatchOver);
  if (s.pendingSuperiority) return Status::failure(t::kSuperiorityPending);
  if (engine.clock_started_at) {
    stop_match_clock(engine);
    engine.pending_votes.clear();
    append_audit_event(engine, t::kKindTimerPaused, t::kDetailTimerPaused);
    return ok_status();
  }
  if (s.remainingMs == 0) return Status::failure(t::kNoTimeLeft);
  start_match_clock(engine);
  s.correctionPending = false;
  engine.pending_votes.clear();
  // Starting from a paused rest or medical period resumes that period; only the two phases before
  // the fight move to Pelea.
  if (s.phase == MatchPhase::Configuring || s.phase == MatchPhase::Ready) s.phase = MatchPhase::Pelea;
  append_audit_event(engine, t::kKindTimerStarted, t::kDetailTimerStarted);
  return ok_status();
}

void start_safety_pause(MatchEngine& engine, std::string_view reason) {
  tick_match_clock(engine);
  ticked::start_safety_pause(engine, reason);
}

bool match_decided(const MatchState& s) { return s.winner.has_value() || s.phase == MatchPhase::Finished; }

void ticked::start_safety_pause(MatchEngine& engine, std::string_view reason) {
  if (match_decided(engine.live_state)) return;
  if (engine.clock_started_at) stop_match_clock(engine);
  engine.live_state.running = false;
  engine.pending_votes.clear();
  engine.live_state.safetyPauseReason = std::string(reason);
  append_audit_event(engine, t::kKindSafetyPause, reason);
}

// Leaves the clock as it stands, and chains the event even when no reason was set.
bool clear_safety_pause(MatchEngine& engine) {
  if (match_decided(engine.live_state)) return false;
  engine.live_state.safetyPauseReason.reset();
  append_audit_event(engine, t::kKindSafetyCleared, t::kDetailSafetyCleared);
  return true;
}

Status adjust_time(MatchEngine& engine, std::int64_t delta_ms) {
  tick_match_clock(engine);
  if (engine.clock_started_at) return Status::failure(t::kPauseBeforeAdjust);
  MatchState& s = engine.live_state;
  const MatchRules& r = s.rules;
  std::uint64_t bound = r.roundDurationMs;
  switch (s.phase) {
    case MatchPhase::Pelea:
      bound = (s.currentRound == 4 && is_traditional(r)) ? r.goldenDurationMs : r.roundDurationMs;
      break;
    case MatchPhase::Descanso:
      bound = r.restDurationMs;
      break;
    case MatchPhase::Kyeshi:
      // What is left of the medical maximum: with 120000 allowed and 45000 used, the correction
      // can reach 75000.
      bound = floor_sub(r.medicalMaxDurationMs, s.medicalElapsedMs);
      break;
    default:
      break;
  }
  // Summed in 128 bits because unsigned time plus a signed delta could wrap in 64. 5000 with -8000
  // gives -3000 and becomes 0; 118000 with +5000 is cut to a bound of 120000.
  const __int128 wanted = static_cast<__int128>(s.remainingMs) + delta_ms;
  const std::uint64_t applied =
      wanted <= 0 ? 0 : (wanted >= static_cast<__int128>(bound) ? bound : static_cast<std::uint64_t>(wanted));
  s.remainingMs = applied;
  engine.clock_base_ms = applied;
  // The text carries the requested delta, not the change left after clamping.
  append_audit_event(engine, t::kKindTimeAdjusted,
                     std::string(t::kDetailTimeAdjustedPrefix) + std::to_string(delta_ms) + " ms");
  return ok_status();
}

Status begin_medical(MatchEngine& engine) {
  tick_match_clock(engine);
  MatchState& s = engine.live_state;
  if (s.phase != MatchPhase::Pelea) return Status::failure(t::kMedicalOnlyInFight);
  // Must be saved before remainingMs is reused for the medical countdown, which starts at once
  // even if the fight was paused.
  s.suspendedFightMs = s.remainingMs;
  stop_match_clock(engine);
  s.phase = MatchPhase::Kyeshi;
  s.medicalElapsedMs = 0;
  s.remainingMs = s.rules.medicalDurationMs;
  start_match_clock(engine);
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindMedicalStarted, t::kDetailMedicalStarted);
  return ok_status();
}

Status end_medical(MatchEngine& engine) {
  tick_match_clock(engine);
  MatchState& s = engine.live_state;
  if (s.phase != MatchPhase::Kyeshi) return Status::failure(t::kNoMedicalActive);
  engine.clock_started_at.reset();
  s.phase = MatchPhase::Pelea;
  // The fight comes back with the time it was suspended at and a stopped clock, so it needs a
  // separate start.
  s.remainingMs = s.suspendedFightMs ? *s.suspendedFightMs : s.rules.roundDurationMs;
  engine.clock_base_ms = s.remainingMs;
  s.suspendedFightMs.reset();
  s.running = false;
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindMedicalEnded, t::kDetailMedicalEnded);
  return ok_status();
}

}  // namespace kavel::match_engine
