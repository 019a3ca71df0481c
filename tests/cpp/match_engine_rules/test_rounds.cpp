// Period end, rounds, golden round, superiority and reopening.
#include <fstream>
#include <sstream>

#include "rig.hpp"

namespace kavel::match_engine::testing {
namespace {

using P = MatchPhase;
const auto R = Side::Rojo;
const auto A = Side::Azul;

// Plays level rounds (0-0) until `round` is being fought, its clock stopped.
void to_round(Rig& rig, int round) {
  // Both calls are needed, since the round number goes up when the rest ends, not when the clock
  // runs out. The callers here use traditional rules, where a 0-0 round 3 leads on to golden round
  // 4; in best of three a level round stops and waits for the officials.
  while (rig.state().currentRound < round) {
    rig.run_round_out();
    rig.skip_rest();
  }
}

// Runs the current round's clock out without resolving it.
void run_clock_out(Rig& rig) {
  // A toggle would pause a clock that already runs, so it is sent only when the clock stands
  // still.
  if (!rig.engine.clock_started_at) { ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok()); }
  // Advancing by all the time left lands on zero, and the tick makes the engine take note of it.
  // The caller resolves later, which leaves room to overwrite scores and counts first.
  rig.advance_ms(static_cast<double>(rig.state().remainingMs));
  tick_match_clock(rig.engine);
}

// A side's counts in the shared case table: missing counts are 0.
ScoreBreakdown counts_of(const nlohmann::json& side, const char* key) {
  // A side without this key gets an empty object, so a row may leave out "atStart" altogether and
  // mean a start from zero.
  const nlohmann::json b = side.value(key, nlohmann::json::object());
  auto n = [&](const char* k) { return b.value(k, 0u); };
  // The values are placed by position, so this order must follow the fields of ScoreBreakdown.
  return ScoreBreakdown{n("punio"),     n("peto"),          n("casco"),     n("petogiro"),
                        n("cascogiro"), n("gamjeomPoints"), n("pssImpacts")};
}

// The table the page's copy of the order is tested with too.
nlohmann::json superiority_cases() {
  std::ifstream in(KAVEL_SUPERIORITY_TABLE);
  // ASSERT_TRUE cannot be used in a function that returns a value. If the file does not open, the
  // text stays empty and the parse below throws, which still fails the test.
  EXPECT_TRUE(in.good()) << KAVEL_SUPERIORITY_TABLE;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str()).at("cases");
}

// Each row gets a new rig whose clock has run out, writes the scores and counts straight into the
// state, and resolves. No scoring call is made, so nothing but the criteria themselves can decide
// the round.
TEST(Rounds, BestOfThreeSuperiorityCascade) {
  struct Counts {
    int score;
    ScoreBreakdown now;
    ScoreBreakdown at_start;
  };
  struct Case {
    std::string what;
    Counts red, blue;
    std::optional<Side> side;  // none: the officials decide
    std::string reason;
  };
  // In most rows each later criterion points the other way, so any other
  // order of the criteria gives the round to the wrong side.
  std::vector<Case> cases;
  for (const auto& row : superiority_cases()) {
    auto counts = [](const nlohmann::json& side) {
      return Counts{side.at("score").get<int>(), counts_of(side, "now"), counts_of(side, "atStart")};
    };
    std::optional<Side> side;
    // A null winner means that no criterion separates the sides; the expected reason is then the
    // engine's own constant and the row needs no "reason".
    if (!row.at("winner").is_null()) side = row.at("winner") == "rojo" ? R : A;
    cases.push_back({row.at("what").get<std::string>(), counts(row.at("red")), counts(row.at("blue")), side,
                     side ? row.at("reason").get<std::string>() : std::string(t::kSuperiorityBest3)});
  }
  // Without this check an empty or cut-down table would let the loop below pass while testing
  // little or nothing.
  ASSERT_GE(cases.size(), 10u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    run_clock_out(rig);
    // This is a reference into the engine, so the assignments below change what the resolution
    // will read.
    MatchState& s = rig.state();
    s.rojo.score = c.red.score;
    s.azul.score = c.blue.score;
    s.rojo.breakdown = c.red.now;
    s.azul.breakdown = c.blue.now;
    // The breakdowns run on through the match, so the values at the start of the round are needed
    // to tell this round's hits from earlier ones.
    s.roundStartBreakdownRojo = c.red.at_start;
    s.roundStartBreakdownAzul = c.blue.at_start;
    if (c.side) {
      run_rows(rig, {{.what = "resolve", .act = Resolve(),
                      .kinds = {t::kKindRoundAwarded, t::kKindRestStarted}, .phase = P::Descanso,
                      .remaining = 60000, .running = true, .red_won = *c.side == R ? 1 : 0,
                      .blue_won = *c.side == A ? 1 : 0, .superiority = false}});
      // The start of the rest is logged last, so the award with its reason is the event before it.
      EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
                std::string("Round para ") + side_label(*c.side) + ": " + c.reason);
    } else {
      // An undecided round stays in the fight phase at zero time and gives nobody a round; only
      // the superiority flag and its event show that a decision is due.
      run_rows(rig, {{.what = "resolve", .act = Resolve(), .kinds = {t::kKindSuperiorityRequired},
                      .phase = P::Pelea, .remaining = 0, .running = false, .red_won = 0, .blue_won = 0,
                      .superiority = true}});
      EXPECT_EQ(s.superiorityReason.value_or(""), c.reason);
      EXPECT_EQ(rig.engine.audit_events.back().detail, t::kDetailSuperiorityBest3);
    }
  }
}

