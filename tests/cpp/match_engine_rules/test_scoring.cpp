// Scoring and penalties.
#include "rig.hpp"

namespace kavel::match_engine::testing {
namespace {

using P = MatchPhase;
const auto R = Side::Rojo;
const auto A = Side::Azul;

// Takes the config by value, so writing the round length below does not touch the caller's object.
// A tiempoRound passed in by a test is overwritten with 90.
MatchRules custom(nlohmann::json cfg) {
  cfg["tiempoRound"] = 90;  // CUSTOM: the configured values are kept
  return rules_from_config(cfg);
}

// Plays the traditional rounds 1 to 3 level, into the golden round with its clock running.
void to_golden_round(Rig& rig) {
  // Each pass lets a round run out without points and then skips the rest, so three passes take
  // currentRound from 1 to 4.
  for (int i = 0; i < 3; ++i) {
    rig.run_round_out();
    rig.skip_rest();
  }
  // A failed ASSERT returns from this helper alone. The calling test would go on with a rig that
  // never reached the golden round, so look at this failure first.
  ASSERT_EQ(rig.state().currentRound, 4);
  ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
}

// The rows share one rig, so the expected scores are running totals: rojo goes 0, 3, 8, 5 and is
// still 5 after the refused 0, while azul goes 2 and then 3. The last score comes after the second
// Toggle, which pauses the clock, and is still accepted.
TEST(Scoring, PointsCorrectionsAndRefusals) {
  Rig rig;
  run_rows(rig, {
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "head kick +3", .act = Score(R, 3, "casco"), .kinds = {t::kKindScoreChanged}, .red = 3},
      {.what = "+5 with casco", .act = Score(R, 5, "casco"), .kinds = {t::kKindScoreChanged}, .red = 8},
      {.what = "+2 naming no technique", .act = Score(A, 2, "bonus"), .kinds = {t::kKindScoreChanged},
       .blue = 2},
      {.what = "correction -3", .act = Score(R, -3, "casco"), .kinds = {t::kKindScoreChanged}, .red = 5},
      {.what = "0 refused", .act = Score(R, 0), .refusal = t::kScoreValueRefused, .red = 5},
      {.what = "7 refused", .act = Score(R, 7), .refusal = t::kScoreValueRefused},
      {.what = "-7 refused", .act = Score(R, -7), .refusal = t::kScoreValueRefused},
      {.what = "accepted with the clock stopped", .act = Toggle(), .kinds = {t::kKindTimerPaused}},
      {.what = "score while paused", .act = Score(A, 1, "punio"), .kinds = {t::kKindScoreChanged}, .blue = 3},
  });
  // The breakdown counts hits, not points. The +3 and the +5 each add one casco and the -3 takes
  // one off, which leaves 1.
  EXPECT_EQ(rig.state().rojo.breakdown.casco, 1u);
  EXPECT_EQ(rig.state().azul.breakdown.punio, 1u);
  // The +2 sent as "bonus" raised azul's score but must not be booked under a technique such as
  // peto.
  EXPECT_EQ(rig.state().azul.breakdown.peto, 0u);

