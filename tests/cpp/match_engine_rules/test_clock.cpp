// Clock, phases, medical time and safety pause.
#include "rig.hpp"

namespace kavel::match_engine::testing {
namespace {

using P = MatchPhase;

// The first start chains one event, while later starts run the judge check first and so chain a
// cleared safety pause before the timer event. That check comes before the test for time left,
// which is why the refused start at 0 still leaves the cleared event.
TEST(MatchClock, StartPauseExpiryAndRestart) {
  Rig rig;
  // 1234.5 ms off 120000 leaves 118766 whole milliseconds. The pause keeps that value, so 500 ms
  // after the restart 118266 remain. The next advance overshoots by 40 ms and must stop at 0
  // instead of wrapping the unsigned counter. Later 5000 loses 100 and then 900, which gives the
  // 4000 checked below.
  run_rows(rig, {
      {.what = "first start leaves ready", .act = Toggle(), .kinds = {t::kKindTimerStarted},
       .phase = P::Pelea, .remaining = 120000, .running = true},
      {.what = "tick after 1234.5 ms", .advance_ms = 1234.5, .act = Tick(), .remaining = 118766,
       .utc_moves = true},
      {.what = "tick with no time passed", .act = Tick(), .remaining = 118766, .utc_moves = false},
      {.what = "pause", .act = Toggle(), .kinds = {t::kKindTimerPaused}, .remaining = 118766,
       .running = false},
      {.what = "paused clock loses no time", .advance_ms = 5000, .act = Tick(), .remaining = 118766,
       .utc_moves = false},
      {.what = "restart runs the judge check", .act = Toggle(),
       .kinds = {t::kKindSafetyCleared, t::kKindTimerStarted}, .running = true},
      {.what = "correction refused while running", .advance_ms = 500, .act = Adjust(1000),
       .refusal = t::kPauseBeforeAdjust, .remaining = 118266},
      {.what = "expiry noticed by the tick", .advance_ms = 118266 + 40, .act = Tick(),
       .kinds = {t::kKindPeriodExpired}, .phase = P::Pelea, .remaining = 0, .running = false},
      {.what = "start with no time left", .act = Toggle(), .kinds = {t::kKindSafetyCleared},
       .refusal = t::kNoTimeLeft, .running = false},
      {.what = "add five seconds", .act = Adjust(5000), .kinds = {t::kKindTimeAdjusted}, .remaining = 5000},
      {.what = "start again", .act = Toggle(), .kinds = {t::kKindSafetyCleared, t::kKindTimerStarted},
       .running = true},
      {.what = "pause without reason", .advance_ms = 100, .act = Pause(), .kinds = {t::kKindTimerPaused},
       .remaining = 4900, .running = false},
      {.what = "pause while stopped changes nothing", .act = Pause()},
      {.what = "safety pause while stopped changes nothing", .act = Pause("J1 sin señal")},
      {.what = "start", .act = Toggle(), .kinds = {t::kKindSafetyCleared, t::kKindTimerStarted}},
      {.what = "safety pause while running", .advance_ms = 900, .act = Pause("J1 sin señal"),
       .kinds = {t::kKindSafetyPause}, .remaining = 4000, .running = false},
  });
  EXPECT_EQ(rig.state().safetyPauseReason.value_or(""), "J1 sin señal");
  // The reason given by the caller becomes the detail of the event, so the log says why the clock
  // stopped.
  EXPECT_EQ(rig.engine.audit_events.back().detail, "J1 sin señal");
  // The next start counts down from this base, so it must hold the paused remainder.
  EXPECT_EQ(rig.engine.clock_base_ms, 4000u);
  // A separate run, because the checks above need the pause to be the last event in the log.
  run_rows(rig, {{.what = "clear safety pause", .act = ClearSafety(), .kinds = {t::kKindSafetyCleared}}});
  EXPECT_FALSE(rig.state().safetyPauseReason.has_value());
  EXPECT_EQ(rig.engine.audit_events.back().detail, t::kDetailSafetyCleared);
}

// A decided fight keeps its record: what lifts or takes a safety pause leaves it as it was.
TEST(MatchClock, DecidedMatchTakesNoSafetyPauseNorItsClear) {
  Rig rig;
  // Calls start_safety_pause directly. Going through pause_timer would prove nothing here, since
  // that leaves a stopped clock alone whether or not the match is decided.
  auto take_pause = [](Rig& r) {
    start_safety_pause(r.engine, "J1 sin señal");
    return ok_status();
  };
  // The 60000 ms before the refused or ignored steps matter: without them a rewritten updatedUtc
  // could carry the same time and go unnoticed. A correction of the clock is still accepted and
  // logged after the decision.
  run_rows(rig, {
      {.what = "first start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "decided", .advance_ms = 3000, .act = Finish(Side::Azul, "PUN – Descalificación"),
       .kinds = {t::kKindMatchFinished}, .phase = P::Finished, .winner = Side::Azul},
      {.what = "clear", .advance_ms = 60000, .act = ClearSafety(), .utc_moves = false},
      {.what = "pause", .advance_ms = 60000, .act = take_pause, .utc_moves = false},
      {.what = "toggle", .advance_ms = 60000, .act = Toggle(), .refusal = t::kMatchOver, .utc_moves = false},
      {.what = "correction of the clock", .act = Adjust(1000), .kinds = {t::kKindTimeAdjusted}},
  });
  EXPECT_FALSE(rig.state().safetyPauseReason.has_value());
  // The false result tells the caller that there was nothing to clear.
  EXPECT_FALSE(clear_safety_pause(rig.engine));
}

TEST(MatchClock, TwoEventsForStartAndPause) {
  Rig rig;
  // Counts from here, so that events chained while the rig was set up do not enter the sum.
  const std::size_t before = rig.engine.audit_events.size();
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  rig.advance_ms(1234.5);
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  EXPECT_EQ(rig.state().remainingMs, 118766u);
  EXPECT_EQ(rig.engine.audit_events.size() - before, 2u);
  EXPECT_EQ(rig.engine.audit_events[before].detail, t::kDetailTimerStarted);
  EXPECT_EQ(rig.engine.audit_events[before + 1].detail, t::kDetailTimerPaused);
  EXPECT_EQ(rig.engine.audit_events[before + 1].actor, "system");
}

TEST(MatchClock, Refusals) {
  Rig rig;
  // The finished match keeps its full 120000 ms, so the accepted correction of -1000 leaves
  // 119000.
  run_rows(rig, {
      {.what = "medical outside the fight", .act = BeginMedical(), .refusal = t::kMedicalOnlyInFight},
      {.what = "end medical with none active", .act = EndMedical(), .refusal = t::kNoMedicalActive},
      {.what = "finish", .act = Finish(Side::Rojo, "PUN"), .kinds = {t::kKindMatchFinished},
       .phase = P::Finished},
      {.what = "toggle a finished match", .act = Toggle(), .refusal = t::kMatchOver},
      {.what = "a correction is accepted even when finished", .act = Adjust(-1000),
       .kinds = {t::kKindTimeAdjusted}, .remaining = 119000},
  });
  // The next two refusals need a match that is still open, and the first rig is finished by now.
  Rig pending;
  // Planted directly, which saves playing a round up to the point where superiority is pending.
  pending.state().pendingSuperiority = true;
  run_rows(pending, {{.what = "toggle with superiority pending", .act = Toggle(),
                      .refusal = t::kSuperiorityPending}});
  Rig updating;
  updating.env.updating = true;
  // The refusal comes before any change: the phase stays Ready and no event is chained.
  run_rows(updating, {{.what = "start while an update installs", .act = Toggle(),
                       .refusal = t::kUpdateInProgress, .phase = P::Ready, .running = false}});
}

// The upper bound follows the phase: the round, golden or rest duration, or what is left of the
// medical maximum. The lower bound is 0.
TEST(MatchClock, AdjustTimeClampedPerPhase) {
  // Distinct durations so every bound is visible.
  const nlohmann::json custom{{"tiempoRound", 90}, {"tiempoDescanso", 30}, {"tiempoGolden", 45},
                              {"tiempoMedico", 40}, {"tiempoMedicoMax", 100}};
  struct Case {
    const char* what;
    const char* sistema;
    std::function<void(Rig&)> setup;
    std::int64_t delta;
    std::uint64_t expected;
  };
  // One point for Rojo decides round 1, and the rest is then skipped, which leaves round 2
  // prepared with its clock stopped. A failed ASSERT leaves the lambda, not the test.
  auto to_round2 = [](Rig& r) {
    ASSERT_TRUE(toggle_timer(r.mutex, r.engine, r.env).ok());
    ASSERT_TRUE(apply_score(r.engine, Side::Rojo, 1, "punio", "manual").ok());
    r.run_round_out();
    r.skip_rest();
  };
  // Three scoreless rounds under the traditional system end level, so the fourth period is the
  // golden round with its own 45 seconds.
  auto to_golden = [](Rig& r) {
    for (int i = 0; i < 3; ++i) {
      r.run_round_out();
      r.skip_rest();
    }
  };
  auto to_rest = [](Rig& r) {
    ASSERT_TRUE(toggle_timer(r.mutex, r.engine, r.env).ok());
    ASSERT_TRUE(apply_score(r.engine, Side::Rojo, 1, "punio", "manual").ok());
    r.run_round_out();
    // The rest clock starts by itself, and a correction is refused while a clock runs.
    ASSERT_TRUE(toggle_timer(r.mutex, r.engine, r.env).ok());  // pause the rest clock
  };
  auto to_medical_expired = [](Rig& r) {
    ASSERT_TRUE(toggle_timer(r.mutex, r.engine, r.env).ok());
    ASSERT_TRUE(begin_medical(r.engine).ok());
    // Uses up the 40 seconds of medical time. With a maximum of 100, a correction can then bring
    // back 60000 ms at most.
    r.advance_ms(40000);
    tick_match_clock(r.engine);
  };
  const std::vector<Case> cases = {
      {"ready, far below", "best3", [](Rig&) {}, -999999, 0},
      {"ready, far above", "best3", [](Rig&) {}, 999999, 90000},
      {"best3 round 2", "best3", to_round2, 999999, 90000},
      {"tradicional golden round", "tradicional", to_golden, 999999, 45000},
      {"tradicional golden round, small step", "tradicional", to_golden, -5000, 40000},
      {"rest", "best3", to_rest, 999999, 30000},
      {"medical after expiry", "best3", to_medical_expired, 999999, 60000},
      {"finished", "best3", [](Rig& r) { finish_match(r.engine, Side::Azul, "x"); }, 999999, 90000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json cfg = custom;
    cfg["sistema"] = c.sistema;
    Rig rig(rules_from_config(cfg));
    c.setup(rig);
    // Stops when a setup has failed, because the checks below would then look at the wrong phase.
    // It ends the remaining cases too.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(adjust_time(rig.engine, c.delta).ok());
    EXPECT_EQ(rig.state().remainingMs, c.expected);
    // Both values must move together, otherwise the next start would count from the time before
    // the correction.
    EXPECT_EQ(rig.engine.clock_base_ms, c.expected);
    // The log keeps the correction as it was asked for, not the part that took effect: -999999 is
    // written in full although the clock stops at 0.
    EXPECT_EQ(rig.engine.audit_events.back().detail, "Ajuste de tiempo: " + std::to_string(c.delta) + " ms");
    EXPECT_EQ(rig.engine.audit_events.back().actor, "operator");
  }
}

TEST(MatchClock, MedicalTime) {
  Rig rig;
  // Puts a vote straight into the open list, so no event is chained and the row can expect empty
  // kinds.
  auto plant_vote = [](Rig& r) {
    r.engine.pending_votes.push_back(JudgeVote{0, Side::Rojo, 2, "peto", 1});
    return ok_status();
  };
  // The fight stops with 120000 - 83000 = 37000 ms, which come back at the end of the medical
  // time. The medical clock uses up its 60000, and the extension of 90000 is cut to 60000 by the
  // allowance. Starting the extension chains no cleared safety pause, because the judge check
  // belongs to the fight clock.
  run_rows(rig, {
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "Kye-Shi at 0:37 with the fight clock running", .advance_ms = 83000, .act = BeginMedical(),
       .kinds = {t::kKindMedicalStarted}, .phase = P::Kyeshi, .remaining = 60000, .running = true},
      {.what = "medical clock counts", .advance_ms = 20000, .act = Tick(), .remaining = 40000},
      {.what = "medical clock runs out", .advance_ms = 40000, .act = Tick(),
       .kinds = {t::kKindPeriodExpired, t::kKindMedicalExpired}, .phase = P::Kyeshi, .remaining = 0,
       .running = false},
      {.what = "doctor extends beyond the allowance", .act = Adjust(90000), .kinds = {t::kKindTimeAdjusted},
       .remaining = 60000},
      {.what = "extension runs", .act = Toggle(), .kinds = {t::kKindTimerStarted}, .phase = P::Kyeshi,
       .running = true},
      {.what = "paused again", .advance_ms = 10000, .act = Toggle(), .kinds = {t::kKindTimerPaused},
       .remaining = 50000},
      {.what = "an open vote is left", .act = plant_vote, .open_votes = 1},
      {.what = "end of medical time", .act = EndMedical(), .kinds = {t::kKindMedicalEnded},
       .phase = P::Pelea, .remaining = 37000, .running = false, .open_votes = 0},
  });
  // Adds both stretches: the first 60000 ms and the 10000 ms used of the extension.
  EXPECT_EQ(rig.state().medicalElapsedMs, 70000u);
  // The suspended time is consumed on the way back, so a later medical time cannot pick up an old
  // value.
  EXPECT_FALSE(rig.state().suspendedFightMs.has_value());
  EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 1].detail, t::kDetailMedicalEnded);
}