TEST(Rounds, OfficialsDecideALevelRound) {
  Rig rig;
  run_clock_out(rig);
  // While the decision is pending neither the clock nor the score may move. The refused toggle
  // still leaves an audit event, so a refusal does not mean an unchanged log. The award then lifts
  // the block and goes on to the rest like a normal win.
  run_rows(rig, {
      {.what = "all level", .act = Resolve(), .kinds = {t::kKindSuperiorityRequired}, .superiority = true},
      {.what = "clock refused", .act = Toggle(), .kinds = {t::kKindSafetyCleared},
       .refusal = t::kSuperiorityPending},
      {.what = "score refused", .act = Score(R, 1), .refusal = t::kScoreSuperiority},
      {.what = "officials give it to azul", .act = Award(A, "Decisión arbitral"),
       .kinds = {t::kKindRoundAwarded, t::kKindRestStarted}, .phase = P::Descanso, .blue_won = 1,
       .superiority = false},
  });
  EXPECT_FALSE(rig.state().superiorityReason.has_value());
  EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
            "Round para Azul: Decisión arbitral");
}

// Two rounds won end the match at once, with no rest after the second. An award during the rest is
// accepted but logs nothing and gives no round, so a late second click cannot count twice.
TEST(Rounds, BestOfThreeMatch) {
  Rig rig;
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  ASSERT_TRUE(apply_score(rig.engine, R, 2, "peto", "manual").ok());
  run_clock_out(rig);
  run_rows(rig, {
      {.what = "round 1 to rojo", .act = Resolve(), .kinds = {t::kKindRoundAwarded, t::kKindRestStarted},
       .red_won = 1},
      {.what = "award during the rest does nothing", .act = Award(A, "x"), .blue_won = 0},
      {.what = "next round refused outside the rest", .act = [](Rig& r) {
         // The phase is forced for this one call and then put back, because the next row needs the
         // real rest to go on from.
         r.state().phase = P::Pelea;
         Status st = begin_next_round(r.engine);
         r.state().phase = P::Descanso;
         return st;
       }, .refusal = t::kNextRoundOnlyFromRest},
      {.what = "next round by the operator", .act = NextRound(), .kinds = {t::kKindRoundStarted},
       .phase = P::Pelea, .remaining = 120000, .running = false, .round = 2, .red = 0, .red_won = 1},
  });
  // Beginning the next round drops both copies of the earlier state, so round 1 can no longer be
  // reopened from here.
  EXPECT_FALSE(rig.state().resolutionSnapshot);
  EXPECT_FALSE(rig.engine.pending_resolution);
  // The score went back to 0 but the breakdown did not: peto is 1 now and 1 at the start of round
  // 2, so this round's own count is 1 - 1 = 0.
  EXPECT_EQ(rig.state().rojo.breakdown.peto, 1u);
  EXPECT_EQ(rig.state().roundStartBreakdownRojo.peto, 1u);
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  ASSERT_TRUE(apply_score(rig.engine, R, 1, "punio", "manual").ok());
  run_clock_out(rig);
  run_rows(rig, {{.what = "round 2 wins the match", .act = Resolve(),
                  .kinds = {t::kKindRoundAwarded, t::kKindMatchFinished}, .phase = P::Finished,
                  .running = false, .red_won = 2, .winner = R, .reason = t::kPtfRoundScore},
                 {.what = "resolve again answers the decided state", .act = Resolve(), .phase = P::Finished},
                 {.what = "finished again by the operator", .act = Finish(A, "Descalificación"),
                  .kinds = {t::kKindMatchFinished}, .winner = A, .reason = "Descalificación"}});
  // An operator may finish a match that is already finished; the new winner and reason replace the
  // earlier ones, and a second event records it.
  EXPECT_EQ(rig.engine.audit_events.back().detail, "Ganador Azul: Descalificación");
}

