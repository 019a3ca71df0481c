/*
 * Takes a match from the end of one round to the next: it decides the round, starts the rest or
 * ends the match, opens the following round and can reopen the last one. The plain functions bring
 * the clock up to date and then call their ticked:: counterparts, which call one another without
 * ticking again. What a round added is measured against the roundStart fields. Before a decision
 * changes the state, a copy goes into pending_resolution and resolutionSnapshot; reopen_last_round
 * returns to it and begin_next_round drops it.
 */
#include "core/match_engine/rounds.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rule_support.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "core/match_engine/scoring.hpp"
#include "core/match_engine/techniques.hpp"
#include "core/match_engine/unicode_text.hpp"

namespace kavel::match_engine {

namespace t = rule_texts;
using rule_support::corner;
using rule_support::other_side;
using rule_support::is_traditional;
using rule_support::floor_sub32;
using rule_support::sat_inc8;
using rule_support::sat_mul32;

namespace {

// The flag and its reason are cleared as a pair, just as require_superiority sets them as a pair.
void clear_superiority(MatchState& s) {
  s.pendingSuperiority = false;
  s.superiorityReason.reset();
}

// The counts of the current round: current minus round start, floored at 0.
ScoreBreakdown round_counts(const ScoreBreakdown& now, const ScoreBreakdown& start) {
  // Filled by position, so the order must follow the members of ScoreBreakdown.
  return ScoreBreakdown{floor_sub32(now.punio, start.punio),
                        floor_sub32(now.peto, start.peto),
                        floor_sub32(now.casco, start.casco),
                        floor_sub32(now.petogiro, start.petogiro),
                        floor_sub32(now.cascogiro, start.cascogiro),
                        floor_sub32(now.gamjeomPoints, start.gamjeomPoints),
                        floor_sub32(now.pssImpacts, start.pssImpacts)};
}

// Phase and round wins stay untouched, so the match waits in Pelea. A later award_round therefore
// gets past its phase check, and it clears the flag.
void require_superiority(MatchEngine& engine, const char* reason, const char* detail) {
  engine.live_state.pendingSuperiority = true;
  engine.live_state.superiorityReason = std::string(reason);
  append_audit_event(engine, t::kKindSuperiorityRequired, detail);
}

// Best of three, tied score: the superiority criteria in their fixed order.
void resolve_best3_tie(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  const ScoreBreakdown r = round_counts(s.rojo.breakdown, s.roundStartBreakdownRojo);
  const ScoreBreakdown a = round_counts(s.azul.breakdown, s.roundStartBreakdownAzul);
  // Each counter weighs its technique's points.
  constexpr std::uint32_t kPeto = points_of("peto"), kCasco = points_of("casco");
  constexpr std::uint32_t kPetogiro = points_of("petogiro"), kCascogiro = points_of("cascogiro");
  // cascogiro weighs in both spinning and head, and petogiro in both spinning and trunk, so one
  // counter can matter in two criteria.
  auto spinning = [](const ScoreBreakdown& b) {
    return rule_support::sat_add32(sat_mul32(b.petogiro, kPetogiro), sat_mul32(b.cascogiro, kCascogiro));
  };
  auto head = [](const ScoreBreakdown& b) {
    return rule_support::sat_add32(sat_mul32(b.casco, kCasco), sat_mul32(b.cascogiro, kCascogiro));
  };
  auto trunk = [](const ScoreBreakdown& b) {
    return rule_support::sat_add32(sat_mul32(b.peto, kPeto), sat_mul32(b.petogiro, kPetogiro));
  };
  // Row order is the ranking, and the higher number wins in each row, gamjeomPoints included. With
  // 4:4 in the first row and 3:6 in the second, azul takes the round with kSupHead and the later
  // rows are not consulted. punio needs no weight because the same factor on both sides would not
  // change the comparison.
  const struct {
    std::uint32_t rojo, azul;
    const char* reason;
  } criteria[] = {
      {spinning(r), spinning(a), t::kSupSpinning}, {head(r), head(a), t::kSupHead},
      {trunk(r), trunk(a), t::kSupTrunk},          {r.punio, a.punio, t::kSupPunch},
      {r.gamjeomPoints, a.gamjeomPoints, t::kSupGamjeomPoints},
      {r.pssImpacts, a.pssImpacts, t::kSupPss},
  };
  for (const auto& c : criteria) {
    if (c.rojo != c.azul) {
      ticked::award_round(engine, c.rojo > c.azul ? Side::Rojo : Side::Azul, c.reason);
      return;
    }
  }
  require_superiority(engine, t::kSuperiorityBest3, t::kDetailSuperiorityBest3);
}

void resolve_traditional_round(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  const MatchRules& rules = s.rules;
  // Widened to 64 bits so that a score below its round start gives a negative number: 5 - 7 is -2
  // and does not wrap.
  const std::int64_t period_rojo = static_cast<std::int64_t>(s.rojo.score) - s.roundStartScoreRojo;
  const std::int64_t period_azul = static_cast<std::int64_t>(s.azul.score) - s.roundStartScoreAzul;
  const std::string round = std::to_string(s.currentRound);
  // An equal period gives nobody a round win; only the completion event is logged.
  if (period_rojo != period_azul) {
    const Side w = period_rojo > period_azul ? Side::Rojo : Side::Azul;
    CompetitorState& c = corner(s, w);
    c.roundsWon = sat_inc8(c.roundsWon);
    append_audit_event(engine, t::kKindTraditionalRoundWinner,
                       "Round " + round + " para " + side_label(w) + " por puntuación del período");
  }
  append_audit_event(engine, t::kKindRoundCompleted, "Round " + round + " acumulativo completado");
  // From here on the running totals count, not the period. Equal totals yield Azul, and round 3
  // uses this value only when the gap is not 0.
  const Side higher = s.rojo.score > s.azul.score ? Side::Rojo : Side::Azul;
  const std::int64_t gap = std::llabs(static_cast<std::int64_t>(s.rojo.score) - s.azul.score);
  if (s.currentRound == 2) {
    // The limit is inclusive: with pointGapPoints at 12, totals of 20:8 end the match after round
    // 2, while 19:8 lead to a rest.
    if (rules.pointGapEnabled && !point_gap_exempt(rules) && gap >= rules.pointGapPoints)
      ticked::finish_match(engine, higher, t::kPtgTraditionalRound2);
    else
      ticked::start_rest(engine);
  } else if (s.currentRound == 3) {
    // Level totals after round 3 go to a rest, from which begin_next_round opens the golden round.
    if (gap != 0)
      ticked::finish_match(engine, higher, t::kPtfCumulative3);
    else
      ticked::start_rest(engine);
  } else {
    ticked::start_rest(engine);
  }
}

void resolve_golden_round(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  const ScoreBreakdown r = round_counts(s.rojo.breakdown, s.roundStartBreakdownRojo);
  const ScoreBreakdown a = round_counts(s.azul.breakdown, s.roundStartBreakdownAzul);
  // Compares whether each side has any punio in this round, not how many. 1:0 decides, while 2:1
  // counts as level and falls through to the next criterion.
  if ((r.punio > 0) != (a.punio > 0)) {
    ticked::finish_match(engine, r.punio > 0 ? Side::Rojo : Side::Azul, t::kGoldenPunch);
  } else if (r.pssImpacts != a.pssImpacts) {
    ticked::finish_match(engine, r.pssImpacts > a.pssImpacts ? Side::Rojo : Side::Azul, t::kGoldenPss);
  } else if (s.rojo.roundsWon != s.azul.roundsWon) {
    ticked::finish_match(engine, s.rojo.roundsWon > s.azul.roundsWon ? Side::Rojo : Side::Azul,
                 t::kGoldenRoundsWon);
  } else if (s.rojo.gamjeoms != s.azul.gamjeoms) {
    // The comparison is reversed here: the lower count wins. begin_next_round does not reset
    // gamjeoms in traditional matches, so earlier rounds count too.
    ticked::finish_match(engine, s.rojo.gamjeoms < s.azul.gamjeoms ? Side::Rojo : Side::Azul,
                 t::kGoldenFewerGamjeoms);
  } else {
    require_superiority(engine, t::kSuperiorityGolden, t::kDetailSuperiorityGolden);
  }
}

}  // namespace

// Call this after any per-round reset, or the baselines would keep the old scores. The breakdown
// counters are not zeroed between rounds, so these baselines are what makes counts per round
// possible.
void mark_round_start(MatchState& s) {
  s.roundStartScoreRojo = s.rojo.score;
  s.roundStartScoreAzul = s.azul.score;
  s.roundStartGamjeomsRojo = s.rojo.gamjeoms;
  s.roundStartGamjeomsAzul = s.azul.gamjeoms;
  s.roundStartBreakdownRojo = s.rojo.breakdown;
  s.roundStartBreakdownAzul = s.azul.breakdown;
}

void capture_resolution_snapshot(MatchEngine& engine) {
  // The first capture wins. resolve_period_end, award_round and finish_match can each call this
  // within one decision, and a later call would otherwise store a state with the round win already
  // added.
  if (engine.pending_resolution) return;
  MatchState snap = engine.live_state;
  // Removes any earlier copy from the new one, so snapshots do not nest ever deeper.
  snap.resolutionSnapshot.reset();
  snap.running = false;
  snap.pendingSuperiority = false;
  snap.winner.reset();
  snap.finishReason.reset();
  snap.superiorityReason.reset();
  // The state gets its copy first, because the next line moves snap away.
  engine.live_state.resolutionSnapshot = snap;
  engine.pending_resolution = std::move(snap);
}

void finish_match(MatchEngine& engine, Side side, std::string_view reason) {
  tick_match_clock(engine);
  ticked::finish_match(engine, side, reason);
}

void award_round(MatchEngine& engine, Side side, std::string_view reason) {
  tick_match_clock(engine);
  ticked::award_round(engine, side, reason);
}

void start_rest(MatchEngine& engine) {
  tick_match_clock(engine);
  ticked::start_rest(engine);
}

Status begin_next_round(MatchEngine& engine) {
  tick_match_clock(engine);
  return ticked::begin_next_round(engine);
}

void ticked::finish_match(MatchEngine& engine, Side side, std::string_view reason_in) {
  const std::string reason(reason_in);  // the caller's text may live in the state
  MatchState& s = engine.live_state;
  s.correctionPending = false;
  // Has no effect when award_round or resolve_period_end has already captured. For a direct call
  // it must come before phase and winner change, so that the copy still shows the fight.
  capture_resolution_snapshot(engine);
  stop_match_clock(engine);
  s.phase = MatchPhase::Finished;
  s.winner = side;
  s.finishReason = reason;
  clear_superiority(s);
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindMatchFinished,
                     std::string("Ganador ") + side_label(side) + ": " + reason);
}