TEST(MatchClock, MedicalDetailsAndSuspendedTime) {
  Rig rig;
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  rig.advance_ms(83000);
  ASSERT_TRUE(begin_medical(rig.engine).ok());
  EXPECT_EQ(rig.state().suspendedFightMs.value_or(0), 37000u);
  EXPECT_EQ(rig.state().medicalElapsedMs, 0u);
  EXPECT_EQ(rig.engine.audit_events.back().detail, t::kDetailMedicalStarted);
  rig.advance_ms(60000);
  tick_match_clock(rig.engine);
  EXPECT_EQ(rig.engine.audit_events.back().detail, t::kDetailMedicalExpired);
  // A restored state may have lost the suspended time: the round's full time comes back.
  rig.state().suspendedFightMs.reset();
  ASSERT_TRUE(end_medical(rig.engine).ok());
  EXPECT_EQ(rig.state().remainingMs, 120000u);
}

// Reaches round 2 before setting the judges, because the very first start skips the check. In none
// of the cases does a lack of judges stop the clock from starting.
TEST(MatchClock, JudgeCheckOfAFightClockStart) {
  struct Case {
    const char* what;
    std::array<bool, 2> available;
    bool manual;
    bool degraded_before;
    std::vector<std::string> kinds;
    bool fallback;
    bool degraded;
  };
  const std::vector<Case> cases = {
      {"one of two judges", {true, false}, false, false,
       {t::kKindSafetyCleared, t::kKindTimerStarted}, false, true},
      {"no judge: operator fallback, clock still starts", {false, false}, false, true,
       {t::kKindSafetyCleared, t::kKindTimerStarted}, true, true},
      {"both judges back", {true, true}, false, true,
       {t::kKindSafetyCleared, t::kKindTimerStarted}, false, false},
      {"manual operator mode skips the check", {false, false}, true, false, {t::kKindTimerStarted}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
    ASSERT_TRUE(apply_score(rig.engine, Side::Azul, 2, "peto", "manual").ok());
    rig.run_round_out();
    rig.skip_rest();
    ASSERT_EQ(rig.state().currentRound, 2);
    rig.env.available = c.available;
    rig.env.manual = c.manual;
    rig.env.degraded = c.degraded_before;
    // Starts from the opposite of the expected value, so the case passes only if the check really
    // writes the field.
    rig.env.fallback = !c.fallback;
    run_rows(rig, {{.what = "start round 2", .act = Toggle(), .kinds = c.kinds, .running = true}});
    // In manual mode the check does not run and the planted value stays, so there is nothing to
    // compare.
    if (!c.manual) { EXPECT_EQ(rig.env.fallback, c.fallback); }
    EXPECT_EQ(rig.env.degraded, c.degraded);
    // The round is recorded when this start brings the degradation. A flag planted beforehand
    // carries no round.
    if (c.degraded && !c.degraded_before) { EXPECT_EQ(rig.env.degraded_round, 2); }
  }
}

TEST(MatchClock, FirstStartSkipsJudgeCheck) {
  Rig rig;
  // With no judge available, a check would have turned the fallback on, so its staying off shows
  // that the check was skipped.
  rig.env.available = {false, false};
  run_rows(rig, {{.what = "first start", .act = Toggle(), .kinds = {t::kKindTimerStarted}}});
  EXPECT_FALSE(rig.env.fallback);
}

TEST(MatchClock, RestRunsOutIntoTheNextRound) {
  Rig rig;
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  ASSERT_TRUE(apply_score(rig.engine, Side::Rojo, 3, "casco", "manual").ok());
  rig.run_round_out();
  // Rojo's 3 points win round 1, and the rest is already running when the first row ticks. At its
  // end the score returns to 0 and the won round stays. The next round waits with a full, stopped
  // clock.
  run_rows(rig, {
      {.what = "rest running", .act = Tick(), .phase = P::Descanso, .remaining = 60000, .running = true},
      {.what = "rest runs out", .advance_ms = 60000, .act = Tick(),
       .kinds = {t::kKindPeriodExpired, t::kKindRoundStarted}, .phase = P::Pelea, .remaining = 120000,
       .running = false, .round = 2, .red = 0, .red_won = 1},
  });
  EXPECT_EQ(rig.engine.audit_events.back().detail, "Round 2 preparado");
}

TEST(MatchClock, OpenVotesEmptiedOnPhaseChanges) {
  Rig rig;
  // Planting the vote directly leaves the log alone, so the kinds in the rows below come from the
  // phase changes.
  auto plant = [](Rig& r) {
    r.engine.pending_votes.push_back(JudgeVote{1, Side::Azul, 3, "casco", 5});
    return ok_status();
  };
  // A vote opened in one phase must not be completed in the next. The list is therefore refilled
  // before each step that has to empty it.
  run_rows(rig, {
      {.what = "vote left open", .act = plant, .open_votes = 1},
      {.what = "first start", .act = Toggle(), .kinds = {t::kKindTimerStarted}, .open_votes = 0},
      {.what = "vote left open", .act = plant, .open_votes = 1},
      {.what = "medical", .act = BeginMedical(), .kinds = {t::kKindMedicalStarted}, .open_votes = 0},
      {.what = "vote left open", .act = plant, .open_votes = 1},
      {.what = "medical clock runs out", .advance_ms = 60000, .act = Tick(),
       .kinds = {t::kKindPeriodExpired, t::kKindMedicalExpired}, .open_votes = 0},
      {.what = "vote left open", .act = plant, .open_votes = 1},
      {.what = "safety pause", .act = [](Rig& r) {
         // Called directly because the expired medical clock is stopped here, a case in which
         // pause_timer would change nothing.
         start_safety_pause(r.engine, "x");
         return ok_status();
       }, .kinds = {t::kKindSafetyPause}, .open_votes = 0},
  });
}

}  // namespace
}  // namespace kavel::match_engine::testing
