/*
 * Gives the rule tests one way to drive an engine through a scripted fight without real time or
 * real judges. Functions such as Toggle or Score return closures that do nothing until run_rows
 * calls them with the Rig. That object holds the clock, the id source, the engine, the lock and
 * the environment, so consecutive rows share one match and each starts where the previous one
 * ended. Tests may also change the state or the environment directly between runs.
 */
#pragma once
// A match engine on a fake clock, a fake runtime view and a table runner: each
// row advances the clock, runs one action and checks the fields it names and
// the kinds of the audit events it chained.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/engine.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rounds.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "core/match_engine/rules.hpp"
#include "core/match_engine/scoring.hpp"
#include "core/match_engine/votes.hpp"
#include "runtime/engine_steps.hpp"

namespace kavel::match_engine::testing {

namespace t = rule_texts;
// The steps under the engine lock belong to the runtime that owns the lock.
using runtime::pause_timer;
using runtime::read_vote_time;
using runtime::submit_judge_vote;
using runtime::toggle_timer;

// Answers the engine's questions from plain fields that a test can set, and records what the
// engine sends out. The fallback and degradation fields work both ways: a test can plant them, and
// the judge check overwrites them.
struct FakeEnv : EngineEnvironment {
  bool manual = false;
  bool updating = false;
  bool degraded = false;
  // Round passed with the last degradation, or 0 after a clear. Setting degraded directly from a
  // test leaves it untouched.
  std::uint8_t degraded_round = 0;
  bool fallback = false;
  std::array<bool, 2> available{true, true};
  std::vector<std::string> emitted;
  std::vector<nlohmann::json> lan;
  int publications = 0;

  bool manual_operator_mode() const override { return manual; }
  bool update_in_progress() const override { return updating; }
  bool operator_fallback_active() const override { return fallback; }
  void set_operator_fallback(bool on) override { fallback = on; }
  bool judge_degradation_active() const override { return degraded; }
  void set_judge_degradation(std::uint8_t round) override {
    degraded = true;
    degraded_round = round;
  }
  void clear_judge_degradation() override {
    degraded = false;
    degraded_round = 0;
  }
  // Judge indexes start at 0. The bound is tested before the array is read, so an index of 2 or
  // more counts as unavailable.
  bool judge_available(std::uint8_t j) const override { return j < 2 && available[j]; }
  void emit_judge_vote(const std::string& text) override { emitted.push_back(text); }
  void broadcast_lan(const nlohmann::json& m) override { lan.push_back(m); }
  void publish_match_state() override { ++publications; }
};

inline MatchRules best3_rules() { return default_match_rules(); }
// Goes through the configuration so that the values tied to the traditional profile come along,
// such as a point gap of 20 and gamjeomMax 10. Setting sistema on the default record would miss
// them.
inline MatchRules traditional_rules() {
  return rules_from_config(nlohmann::json{{"sistema", "tradicional"}});
}

// Members are initialized in declaration order, and the constructor builds engine from clock and
// uuids, so those two must stay above it. The mutex makes a Rig non-copyable, which is why actions
// take it by reference.
struct Rig {
  std::shared_ptr<FakeEngineClock> clock = std::make_shared<FakeEngineClock>();
  std::shared_ptr<SequenceUuidSource> uuids = std::make_shared<SequenceUuidSource>();
  MatchEngine engine;
  std::mutex mutex;
  FakeEnv env;
  // Full outcome of the vote made by the current row, empty if the row made none. An action
  // returns a bare Status, which has no room for the resolution.
  std::optional<Result<VoteResolution>> last_vote;

  explicit Rig(MatchRules rules = best3_rules()) : engine(make_match_engine(clock, uuids)) {
    reset_match_engine(engine, reset_match_state(rules, *clock, *uuids));
    EXPECT_TRUE(configure_competitors(engine, "ANA", "BEA", "", "", "", "").ok());
  }