// Resolving needs both a fight phase and a clock at zero. After 1000 of the 120000 ms the call is
// refused with 119000 ms left.
TEST(Rounds, ResolveRefusals) {
  Rig rig;
  run_rows(rig, {
      {.what = "not a fight round", .act = Resolve(), .refusal = t::kResolveOnlyInFight},
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "time left", .advance_ms = 1000, .act = Resolve(), .refusal = t::kRoundHasTimeLeft,
       .remaining = 119000},
  });
  Rig won;
  // This state is set by hand, since a match that has been won goes to the finished phase and not
  // to a rest. The copy is filled in so that the check at the end would notice a refused call that
  // had cleared it.
  won.state().phase = P::Descanso;
  won.state().winner = R;
  won.engine.pending_resolution = won.state();
  run_rows(won, {{.what = "match already won", .act = NextRound(), .refusal = t::kAlreadyHasWinner,
                  .phase = P::Descanso, .round = 1}});
  EXPECT_TRUE(won.engine.pending_resolution.has_value());  // the refusal changed nothing
}

// Two different numbers matter at the end of a period: the totals decide the match, while the
// totals minus their values at the start of the round decide who takes the period. The rows set
// them apart from each other.
TEST(Rounds, TraditionalPeriodEnds) {
  struct Case {
    const char* what;
    MatchRules rules;
    int round;
    int red_total, blue_total;
    // For "round 2, 25-4" the period is 25 - 10 = 15 against 4 - 2 = 2, while the gap is taken
    // from the totals, 25 - 4 = 21.
    int red_start, blue_start;  // totals when the round began
    std::vector<std::string> kinds;
    std::optional<Side> winner;
    const char* reason;
  };
  const MatchRules trad = traditional_rules();
  // This division and stage are exempt from the round 2 gap: the same 25-4 that ends the match
  // under the plain rules leads to a rest here.
  const MatchRules senior_final = rules_from_config(
      {{"sistema", "tradicional"}, {"ageDivision", "senior"}, {"competitionStage", "final"}});
  const std::vector<std::string> win_rest = {t::kKindTraditionalRoundWinner, t::kKindRoundCompleted,
                                             t::kKindRestStarted};
  const std::vector<std::string> win_finish = {t::kKindTraditionalRoundWinner, t::kKindRoundCompleted,
                                               t::kKindMatchFinished};
  // The gap ends the match in round 2 from 20 points up: 24-4 finishes, 23-4 is 19 and goes on to
  // the rest. Round 1 goes on even at 30-0. In round 3 any difference in totals finishes, and
  // level totals lead to another rest.
  const std::vector<Case> cases = {
      {"round 1, any gap", trad, 1, 30, 0, 0, 0, win_rest, std::nullopt, ""},
      {"round 2, 25-4", trad, 2, 25, 4, 10, 2, win_finish, R, t::kPtgTraditionalRound2},
      {"round 2, 24-4 (exactly the gap)", trad, 2, 24, 4, 10, 2, win_finish, R, t::kPtgTraditionalRound2},
      {"round 2, 4-24 for azul", trad, 2, 4, 24, 2, 10, win_finish, A, t::kPtgTraditionalRound2},
      {"round 2, 23-4", trad, 2, 23, 4, 10, 2, win_rest, std::nullopt, ""},
      {"round 2, senior final exempt", senior_final, 2, 25, 4, 10, 2, win_rest, std::nullopt, ""},
      {"round 2, level period", trad, 2, 25, 4, 20, -1, {t::kKindRoundCompleted, t::kKindMatchFinished}, R,
       t::kPtgTraditionalRound2},
      {"round 3, unequal totals", trad, 3, 9, 11, 5, 5, win_finish, A, t::kPtfCumulative3},
      {"round 3, level totals", trad, 3, 10, 10, 4, 6, win_rest, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.rules);
    to_round(rig, c.round);
    run_clock_out(rig);
    MatchState& s = rig.state();
    // The totals are written after the clock has run out, so they are judged only by the
    // resolution and not by any rule that acts while points are scored.
    s.rojo.score = c.red_total;
    s.azul.score = c.blue_total;
    s.roundStartScoreRojo = c.red_start;
    s.roundStartScoreAzul = c.blue_start;
    const bool red_period = c.red_total - c.red_start > c.blue_total - c.blue_start;
    // In the "level period" row both sides made 5, as 25 - 20 = 5 and 4 - (-1) = 5. The start of
    // -1 is there only to get equal periods along with a gap of 21.
    const bool level = c.red_total - c.red_start == c.blue_total - c.blue_start;
    // A level period adds to neither side's rounds won, even when the totals end the match.
    run_rows(rig, {{.what = "resolve", .act = Resolve(), .kinds = c.kinds,
                    .phase = c.winner ? P::Finished : P::Descanso,
                    .red_won = !level && red_period ? 1 : 0, .blue_won = !level && !red_period ? 1 : 0}});
    if (c.winner) {
      EXPECT_EQ(s.winner, c.winner);
      EXPECT_EQ(s.finishReason.value_or(""), c.reason);
    }
    // A won period logs three events: the period winner, the completed round, and then the rest or
    // the finish. The winner's event is therefore third from the end; a level period has none.
    if (!level) {
      const std::string side = red_period ? "Rojo" : "Azul";
      EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 3].detail,
                "Round " + std::to_string(c.round) + " para " + side + " por puntuación del período");
    }
    EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - (c.winner ? 2 : 2)].detail,
              "Round " + std::to_string(c.round) + " acumulativo completado");
  }
}