  Rig pending;
  // The flag is set straight on the state, so these rows depend on the check of the flag and not
  // on how a match gets there. Points and gam-jeoms are refused with different texts.
  pending.state().pendingSuperiority = true;
  run_rows(pending, {{.what = "superiority pending", .act = Score(R, 1), .refusal = t::kScoreSuperiority},
                     {.what = "gam-jeom while pending", .act = Gamjeom(R, 1),
                      .refusal = t::kGamjeomSuperiority}});
  Rig done;
  finish_match(done.engine, A, "x");
  // The row with a delta of 2 breaks two rules at once, the finished match and the allowed delta.
  // Expecting the delta text fixes the order of the checks, so swapping them in the engine fails
  // here.
  run_rows(done, {{.what = "score finished", .act = Score(R, 1), .refusal = t::kScoreFinished},
                  {.what = "gam-jeom finished", .act = Gamjeom(R, 1), .refusal = t::kMatchIsFinished},
                  {.what = "gam-jeom delta checked first", .act = Gamjeom(R, 2), .refusal = t::kGamjeomDelta},
                  {.what = "pss finished", .act = Pss(R, 1), .refusal = t::kMatchIsFinished}});
}

TEST(Scoring, DetailsAndCounters) {
  struct Case {
    Side side;
    int points;
    const char* action;
    const char* source;
    // The start values are planted before the call, and score and casco at the end of the struct
    // are what must be there after it.
    int start_score;
    std::uint32_t start_casco;
    const char* detail;
    int score;
    std::uint32_t casco;
  };
  // The limits are in the rows. A -3 on a score of 2 stops at 0 instead of -1, and the casco count
  // of 0 stays 0 instead of wrapping. From 9 points and 2 cascos, -3 gives 6 and 1. "Casco" with a
  // capital scores its points but is not counted as casco. At 2147483647, the largest 32-bit int,
  // +1 leaves the score where it is while the casco count still rises.
  const std::vector<Case> cases = {
      {R, 3, "casco", "manual", 0, 0, "Rojo +3 (casco, manual)", 3, 1},
      {A, -1, "peto", "judge", 4, 0, "Azul -1 (peto, judge)", 3, 0},
      {R, -3, "casco", "manual", 2, 0, "Rojo -3 (casco, manual)", 0, 0},
      {R, -3, "casco", "manual", 9, 2, "Rojo -3 (casco, manual)", 6, 1},
      {A, 6, "Casco", "manual", 0, 0, "Azul +6 (Casco, manual)", 6, 0},
      {R, 1, "casco", "manual", 2147483647, 0, "Rojo +1 (casco, manual)", 2147483647, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Rig rig;
    // A reference into the rig's state, so the expectations further down read what apply_score
    // wrote. A copy would still hold the start values.
    CompetitorState& corner = c.side == R ? rig.state().rojo : rig.state().azul;
    corner.score = c.start_score;
    corner.breakdown.casco = c.start_casco;
    ASSERT_TRUE(apply_score(rig.engine, c.side, c.points, c.action, c.source).ok());
    EXPECT_EQ(rig.engine.audit_events.back().detail, c.detail);
    // The actor is "operator" for each row, including the one whose source is "judge". The source
    // shows up in the detail text instead.
    EXPECT_EQ(rig.engine.audit_events.back().actor, "operator");
    EXPECT_EQ(corner.score, c.score);
    EXPECT_EQ(corner.breakdown.casco, c.casco);
  }
}

// A gam-jeom is worth two points when four things hold together: a last-ten-seconds passivity
// reason, at most 10000 ms left, a running fight and the rule switched on. Several rows break one
// of these and expect a single point.
TEST(Scoring, PassivityDoublePoint) {
  struct Case {
    const char* what;
    std::optional<std::string> reason;
    std::uint64_t left_ms;
    // True runs the real clock down to left_ms. False writes left_ms into the state without ever
    // starting the clock, so the time alone must not double the point.
    bool running_fight;
    bool double_rule;
    int points;
    // The reason as the history keeps it, which can differ from the text that was sent.
    const char* stored;
  };
  // The limit is inclusive: 10000 ms gives 2 points and 10001 ms gives 1. Spelling, accents, case
  // and outer blanks vary, yet the stored reason is the same "passive_last_10". That reason is
  // stored even when the point is not doubled, as in the "rule off" row. A reason outside this
  // group, or none, is stored as "normal".
  const std::vector<Case> cases = {
      {"passivity with 9 s left", std::string("  Pasividad ÚLTIMOS 10 "), 9000, true, true, 2, "passive_last_10"},
      {"exactly 10 s left", std::string("passive_last_10"), 10000, true, true, 2, "passive_last_10"},
      {"10001 ms left", std::string("PASSIVITY_LAST_10"), 10001, true, true, 1, "passive_last_10"},
      {"ascii spelling", std::string("pasividad_ultimos_10"), 5000, true, true, 2, "passive_last_10"},
      {"rule off", std::string("passive_last_10"), 5000, true, false, 1, "passive_last_10"},
      {"outside the fight", std::string("passive_last_10"), 5000, false, true, 1, "passive_last_10"},
      {"any other reason", std::string("agarre"), 5000, true, true, 1, "normal"},
      {"no reason", std::nullopt, 5000, true, true, 1, "normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(custom({{"passiveLast10DoublePoint", c.double_rule}}));
    if (c.running_fight) {
      ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
      // Advancing by the surplus leaves exactly left_ms on the clock, so left_ms must not be above
      // the round's starting time.
      rig.advance_ms(static_cast<double>(rig.state().remainingMs - c.left_ms));
    } else {
      rig.state().remainingMs = c.left_ms;
    }
    // The penalty goes to azul and the points to rojo, who starts from 0, so red equals the points
    // awarded.
    run_rows(rig, {{.what = "gam-jeom to azul", .act = Gamjeom(A, 1, c.reason),
                    .kinds = {t::kKindGamjeomChanged}, .red = c.points}});
    ASSERT_EQ(rig.state().azul.gamjeomHistory.size(), 1u);
    const GamjeomEntry& e = rig.state().azul.gamjeomHistory[0];
    EXPECT_EQ(e.pointsAwarded, c.points);
    EXPECT_EQ(e.reason, c.stored);
    // The entry keeps the clock time of the penalty itself, and its utc has to match the state's
    // updatedUtc.
    EXPECT_EQ(e.remainingMs, c.left_ms);
    EXPECT_EQ(e.round, 1);
    EXPECT_EQ(e.utc, rig.state().updatedUtc);
    EXPECT_EQ(rig.state().rojo.breakdown.gamjeomPoints, static_cast<std::uint32_t>(c.points));
    // The text carries the stored reason, not the one sent. The first case reads "Azul gam-jeom +1
    // · motivo=passive_last_10 · puntos_rival=+2 · reloj=9000ms".
    EXPECT_EQ(rig.engine.audit_events.back().detail,
              std::string("Azul gam-jeom +1 · motivo=") + c.stored + " · puntos_rival=+" +
                  std::to_string(c.points) + " · reloj=" + std::to_string(c.left_ms) + "ms");
  }
}

TEST(Scoring, GamjeomLimitsInOrder) {
  // best3: the round limit awards the round; the match limit comes first.
  Rig rig;
  std::vector<Row> round1 = {{.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}}};
  // Each gam-jeom pays rojo one point, so the score follows i. With four of them no round is
  // awarded yet.
  for (int i = 1; i <= 4; ++i)
    round1.push_back({.what = "azul gam-jeom", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged},
                      .red = i, .red_won = 0});
  round1.push_back({.what = "fifth of the round awards it to rojo", .act = Gamjeom(A, 1),
                    .kinds = {t::kKindGamjeomChanged, t::kKindRoundAwarded, t::kKindRestStarted},
                    .phase = P::Descanso, .red = 5, .red_won = 1});
  run_rows(rig, round1);
  // The fifth gam-jeom raises three events and the start of the rest is the last, so the round
  // award is the one before it.
  EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
            "Round para Rojo: Round ganado – 5 Gam-Jeom del oponente");
  rig.skip_rest();
  // A new round clears the round's own count but keeps the match total. The match limit further
  // down depends on these 5 being carried over.
  EXPECT_EQ(rig.state().azul.gamjeoms, 0u);
  EXPECT_EQ(rig.state().azul.totalGamjeoms, 5u);
  std::vector<Row> round2 = {{.what = "start round 2", .act = Toggle(),
                              .kinds = {t::kKindSafetyCleared, t::kKindTimerStarted}}};
  // These four bring azul to 4 in the round and 5 + 4 = 9 in the match, one short of both limits.
  for (int i = 1; i <= 4; ++i)
    round2.push_back({.what = "azul gam-jeom", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged}});
  // Both limits are met by this one penalty: 4 + 1 = 5 in the round and 9 + 1 = 10 in the match.
  // The events hold no round award and rojo stays at one round won, which shows which test ran
  // first.
  round2.push_back({.what = "tenth of the match finishes it, before the round limit", .act = Gamjeom(A, 1),
                    .kinds = {t::kKindGamjeomChanged, t::kKindMatchFinished}, .phase = P::Finished,
                    .red_won = 1, .winner = R, .reason = "PUN – 10 Gam-Jeom acumulados en el combate"});
  run_rows(rig, round2);

  // tradicional: no round limit, even one set below the match limit; the match
  // limit still finishes.
  Rig trad(custom({{"sistema", "tradicional"}, {"gamjeomMax", 3}}));
  // Makes sure the config really gave 3 and 10. If gamjeomMax had been raised on the way in, the
  // nine rows that follow would prove nothing.
  ASSERT_EQ(trad.state().rules.gamjeomMax, 3);
  ASSERT_EQ(trad.state().rules.gamjeomMatchMax, 10);
  std::vector<Row> rows = {{.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}}};
  // The rows pass the configured 3 and go on to 9 while the phase stays Pelea and azul collects
  // one point each time.
  for (int i = 1; i <= 9; ++i)
    rows.push_back({.what = "rojo gam-jeom", .act = Gamjeom(R, 1), .kinds = {t::kKindGamjeomChanged},
                    .phase = P::Pelea, .blue = i});
  rows.push_back({.what = "tenth", .act = Gamjeom(R, 1), .kinds = {t::kKindGamjeomChanged,
                  t::kKindMatchFinished}, .winner = A, .reason = "PUN – 10 Gam-Jeom acumulados en el combate"});
  run_rows(trad, rows);

  // Limits off: only the point gap is checked.
  Rig off(custom({{"gamjeomLimiteActivo", false}, {"pointGapPts", 3}}));
  // Three gam-jeoms put rojo 3 to 0 ahead, which meets the configured gap of 3. The award
  // therefore comes from the score and not from a count of penalties.
  run_rows(off, {
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "1", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged}},
      {.what = "2", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged}},
      {.what = "third gives the gap", .act = Gamjeom(A, 1),
       .kinds = {t::kKindGamjeomChanged, t::kKindRoundAwarded, t::kKindRestStarted}, .red_won = 1},
  });

  // Limits on, below them: the point gap follows a gam-jeom.
  Rig gap;
  // With 14 planted, the single point from the gam-jeom makes it 15 to 0, so one penalty is enough
  // to reach the gap while azul's count is far below both limits.
  gap.state().rojo.score = 14;
  run_rows(gap, {
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "gam-jeom reaches the gap", .act = Gamjeom(A, 1),
       .kinds = {t::kKindGamjeomChanged, t::kKindRoundAwarded, t::kKindRestStarted}, .red = 15, .red_won = 1},
  });
}