void ticked::award_round(MatchEngine& engine, Side side, std::string_view reason_in) {
  // Copied up front because clear_superiority empties superiorityReason, which the argument may
  // point into.
  const std::string reason(reason_in);
  MatchState& s = engine.live_state;
  // Returns silently, so a second award during the rest does not add another round win.
  if (s.winner || s.phase == MatchPhase::Descanso || s.phase == MatchPhase::Finished) return;
  s.correctionPending = false;
  capture_resolution_snapshot(engine);
  stop_match_clock(engine);
  clear_superiority(s);
  CompetitorState& c = corner(s, side);
  const std::string label = side_label(side);
  if (!is_traditional(s.rules)) {
    c.roundsWon = sat_inc8(c.roundsWon);
    append_audit_event(engine, t::kKindRoundAwarded, "Round para " + label + ": " + reason);
    // With roundsToWin at 2, the first win leads to a rest and the second finishes the match.
    if (c.roundsWon >= s.rules.roundsToWin)
      ticked::finish_match(engine, side, reason);
    else
      ticked::start_rest(engine);
    return;
  }
  if (s.currentRound < 4) {
    c.roundsWon = sat_inc8(c.roundsWon);
    append_audit_event(engine, t::kKindRoundAwarded,
                       "Round tradicional para " + label + ": " + reason);
    // In round 3 the totals decide the match, not the side just awarded: an award to rojo at 10:14
    // still finishes in favour of azul. A tie goes to a rest and on to the golden round.
    if (s.currentRound < 3 || s.rojo.score == s.azul.score)
      ticked::start_rest(engine);
    else
      ticked::finish_match(engine, s.rojo.score > s.azul.score ? Side::Rojo : Side::Azul, t::kPtfCumulative);
    return;
  }
  // In the golden round the award ends the match at once. A reason that is empty or only
  // whitespace is replaced by the default text.
  if (trim_unicode(reason).empty())
    ticked::finish_match(engine, side, t::kGoldenOperatorDefault);
  else
    ticked::finish_match(engine, side, reason);
}