TEST(Rounds, GoldenRoundIsPrepared) {
  Rig rig(traditional_rules());
  to_round(rig, 3);
  run_clock_out(rig);
  // Level totals after round 3 are what leads to a golden round, which is prepared when the rest
  // runs out and waits with its clock stopped.
  rig.state().rojo.score = 10;
  rig.state().azul.score = 10;
  rig.state().azul.gamjeoms = 3;
  run_rows(rig, {
      {.what = "round 3 level", .act = Resolve(), .kinds = {t::kKindRoundCompleted, t::kKindRestStarted},
       .phase = P::Descanso},
      {.what = "rest runs out into the golden round", .advance_ms = 60000, .act = Tick(),
       .kinds = {t::kKindPeriodExpired, t::kKindGoldenRoundReady}, .phase = P::Pelea, .remaining = 60000,
       .running = false, .round = 4, .red = 0, .blue = 0},
  });
  EXPECT_EQ(rig.engine.audit_events.back().detail, t::kDetailGoldenReady);
  // Scores start again from 0 in the golden round, and their start values with them.
  EXPECT_EQ(rig.state().roundStartScoreRojo, 0);
  // The start value takes over the 3 gam-jeoms that were carried in, so the difference within the
  // golden round begins at 0.
  EXPECT_EQ(rig.state().roundStartGamjeomsAzul, 3u);
  EXPECT_EQ(rig.state().azul.gamjeoms, 3u);  // not reset in tradicional
}