  // Returns the live state itself, not a copy, so a test can plant values through it.
  MatchState& state() { return engine.live_state; }
  void advance_ms(double ms) {
    // Rounds to whole nanoseconds, which keeps fractions of a millisecond: 1234.5 ms becomes
    // 1234500000 ns.
    clock->advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(ms * 1e6))));
  }
  // Runs the fight clock of the current round down to 0 and resolves it.
  void run_round_out() {
    // Toggling a clock that already runs would pause it, so it is started only when no start time
    // is set.
    if (!engine.clock_started_at) { EXPECT_TRUE(toggle_timer(mutex, engine, env).ok()); }
    advance_ms(static_cast<double>(state().remainingMs));
    // The tick has to come first: it notices the expiry and stops the clock, and the period is
    // resolved after that.
    tick_match_clock(engine);
    EXPECT_TRUE(resolve_period_end(engine).ok());
  }
  // From the rest, straight into the next round (its clock stopped).
  void skip_rest() {
    // Relies on the rest clock running, as it does once run_round_out has resolved a round. With a
    // paused clock the advance would take nothing off.
    advance_ms(static_cast<double>(state().remainingMs));
    tick_match_clock(engine);
  }
};

using Action = std::function<Status(Rig&)>;

// One step of a scripted fight. An optional field left unset is not checked, but kinds and refusal
// always count: without them the action must succeed and chain no event. Designated initializers
// must follow the order of these members.
struct Row {
  const char* what;
  double advance_ms = 0;
  Action act;
  std::vector<std::string> kinds = {};
  std::optional<std::string> refusal = {};
  std::optional<MatchPhase> phase = {};
  std::optional<std::uint64_t> remaining = {};
  std::optional<bool> running = {};
  std::optional<int> round = {};
  std::optional<int> red = {};
  std::optional<int> blue = {};
  std::optional<int> red_won = {};
  std::optional<int> blue_won = {};
  std::optional<Side> winner = {};
  std::optional<std::string> reason = {};
  std::optional<bool> superiority = {};
  std::optional<std::size_t> open_votes = {};
  std::optional<bool> utc_moves = {};
  std::optional<std::string> vote_status = {};
  std::optional<std::vector<int>> vote_judges = {};
  std::optional<std::uint64_t> light_ms = {};
};

inline void run_rows(Rig& rig, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Time passes before the action, so the action is what has to notice it. Moving the fake clock
    // does not run the engine.
    rig.advance_ms(row.advance_ms);
    const std::size_t events_before = rig.engine.audit_events.size();
    const std::uint64_t seq_before = rig.state().sequence;
    // A copy, because the action may rewrite the text in the state.
    const std::string utc_before = rig.state().updatedUtc;
    // Keeps the vote of an earlier row from satisfying this one.
    rig.last_vote.reset();
    const Status st = row.act(rig);
    const MatchState& s = rig.engine.live_state;

    if (row.refusal) {
      EXPECT_FALSE(st.ok());
      // Expectations do not end the function, so the remaining fields are still compared, and the
      // guard keeps error() from being read on a success.
      if (!st.ok()) { EXPECT_EQ(st.error(), *row.refusal); }
    } else {
      EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    }
    std::vector<std::string> kinds;
    for (std::size_t i = events_before; i < rig.engine.audit_events.size(); ++i)
      kinds.push_back(rig.engine.audit_events[i].kind);
    EXPECT_EQ(kinds, row.kinds);
    // sequence moves with the audit events and with nothing else
    EXPECT_EQ(s.sequence - seq_before, kinds.size());
    // Checks the same rule over the whole match, where the line above covers just this row.
    EXPECT_EQ(s.sequence, rig.engine.audit_events.size());
    // The flag and the start time say the same thing twice and must change together.
    EXPECT_EQ(s.running, rig.engine.clock_started_at.has_value());

    if (row.phase) { EXPECT_EQ(phase_text(s.phase), std::string(phase_text(*row.phase))); }
    if (row.remaining) { EXPECT_EQ(s.remainingMs, *row.remaining); }
    if (row.running) { EXPECT_EQ(s.running, *row.running); }
    if (row.round) { EXPECT_EQ(s.currentRound, *row.round); }
    if (row.red) { EXPECT_EQ(s.rojo.score, *row.red); }
    if (row.blue) { EXPECT_EQ(s.azul.score, *row.blue); }
    if (row.red_won) { EXPECT_EQ(s.rojo.roundsWon, *row.red_won); }
    if (row.blue_won) { EXPECT_EQ(s.azul.roundsWon, *row.blue_won); }
    if (row.winner) {
      EXPECT_TRUE(s.winner.has_value());
      if (s.winner) { EXPECT_EQ(side_text(*s.winner), std::string(side_text(*row.winner))); }
    }
    if (row.reason) { EXPECT_EQ(s.finishReason.value_or("<none>"), *row.reason); }
    if (row.superiority) { EXPECT_EQ(s.pendingSuperiority, *row.superiority); }
    if (row.open_votes) { EXPECT_EQ(rig.engine.pending_votes.size(), *row.open_votes); }
    if (row.utc_moves) { EXPECT_EQ(s.updatedUtc != utc_before, *row.utc_moves); }
    if (row.vote_status || row.vote_judges || row.light_ms) {
      // These assertions leave run_rows, so a row that names vote fields without an accepted Vote
      // action also ends the rows after it.
      ASSERT_TRUE(rig.last_vote.has_value());
      ASSERT_TRUE(rig.last_vote->ok());
      const VoteResolution& v = rig.last_vote->value();
      if (row.vote_status) { EXPECT_EQ(v.status, *row.vote_status); }
      if (row.vote_judges) {
        std::vector<int> got(v.judges.begin(), v.judges.end());
        EXPECT_EQ(got, *row.vote_judges);
      }
      if (row.light_ms) { EXPECT_EQ(vote_light_ms(v), *row.light_ms); }
    }
  }
}