void ticked::start_rest(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  stop_match_clock(engine);
  clear_superiority(s);
  s.suspendedFightMs.reset();
  s.phase = MatchPhase::Descanso;
  // Set between stopping and starting the clock, so the rest begins with its own duration. The
  // rest clock runs at once, whereas begin_next_round leaves the clock stopped.
  s.remainingMs = s.rules.restDurationMs;
  start_match_clock(engine);
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindRestStarted, t::kDetailRestStarted);
}

Status ticked::begin_next_round(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  if (s.phase != MatchPhase::Descanso) return Status::failure(t::kNextRoundOnlyFromRest);
  // The golden round gets number 4, which is what the currentRound < 4 tests in award_round and
  // resolve_period_end rely on.
  const bool golden = is_traditional(s.rules) && s.currentRound == 3;
  // Refused before the resolution copy is dropped, so a refusal changes nothing.
  if (!golden && s.winner) return Status::failure(t::kAlreadyHasWinner);
  engine.pending_resolution.reset();
  s.resolutionSnapshot.reset();
  stop_match_clock(engine);
  if (golden) {
    clear_superiority(s);
    s.phase = MatchPhase::Pelea;
    s.currentRound = 4;
    s.remainingMs = engine.clock_base_ms = s.rules.goldenDurationMs;
    // Only the scores restart. roundsWon and gamjeoms are kept because resolve_golden_round uses
    // them as later criteria.
    s.rojo.score = 0;
    s.azul.score = 0;
    mark_round_start(s);
    engine.pending_votes.clear();
    append_audit_event(engine, t::kKindGoldenRoundReady, t::kDetailGoldenReady);
    return ok_status();
  }
  s.currentRound = sat_inc8(s.currentRound);
  s.phase = MatchPhase::Pelea;
  s.remainingMs = engine.clock_base_ms = s.rules.roundDurationMs;
  // Outside traditional matches each round starts from zero, so resolve_period_end can compare
  // scores directly. Traditional matches carry their totals forward.
  if (!is_traditional(s.rules)) {
    for (CompetitorState* c : {&s.rojo, &s.azul}) {
      c->score = 0;
      c->gamjeoms = 0;
      c->gamjeomHistory.clear();
    }
  }
  clear_superiority(s);
  mark_round_start(s);
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindRoundStarted,
                     "Round " + std::to_string(s.currentRound) + " preparado");
  return ok_status();
}