TEST(Rounds, GoldenRoundSuperiority) {
  struct Corner {
    // Only punches made in this round count: with {3, 3} rojo has 3 - 3 = 0 and with {1, 0} azul
    // has 1, so azul wins although rojo's count is higher.
    std::uint32_t punio, punio_before, pss;
    std::uint8_t won;
    std::uint32_t gamjeoms;
  };
  struct Case {
    const char* what;
    Corner red, blue;
    std::optional<Side> side;
    const char* reason;
  };
  // As in best of three, each later criterion points the other way.
  const std::vector<Case> cases = {
      {"only rojo punched", {1, 0, 0, 0, 1}, {0, 0, 1, 1, 0}, R, t::kGoldenPunch},
      {"earlier punches do not count", {3, 3, 1, 1, 0}, {1, 0, 0, 0, 1}, A, t::kGoldenPunch},
      {"both punched: PSS decides", {1, 0, 0, 1, 0}, {2, 0, 2, 0, 1}, A, t::kGoldenPss},
      {"PSS 3-3, rounds won 2-1", {0, 0, 3, 2, 1}, {0, 0, 3, 1, 0}, R, t::kGoldenRoundsWon},
      {"fewer gam-jeoms", {0, 0, 0, 0, 4}, {0, 0, 0, 0, 2}, A, t::kGoldenFewerGamjeoms},
      {"all level", {}, {}, std::nullopt, t::kSuperiorityGolden},
  };
  // Punches decide only when one side alone has any. In "both punched" the counts are 1 and 2, yet
  // the reason given is the PSS impacts, 0 against 2. Rounds won come next, and fewer gam-jeoms
  // last.
  auto set_corner = [](CompetitorState& c, ScoreBreakdown& at_start, const Corner& v) {
    c.breakdown.punio = v.punio;
    at_start.punio = v.punio_before;
    c.breakdown.pssImpacts = v.pss;
    // The rounds before this one were played level, so rounds won have to be set here.
    c.roundsWon = v.won;
    c.gamjeoms = v.gamjeoms;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(traditional_rules());
    to_round(rig, 4);
    run_clock_out(rig);
    set_corner(rig.state().rojo, rig.state().roundStartBreakdownRojo, c.red);
    set_corner(rig.state().azul, rig.state().roundStartBreakdownAzul, c.blue);
    if (c.side) {
      run_rows(rig, {{.what = "resolve", .act = Resolve(), .kinds = {t::kKindMatchFinished},
                      .phase = P::Finished, .winner = *c.side, .reason = c.reason}});
    } else {
      // A reason made of blanks counts as none, and the engine puts in its default text. The award
      // ends the match directly, without a rest or a further round.
      run_rows(rig, {{.what = "resolve", .act = Resolve(), .kinds = {t::kKindSuperiorityRequired},
                      .phase = P::Pelea, .superiority = true},
                     {.what = "officials, no reason given", .act = Award(A, "  "),
                      .kinds = {t::kKindMatchFinished}, .phase = P::Finished, .winner = A,
                      .reason = t::kGoldenOperatorDefault, .superiority = false}});
      // The finish is the only event the award adds, which leaves the request for a decision as
      // the one before it.
      EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
                t::kDetailSuperiorityGolden);
    }
  }
}