TEST(Scoring, GamjeomWithdrawal) {
  Rig rig;
  // The first row names neither an event nor a refusal: a withdrawal at zero goes through without
  // effect. After 115000 ms the clock is inside the last ten seconds, so the penalty pays azul 2.
  // Withdrawing it must take back those same 2, not a flat 1.
  run_rows(rig, {
      {.what = "nothing to withdraw", .act = Gamjeom(R, -1)},
      {.what = "start", .act = Toggle(), .kinds = {t::kKindTimerStarted}},
      {.what = "passivity near the end", .advance_ms = 115000, .act = Gamjeom(R, 1, "passive_last_10"),
       .kinds = {t::kKindGamjeomChanged}, .blue = 2},
      {.what = "withdrawn", .act = Gamjeom(R, -1), .kinds = {t::kKindGamjeomChanged}, .blue = 0},
  });
  // The withdrawal names the reason of the entry it reverses, and its points carry a minus sign.
  EXPECT_EQ(rig.engine.audit_events.back().detail, "Rojo gam-jeom -1 · reversa=passive_last_10 · puntos_rival=-2");
  // The round count, the match total and the points tally go back together. A count left behind
  // would bring a limit closer for a penalty that no longer stands.
  EXPECT_EQ(rig.state().rojo.gamjeoms, 0u);
  EXPECT_EQ(rig.state().rojo.totalGamjeoms, 0u);
  EXPECT_EQ(rig.state().azul.breakdown.gamjeomPoints, 0u);

  // A restored state whose history is empty.
  Rig restored;
  // The counts say one gam-jeom but no history entry says what it was worth. The withdrawal then
  // falls back to one point, 3 - 1 = 2, and is logged as "legacy".
  restored.state().azul.gamjeoms = 1;
  restored.state().azul.totalGamjeoms = 1;
  restored.state().rojo.score = 3;
  run_rows(restored, {{.what = "legacy withdrawal", .act = Gamjeom(A, -1), .kinds = {t::kKindGamjeomChanged},
                       .red = 2}});
  EXPECT_EQ(restored.engine.audit_events.back().detail, "Azul gam-jeom -1 · reversa=legacy · puntos_rival=-1");
}