// Actions.
inline Action Tick() {
  // A tick reports no failure, so its effect has to be read from kinds and the state fields.
  return [](Rig& r) {
    tick_match_clock(r.engine);
    return ok_status();
  };
}
inline Action Toggle() { return [](Rig& r) { return toggle_timer(r.mutex, r.engine, r.env); }; }
inline Action Pause(std::optional<std::string> reason = std::nullopt) {
  return [reason](Rig& r) {
    pause_timer(r.mutex, r.engine, reason);
    return ok_status();
  };
}
inline Action Adjust(std::int64_t d) { return [d](Rig& r) { return adjust_time(r.engine, d); }; }
inline Action BeginMedical() { return [](Rig& r) { return begin_medical(r.engine); }; }
inline Action EndMedical() { return [](Rig& r) { return end_medical(r.engine); }; }
inline Action ClearSafety() {
  // The result of the clear is dropped here. A clear that finds nothing to lift shows as a row
  // without events.
  return [](Rig& r) {
    clear_safety_pause(r.engine);
    return ok_status();
  };
}
inline Action Score(Side side, int points, std::string action = "peto", std::string source = "manual") {
  // Captures by value because the closure runs long after this function has returned, when
  // references to its parameters would dangle.
  return [=](Rig& r) { return apply_score(r.engine, side, points, action, source); };
}
inline Action Gamjeom(Side side, int delta, std::optional<std::string> reason = std::nullopt) {
  return [=](Rig& r) { return apply_gamjeom(r.engine, side, delta, reason); };
}
inline Action Pss(Side side, std::uint32_t n) {
  return [=](Rig& r) { return record_pss_impact(r.engine, side, n); };
}
inline Action Resolve() { return [](Rig& r) { return resolve_period_end(r.engine); }; }
inline Action NextRound() { return [](Rig& r) { return begin_next_round(r.engine); }; }
inline Action Reopen() { return [](Rig& r) { return reopen_last_round(r.engine); }; }
inline Action Award(Side side, std::string reason) {
  return [=](Rig& r) {
    award_round(r.engine, side, reason);
    return ok_status();
  };
}
inline Action Finish(Side side, std::string reason) {
  return [=](Rig& r) {
    finish_match(r.engine, side, reason);
    return ok_status();
  };
}
inline Action Vote(int judge, Side side, int points, std::string action) {
  return [=](Rig& r) {
    JudgeVote v;
    v.judge = static_cast<std::uint8_t>(judge);
    v.side = side;
    v.points = points;
    v.action = action;
    // The whole result is stored before it is reduced to a Status, so run_rows can look at the
    // resolution as well.
    r.last_vote = submit_judge_vote(r.mutex, r.engine, r.env, v, "ipc");
    if (!r.last_vote->ok()) return Status::failure(r.last_vote->error());
    return ok_status();
  };
}

}  // namespace kavel::match_engine::testing