TEST(Rounds, TraditionalAwards) {
  Rig rig(traditional_rules());
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  // The award is accepted with the clock still running: the officials need not wait for the end of
  // the period.
  run_rows(rig, {{.what = "award round 1", .act = Award(A, "Decisión"),
                  .kinds = {t::kKindRoundAwarded, t::kKindRestStarted}, .phase = P::Descanso, .blue_won = 1}});
  EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
            "Round tradicional para Azul: Decisión");
  rig.skip_rest();
  // The rest after round 1 is over, so this plays round 2 out level and stops at the start of
  // round 3.
  to_round(rig, 3);
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  // The officials give round 3 to azul, but the match goes to rojo on totals of 12 to 9. The award
  // settles the round only, not the match.
  rig.state().rojo.score = 12;
  rig.state().azul.score = 9;
  run_rows(rig, {{.what = "award round 3 with unequal totals", .act = Award(A, "Decisión"),
                  .kinds = {t::kKindRoundAwarded, t::kKindMatchFinished}, .winner = R,
                  .reason = t::kPtfCumulative}});
}

TEST(Rounds, ReopenLastRound) {
  Rig rig;
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  ASSERT_TRUE(apply_score(rig.engine, R, 3, "casco", "manual").ok());
  run_clock_out(rig);
  ASSERT_TRUE(resolve_period_end(rig.engine).ok());
  ASSERT_TRUE(rig.state().resolutionSnapshot);
  // The copy is taken before the round is given, so it shows 0 rounds won. It holds no copy of its
  // own, which keeps the snapshots from nesting deeper with each resolution.
  EXPECT_FALSE(rig.state().resolutionSnapshot->resolutionSnapshot);
  EXPECT_EQ(rig.state().resolutionSnapshot->rojo.roundsWon, 0);
  rig.skip_rest();
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  ASSERT_TRUE(apply_score(rig.engine, R, 2, "peto", "manual").ok());
  // The gam-jeom on azul gives rojo a point, so round 2 ends 2 + 1 = 3 to 0 and is rojo's second
  // round won.
  ASSERT_TRUE(apply_gamjeom(rig.engine, A, 1, std::nullopt).ok());
  run_clock_out(rig);
  ASSERT_TRUE(resolve_period_end(rig.engine).ok());
  ASSERT_EQ(rig.state().phase, P::Finished);
  // Set after the snapshot was taken, so it can only be gone later if reopening really discards
  // the newer state.
  rig.state().safetyPauseReason = "x";
  const std::uint64_t seq = rig.state().sequence;
  // Reopening takes back round 2 but keeps round 1, so rojo drops from two rounds won to one. The
  // clock stays at zero, and the round can be resolved again without being played.
  run_rows(rig, {
      {.what = "reopen after the match finished", .act = Reopen(), .kinds = {t::kKindRoundReopened},
       .phase = P::Pelea, .remaining = 0, .running = false, .round = 2, .red = 3, .red_won = 1,
       .superiority = false},
      {.what = "only once", .act = Reopen(), .refusal = t::kReopenWrongPhase},
  });
  const MatchState& s = rig.state();
  // The sequence goes on from the latest event and does not fall back to the number in the
  // snapshot; otherwise event numbers would repeat in the log.
  EXPECT_EQ(s.sequence, seq + 1);
  EXPECT_FALSE(s.winner.has_value());
  EXPECT_FALSE(s.finishReason.has_value());
  EXPECT_FALSE(s.safetyPauseReason.has_value());
  EXPECT_FALSE(s.resolutionSnapshot);
  // The flag stays up through the corrections and the second resolution, until the clock is
  // started again below.
  EXPECT_TRUE(s.correctionPending);
  EXPECT_EQ(s.azul.gamjeoms, 1u);
  EXPECT_EQ(rig.engine.audit_events.back().detail, "Round 2 reabierto para corrección arbitral");
  EXPECT_EQ(rig.engine.audit_events.back().actor, "operator");
  // The referee corrects, then decides again.
  run_rows(rig, {
      {.what = "withdraw the gam-jeom", .act = Gamjeom(A, -1), .kinds = {t::kKindGamjeomChanged}, .red = 2},
      {.what = "correction", .act = Score(R, -2, "peto"), .kinds = {t::kKindScoreChanged}, .red = 0},
      {.what = "azul's point", .act = Score(A, 1, "punio"), .kinds = {t::kKindScoreChanged}, .blue = 1},
      {.what = "resolve again", .act = Resolve(), .kinds = {t::kKindRoundAwarded, t::kKindRestStarted},
       .phase = P::Descanso, .blue_won = 1},
      {.what = "reopen during the rest", .act = Reopen(), .kinds = {t::kKindRoundReopened}, .phase = P::Pelea,
       .red = 0, .blue = 1, .blue_won = 0},
      {.what = "nothing left to reopen", .act = [](Rig& r) {
         // After a reopening the phase is the fight, which alone would bring a refusal. Forcing
         // the rest gets past that check and shows that the snapshot has been used up.
         r.state().phase = P::Descanso;
         return reopen_last_round(r.engine);
       }, .refusal = t::kNoResolvedRound},
  });
  rig.state().phase = P::Pelea;
  // The reopened round has no time left, so some is added before the clock can be started.
  ASSERT_TRUE(adjust_time(rig.engine, 5000).ok());
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
  EXPECT_FALSE(rig.state().correctionPending);
}