TEST(Scoring, PointGap) {
  struct Case {
    const char* what;
    MatchRules rules;
    int round;  // rounds to play level before the scores are set
    // False starts the clock and pauses it again, which leaves the fight phase with a stopped
    // clock.
    bool running;
    std::vector<std::string> kinds;
    std::optional<std::string> reason;  // finishReason when the match ends
  };
  // Only the stage text varies here, so the rows test how that text is read.
  const auto senior = [](const char* stage) {
    return custom({{"ageDivision", "Senior"}, {"competitionStage", stage}});
  };
  // The exemption covers senior finals and semifinals, in several spellings. "CUARTOS DE FINAL"
  // holds the word final and "finalista" begins with it, yet neither is exempt, so a plain search
  // for "final" in the stage would be wrong. The last two rows separate the systems: tradicional
  // raises no award in round 1, but in round 3 the gap finishes the match.
  const std::vector<Case> cases = {
      {"best3 16-1 running", best3_rules(), 1, true,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"best3 16-1, clock stopped in the fight", best3_rules(), 1, false,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"senior final exempt", senior("final"), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"senior semifinal exempt", senior("semifinal"), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"senior gran_final exempt", senior("gran_final"), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"senior quarterfinal not exempt", senior("quarterfinal"), 1, true,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"senior \"SEMIFINAL 1\" exempt", senior("SEMIFINAL 1"), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"senior \"Gran Final\" exempt", senior("Gran Final"), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"senior \"CUARTOS DE FINAL\" not exempt", senior("CUARTOS DE FINAL"), 1, true,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"senior \"finalista\" not exempt", senior("finalista"), 1, true,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"cadet final not exempt", custom({{"ageDivision", "cadet"}, {"competitionStage", "final"}}), 1, true,
       {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"exemption switched off", custom({{"ageDivision", "senior"}, {"competitionStage", "final"},
                                         {"pointGapSeniorMedalRoundExempt", false}}),
       1, true, {t::kKindScoreChanged, t::kKindRoundAwarded, t::kKindRestStarted}, std::nullopt},
      {"point gap off", custom({{"pointGapActivo", false}}), 1, true, {t::kKindScoreChanged}, std::nullopt},
      {"tradicional round 1: tested at the period end only", traditional_rules(), 1, true,
       {t::kKindScoreChanged}, std::nullopt},
      {"tradicional round 3 with gap 12", custom({{"sistema", "tradicional"}, {"pointGapPts", 12}}), 3, true,
       {t::kKindScoreChanged, t::kKindMatchFinished}, std::string(t::kPtgTraditionalRound3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.rules);
    // Counting starts at 1 because the rig is already in its first round. A case with round 3
    // plays two rounds level and a case with round 1 plays none.
    for (int i = 1; i < c.round; ++i) {
      rig.run_round_out();
      rig.skip_rest();
    }
    ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok());
    // The second toggle pauses the clock that the first one started.
    if (!c.running) { ASSERT_TRUE(toggle_timer(rig.mutex, rig.engine, rig.env).ok()); }
    // With azul on 1 and rojo on the gap, the lead is one short, and the next point completes it.
    // For a gap of 15 that is 15-1, a lead of 14, then 16-1. For a gap of 12 it is 12-1 and then
    // 13-1.
    rig.state().azul.score = 1;
    const int gap = rig.state().rules.pointGapPoints;
    rig.state().rojo.score = gap;  // the score below gives the gap
    run_rows(rig, {{.what = "score", .act = Score(R, 1, "punio"), .kinds = c.kinds}});
    if (c.reason) { EXPECT_EQ(rig.state().finishReason.value_or(""), *c.reason); }
    // Three events stand for a round award in this table, and the award is next to last because
    // the rest starts after it. A new case with three other events would need a different test
    // here.
    if (c.kinds.size() == 3) {
      EXPECT_EQ(rig.engine.audit_events[rig.engine.audit_events.size() - 2].detail,
                "Round para Rojo: PTG – " + std::to_string(gap) + " puntos de diferencia en el round");
    }
  }
  // No point gap during the rest.
  Rig rest;
  ASSERT_TRUE(toggle_timer(rest.mutex, rest.engine, rest.env).ok());
  ASSERT_TRUE(apply_score(rest.engine, R, 1, "punio", "manual").ok());
  rest.run_round_out();
  run_rows(rest, {{.what = "gap in the rest", .act = Score(R, 6, "cascogiro"),
                   .kinds = {t::kKindScoreChanged}, .phase = P::Descanso}});
  // The earlier row leaves rojo well short of the gap. With 40 planted the lead is beyond doubt,
  // and a further point in the rest still awards nothing.
  rest.state().rojo.score = 40;
  run_rows(rest, {{.what = "still nothing", .act = Score(R, 1, "punio"), .kinds = {t::kKindScoreChanged},
                   .phase = P::Descanso}});
}

TEST(Scoring, GoldenPointRule) {
  // Azul's second golden-round gam-jeom: its own test comes before rojo's two points.
  Rig rig(traditional_rules());
  to_golden_round(rig);
  // After the second gam-jeom rojo also has two golden points, so either rule could end the match
  // with the same winner. The expected reason is what tells the two apart.
  run_rows(rig, {
      {.what = "first golden gam-jeom for azul", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged},
       .phase = P::Pelea, .red = 1},
      {.what = "second one", .act = Gamjeom(A, 1), .kinds = {t::kKindGamjeomChanged, t::kKindMatchFinished},
       .phase = P::Finished, .red = 2, .winner = R, .reason = t::kGdpGamjeoms},
  });
  EXPECT_EQ(rig.engine.audit_events.back().detail, std::string("Ganador Rojo: ") + t::kGdpGamjeoms);

  // Gam-jeoms of rounds 1 to 3 stay on the count but are not golden-round ones.
  Rig earlier(traditional_rules());
  to_golden_round(earlier);
  // The count and the count at the start of the round are set to the same 2. The next gam-jeom
  // makes 3 - 2 = 1 in the golden round, and the match goes on. Setting just one of the two would
  // break that difference.
  earlier.state().azul.gamjeoms = 2;
  earlier.state().roundStartGamjeomsAzul = 2;
  run_rows(earlier, {{.what = "azul's first golden gam-jeom after two earlier ones", .act = Gamjeom(A, 1),
                      .kinds = {t::kKindGamjeomChanged}, .phase = P::Pelea, .red = 1}});

  Rig points(traditional_rules());
  to_golden_round(points);
  // Rojo's two points come from different sources, one scored and one given by a gam-jeom. Azul
  // has a single golden gam-jeom, so the reason must be the two points.
  run_rows(points, {
      {.what = "one golden point", .act = Score(R, 1, "punio"), .kinds = {t::kKindScoreChanged}, .red = 1},
      {.what = "a gam-jeom gives rojo the second", .act = Gamjeom(A, 1),
       .kinds = {t::kKindGamjeomChanged, t::kKindMatchFinished}, .red = 2, .winner = R,
       .reason = t::kGdpTwoPoints},
  });

  Rig two(traditional_rules());
  to_golden_round(two);
  run_rows(two, {{.what = "two points for azul", .act = Score(A, 2, "peto"),
                  .kinds = {t::kKindScoreChanged, t::kKindMatchFinished}, .winner = A,
                  .reason = t::kGdpTwoPoints}});

  // Rounds 1 to 3 of tradicional carry no golden-point rule.
  Rig early(traditional_rules());
  // The same two points that finish a golden round are scored here in round 1, and the fight goes
  // on.
  ASSERT_TRUE(toggle_timer(early.mutex, early.engine, early.env).ok());
  run_rows(early, {{.what = "two points in round 1", .act = Score(A, 2, "peto"), .kinds = {t::kKindScoreChanged},
                    .phase = P::Pelea}});
}

TEST(Scoring, PssImpacts) {
  Rig rig;
  // An impact count of zero is accepted but names no event, so the audit entry read below is still
  // the one for three impacts.
  run_rows(rig, {
      {.what = "three impacts", .act = Pss(A, 3), .kinds = {t::kKindPssImpact}},
      {.what = "zero adds nothing", .act = Pss(A, 0)},
  });
  EXPECT_EQ(rig.state().azul.breakdown.pssImpacts, 3u);
  EXPECT_EQ(rig.engine.audit_events.back().detail, "Azul +3 impacto(s) PSS");
  // Impacts are logged under "system", while the scores above are logged under "operator".
  EXPECT_EQ(rig.engine.audit_events.back().actor, "system");
  // Six below the unsigned 32-bit maximum would be 4294967296, so this value is five below it.
  // Adding 100 would wrap to a small number, and the count has to stop at 4294967295 instead.
  rig.state().azul.breakdown.pssImpacts = 4294967290u;
  ASSERT_TRUE(record_pss_impact(rig.engine, A, 100).ok());
  EXPECT_EQ(rig.state().azul.breakdown.pssImpacts, 4294967295u);
}

}  // namespace
}  // namespace kavel::match_engine::testing
