/*
 * Decides whether a judge's press scores at once, waits for the other judge or is refused. The
 * open votes live in the engine's pending_votes, which decide_judge_vote prunes, extends and
 * clears, so the caller must hold the engine mutex throughout. A decision goes to the audit chain
 * first and, if confirmed, on to the score. vote_repeats_open reads the same state without
 * changing it, and the remaining functions turn a finished resolution into JSON and a display
 * time.
 */
#include "core/match_engine/votes.hpp"
#include "core/match_engine/vote_repeat.hpp"

#include <algorithm>

#include "core/json/writer.hpp"
#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "core/match_engine/scoring.hpp"

namespace kavel::match_engine {

namespace t = rule_texts;

namespace {

// Timestamps are unsigned, so a vote stamped after newest gets age 0 instead of wrapping to a huge
// number: newest 5 and v 8 give 0.
u128 vote_age(const JudgeVote& newest, const JudgeVote& v) {
  return newest.timestampNs > v.timestampNs ? newest.timestampNs - v.timestampNs : 0;
}

}  // namespace

bool vote_repeats_open(const MatchEngine& engine, const EngineEnvironment& env, const JudgeVote& vote) {
  const MatchState& s = engine.live_state;
  if (s.phase != MatchPhase::Pelea || !engine.clock_started_at || s.winner) return false;
  // When a single vote is enough, a second press would score again, so it is not a mere repeat.
  if (s.rules.coincidencesRequired < 2 || env.judge_degradation_active()) return false;
  const u128 window_ns = static_cast<u128>(s.rules.voteWindowMs) * 1000000u;
  return std::any_of(engine.pending_votes.begin(), engine.pending_votes.end(), [&](const JudgeVote& v) {
    // The timestamp order is tested apart from the age, because vote_age gives 0 for an open vote
    // stamped later than this one.
    return v.judge == vote.judge && v.side == vote.side && v.points == vote.points && v.action == vote.action &&
           vote.timestampNs >= v.timestampNs && vote_age(vote, v) <= window_ns;
  });
}

Result<VoteResolution> decide_judge_vote(MatchEngine& engine, const EngineEnvironment& env,
                                         JudgeVote vote) {
  // A judge's press only ever gives points: a negative amount would take them
  // away. Refused before anything is touched.
  if (vote.points < 1 || vote.points > 6) return Result<VoteResolution>::failure(t::kVotePointsInvalid);
  // Zero means the vote came without a stamp; the window below needs one to measure ages.
  if (vote.timestampNs == 0) vote.timestampNs = engine_elapsed_ns(engine);
  // Ticks before the checks, so they read the phase, clock and winner the tick leaves; the score
  // step at the end relies on this tick too.
  tick_match_clock(engine);
  const MatchState& s = engine.live_state;
  const bool one_vote =
      (s.phase == MatchPhase::Pelea && env.judge_degradation_active()) || s.rules.coincidencesRequired < 2;
  // Judges are numbered from 0, so just 0 and 1 pass.
  if (vote.judge >= 2) return Result<VoteResolution>::failure(t::kOnlyTwoJudges);
  if (s.phase != MatchPhase::Pelea || !engine.clock_started_at || s.winner) {
    // Votes from before a stop must not pair with a press made after the clock runs again.
    engine.pending_votes.clear();
    return Result<VoteResolution>::failure(t::kVoteClockStopped);
  }

  const u128 window_ns = static_cast<u128>(s.rules.voteWindowMs) * 1000000u;
  auto& open = engine.pending_votes;
  // An age equal to the window still counts: with 1000 ms, a vote at 2.0 s keeps one from 1.0 s
  // and drops one from 0.9 s.
  std::erase_if(open, [&](const JudgeVote& v) { return vote_age(vote, v) > window_ns; });
  // A judge holds at most one open vote: a new press replaces the earlier one even if the
  // technique differs, so nobody confirms their own vote.
  std::erase_if(open, [&](const JudgeVote& v) { return v.judge == vote.judge; });

  VoteResolution res;
  res.vote = vote;
  if (one_vote) {
    open.clear();
    res.status = kVoteStatusConfirmed;
    res.judges = {vote.judge};
  } else {
    open.push_back(vote);
    // These pointers refer into open, which must not change while they are in use; the judge
    // numbers are copied out before open is cleared.
    std::vector<const JudgeVote*> matching;
    for (const JudgeVote& v : open)
      if (v.side == vote.side && v.points == vote.points && v.action == vote.action &&
          vote_age(vote, v) <= window_ns)
        matching.push_back(&v);
    // Votes can arrive out of stamp order; equal stamps keep their order of arrival.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const JudgeVote* a, const JudgeVote* b) { return a->timestampNs < b->timestampNs; });
    std::vector<std::uint8_t> judges;
    for (const JudgeVote* v : matching)
      if (std::find(judges.begin(), judges.end(), v->judge) == judges.end()) judges.push_back(v->judge);
    if (judges.size() >= 2) {
      res.status = kVoteStatusConfirmed;
      res.judges = std::move(judges);
      open.clear();
    } else {
      res.status = kVoteStatusPending;
      res.judges = {vote.judge};
      res.expiresInMs = s.rules.voteWindowMs;
    }
  }

  // Judges count from 1 in this text: judge 0 pressing casco for 3 gives J1, the side's label,
  // then "+3 casco => pending".
  std::string detail = "J" + std::to_string(vote.judge + 1) + " " + side_label(vote.side) + " +" +
                       std::to_string(vote.points) + " " + vote.action + " => " + res.status;
  append_audit_event(engine, t::kKindJudgeVote, detail);
  if (res.status == kVoteStatusConfirmed) {
    // The audit event is already written here, so a refused score still leaves its judge_vote
    // entry.
    Status scored = ticked::apply_score(engine, vote.side, vote.points, vote.action, "judge");
    if (!scored.ok()) return Result<VoteResolution>::failure(scored.error());
  }
  return res;
}

std::string write_vote_resolution_json(const VoteResolution& r) {
  json::Writer w;
  w.begin_object();
  w.key("status").string(r.status);
  w.key("vote");
  write_judge_vote(w, r.vote);
  w.key("judges").begin_array();
  for (std::uint8_t j : r.judges) w.unsigned_integer(static_cast<std::uint64_t>(j));
  w.end_array();
  w.key("expiresInMs").unsigned_integer(r.expiresInMs);
  w.end_object();
  return w.take();
}

nlohmann::json vote_resolution_to_value(const VoteResolution& r) {
  nlohmann::json judges = nlohmann::json::array();
  for (std::uint8_t j : r.judges) judges.push_back(j);
  return nlohmann::json{{"status", r.status},
                        {"vote", judge_vote_to_value(r.vote)},
                        {"judges", std::move(judges)},
                        {"expiresInMs", r.expiresInMs}};
}

// A confirmed vote is lit for 700 ms. A pending one outlasts its window by 120 ms, with a minimum
// of 1100: a window of 800 gives 1100, and 1500 gives 1620.
std::uint64_t vote_light_ms(const VoteResolution& r) {
  if (r.status == kVoteStatusConfirmed) return 700;
  // Tested before adding, so a huge window saturates instead of wrapping to a short time.
  const std::uint64_t lit = r.expiresInMs > UINT64_MAX - 120 ? UINT64_MAX : r.expiresInMs + 120;
  return std::max<std::uint64_t>(lit, 1100);
}

// The judge number stays zero-based here, unlike in the audit text.
nlohmann::json judge_vote_lan_message(const VoteResolution& r, std::string_view source) {
  return nlohmann::json{{"comandoAccion", "VOTO_JUEZ_VISUAL"},
                        {"juez", r.vote.judge},
                        {"bando", side_text(r.vote.side)},
                        {"cantidad", r.vote.points},
                        {"tipo", r.vote.action},
                        {"estado", r.status},
                        {"duracionMs", vote_light_ms(r)},
                        {"source", std::string(source)}};
}

}  // namespace kavel::match_engine