// An operation that comes just after the rest ran out, before any tick saw it,
// acts exactly as if the publisher had ticked first: the rest ends once.
TEST(Rounds, RestRunOutJustBeforeAnOperation) {
  auto best3_rest = [](Rig& r) {  // round 1 to rojo 3-2
    ASSERT_TRUE(toggle_timer(r.mutex, r.engine, r.env).ok());
    ASSERT_TRUE(apply_score(r.engine, R, 3, "casco", "manual").ok());
    ASSERT_TRUE(apply_score(r.engine, A, 2, "peto", "manual").ok());
    // Rojo leads 3-2, so the round is decided without the officials and the rig is left in the
    // rest.
    r.run_round_out();
  };
  auto trad_rest_after_1 = [&](Rig& r) {  // 5-2 after round 1
    best3_rest(r);
    // Scoring is allowed during a rest. In tradicional the totals run on, so 3-2 becomes 5-2.
    ASSERT_TRUE(apply_score(r.engine, R, 2, "peto", "manual").ok());
  };
  auto trad_rest_after_3 = [](Rig& r) {  // 10-10 after round 3
    to_round(r, 3);
    run_clock_out(r);
    r.state().rojo.score = 10;
    r.state().azul.score = 10;
    ASSERT_TRUE(resolve_period_end(r.engine).ok());
  };
  // The number of events of a kind shows whether the end of the rest was handled once or twice,
  // which the final state alone might hide.
  auto count_kind = [](Rig& r, const char* kind) {
    return std::count_if(r.engine.audit_events.begin(), r.engine.audit_events.end(),
                         [&](const MatchEventRecord& e) { return e.kind == kind; });
  };
  // State, audit log and pending copy go into one text, so a single comparison covers them all and
  // a failure prints a readable difference.
  auto engine_text = [](Rig& r) {
    const auto& copy = r.engine.pending_resolution;
    return nlohmann::json{{"state", match_state_to_value(r.state())},
                          {"events", match_events_to_value(r.engine.audit_events)},
                          {"copy", copy ? match_state_to_value(*copy) : nlohmann::json()}}
        .dump(1);
  };
  struct Case {
    const char* what;
    MatchRules rules;
    std::function<void(Rig&)> setup;
    Action act;
    // May be empty: for most rows it is enough that both rigs end up the same.
    std::function<void(Rig&)> check;
  };
  const MatchRules best3 = best3_rules();
  const MatchRules trad = traditional_rules();
  const std::vector<Case> cases = {
      {"end the rest early: round 2, not 3", best3, best3_rest, NextRound(),
       [&](Rig& r) {
         EXPECT_EQ(r.state().currentRound, 2);
         EXPECT_EQ(count_kind(r, t::kKindRoundStarted), 1);
       }},
      {"end the rest early: one golden round", trad, trad_rest_after_3, NextRound(),
       [&](Rig& r) {
         EXPECT_EQ(r.state().currentRound, 4);
         EXPECT_EQ(count_kind(r, t::kKindGoldenRoundReady), 1);
       }},
      {"finish in best of three keeps a correction copy", best3, best3_rest, Finish(R, "DSQ"),
       [](Rig& r) {
         // The rest had already ended when the finish came, so reopening goes back to round 2 with
         // round 1 still won, and not into the rest.
         ASSERT_TRUE(reopen_last_round(r.engine).ok());
         EXPECT_EQ(r.state().currentRound, 2);
         EXPECT_EQ(r.state().rojo.roundsWon, 1);
       }},
      {"finish in tradicional keeps rojo's points and the copy", trad, trad_rest_after_1, Finish(R, "DSQ"),
       [](Rig& r) {
         EXPECT_EQ(r.state().rojo.score, 5);
         // The points scored during the rest must be in the copy as well, or a reopening would
         // bring back 3 instead of 5.
         ASSERT_TRUE(r.state().resolutionSnapshot);
         EXPECT_EQ(r.state().resolutionSnapshot->rojo.score, 5);
       }},
      {"award", best3, best3_rest, Award(A, "x"), nullptr},
      {"score", best3, best3_rest, Score(R, 2), nullptr},
      {"gam-jeom", trad, trad_rest_after_3, Gamjeom(A, 1), nullptr},
      {"PSS impacts", trad, trad_rest_after_3, Pss(A, 2), nullptr},
      {"toggle", best3, best3_rest, Toggle(), nullptr},
      {"pause", best3, best3_rest, Pause(), nullptr},
      {"safety pause", best3, best3_rest, Pause("J2 sin señal"), nullptr},
      {"time correction", best3, best3_rest, Adjust(-1000), nullptr},
      {"medical time", best3, best3_rest, BeginMedical(), nullptr},
      {"reopen", best3, best3_rest, Reopen(), nullptr},
      {"resolve", best3, best3_rest, Resolve(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two rigs get the same setup and the same clock movement. Only one is ticked before the
    // action, so any difference between them comes from the missing tick.
    Rig late(c.rules), ticked(c.rules);
    for (Rig* r : {&late, &ticked}) {
      c.setup(*r);
      ASSERT_EQ(r->state().phase, P::Descanso);
      // The extra 10 ms put the clock past the end of the rest, not just on it.
      r->advance_ms(static_cast<double>(r->state().remainingMs) + 10);
    }
    tick_match_clock(ticked.engine);
    const Status a = c.act(late);
    const Status b = c.act(ticked);
    // Refusals are compared too, since some of these actions are turned down once the rest is
    // over; both rigs must then give the same error.
    EXPECT_EQ(a.ok() ? "ok" : a.error(), b.ok() ? "ok" : b.error());
    EXPECT_EQ(engine_text(late), engine_text(ticked));
    // This runs after the comparison because a check may change the rig, as the one that reopens
    // the round does.
    if (c.check) c.check(late);
  }
}

TEST(Rounds, FirstResolutionSnapshotIsKept) {
  Rig rig;
  run_clock_out(rig);
  ASSERT_TRUE(resolve_period_end(rig.engine).ok());  // level: officials
  ASSERT_TRUE(rig.engine.pending_resolution);
  // Taken by value, so a later change to the engine's copy would show up in the comparisons below.
  const MatchState first = *rig.engine.pending_resolution;
  // The copy dates from before the engine asked for a decision, so reopening will not bring back a
  // pending superiority.
  EXPECT_FALSE(first.pendingSuperiority);
  // The award is a second step in resolving the same round. If it took a new copy, the state
  // before the first step would be lost.
  award_round(rig.engine, A, "x");
  ASSERT_TRUE(rig.engine.pending_resolution);
  EXPECT_EQ(*rig.engine.pending_resolution, first);
  // Once the round is settled, the state carries the same first copy, which is what a reopening
  // goes back to.
  ASSERT_TRUE(rig.state().resolutionSnapshot);
  EXPECT_EQ(*rig.state().resolutionSnapshot, first);
}

}  // namespace
}  // namespace kavel::match_engine::testing