Status resolve_period_end(MatchEngine& engine) {
  tick_match_clock(engine);
  MatchState& s = engine.live_state;
  // A match that is already decided counts as success, so calling this again changes no result.
  if (s.winner || s.phase == MatchPhase::Finished) return ok_status();
  if (s.phase != MatchPhase::Pelea) return Status::failure(t::kResolveOnlyInFight);
  if (s.remainingMs != 0) return Status::failure(t::kRoundHasTimeLeft);
  s.correctionPending = false;
  capture_resolution_snapshot(engine);
  if (!is_traditional(s.rules)) {
    if (s.rojo.score != s.azul.score)
      ticked::award_round(engine, s.rojo.score > s.azul.score ? Side::Rojo : Side::Azul, t::kPtfRoundScore);
    else
      resolve_best3_tie(engine);
  } else if (s.currentRound < 4) {
    resolve_traditional_round(engine);
  } else {
    resolve_golden_round(engine);
  }
  return ok_status();
}

Status reopen_last_round(MatchEngine& engine) {
  tick_match_clock(engine);
  if (engine.live_state.phase != MatchPhase::Descanso && engine.live_state.phase != MatchPhase::Finished)
    return Status::failure(t::kReopenWrongPhase);
  if (!engine.pending_resolution) return Status::failure(t::kNoResolvedRound);
  // The copy holds an older sequence. Keeping the live one, say 43 over the copy's 40, stops the
  // number from going backwards.
  const std::uint64_t sequence = engine.live_state.sequence;
  // Restores everything the decision changed, so a round win raised from 1 to 2 is 1 again. Moving
  // the value out does not empty pending_resolution, hence the reset that follows.
  MatchState restored = std::move(*engine.pending_resolution);
  engine.pending_resolution.reset();
  restored.sequence = sequence;
  restored.phase = MatchPhase::Pelea;
  restored.running = false;
  restored.pendingSuperiority = false;
  restored.winner.reset();
  restored.finishReason.reset();
  restored.safetyPauseReason.reset();
  restored.superiorityReason.reset();
  restored.correctionPending = true;
  restored.resolutionSnapshot.reset();
  engine.live_state = std::move(restored);
  engine.clock_started_at.reset();
  // The clock stays stopped at the restored time. If the round had run out, that is 0, so
  // resolve_period_end can decide it again after the correction.
  engine.clock_base_ms = engine.live_state.remainingMs;
  engine.pending_votes.clear();
  append_audit_event(engine, t::kKindRoundReopened,
                     "Round " + std::to_string(engine.live_state.currentRound) +
                         " reabierto para corrección arbitral");
  return ok_status();
}

}  // namespace kavel::match_engine
