/*
 * Pins how the engine begins a match: building a fresh state from rules, judging whether an
 * incoming record describes the fight already loaded, and bootstrapping, which either keeps the
 * live match or replaces it. The fixture's tests run on one engine driven by a fake clock and a
 * sequential id source, so times, ids and event lists can be compared exactly. Several of them
 * write engine fields directly to reach a mid-fight situation before calling the operation under
 * test. They then check the live state together with the sequence number or the audit list,
 * because whether an operation records an event is part of its contract.
 */
#include <gtest/gtest.h>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rules.hpp"
#include "core/match_engine/texts.hpp"

namespace kavel::match_engine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so nothing carries over between them. The member
// order matters: engine is initialised from clock and ids and must stay declared after both.
// Holding the clock by shared pointer lets a test advance the time that the engine reads.
struct EngineFixture : ::testing::Test {
  std::shared_ptr<FakeEngineClock> clock = std::make_shared<FakeEngineClock>();
  std::shared_ptr<SequenceUuidSource> ids = std::make_shared<SequenceUuidSource>(1);
  MatchEngine engine = make_match_engine(clock, ids);

  // Reduces the audit list to its kinds, in order, so that one comparison catches an extra event
  // as well as a missing one.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : engine.audit_events) out.push_back(e.kind);
    return out;
  }
};

// A record with deliberately untidy values: padded names and club, lower-case countries, one of
// them with a trailing space. Durations are in seconds here and in milliseconds in the engine, so
// tiempoRound 120 becomes 120000.
json free_fight() {
  return json::parse(R"({
    "matchId":"combate_libre_1717236000000","nombreRojo":" Ana Peña ","nombreAzul":"Lucía Gómez",
    "clubRojo":" Club Ñandú ","clubAzul":"","paisRojo":"ar","paisAzul":"uy ","categoria":"-58 kg",
    "tiempoRound":120,"tiempoDescanso":60,"tiempoMedico":60,"sistema":"best3",
    "rulesProfileId":"WT_2026_BEST_OF_THREE","coincidenciasRequeridas":2})");
}

TEST_F(EngineFixture, NewMatchStateFromRules) {
  // Moved before the state is built, so the half second in updatedUtc shows that the stamp is read
  // from the clock at that moment.
  clock->advance(1500ms);
  MatchRules rules = default_match_rules();
  rules.roundDurationMs = 5;  // normalised on the way in
  const MatchState s = reset_match_state(rules, *clock, *ids);
  // The 5 ms is raised to 10000 ms, and the remaining time has to come from that normalised value,
  // not from the rules as passed in.
  EXPECT_EQ(s.rules.roundDurationMs, 10000u);
  EXPECT_EQ(s.remainingMs, 10000u);
  EXPECT_EQ(s.phase, MatchPhase::Configuring);
  EXPECT_EQ(s.currentRound, 1u);
  EXPECT_EQ(s.sequence, 0u);
  EXPECT_EQ(s.updatedUtc, "2026-06-01T10:00:01.500+00:00");
  EXPECT_TRUE(s.sourceContext.is_null());
  EXPECT_EQ(s.rojo, CompetitorState{});
  EXPECT_NE(s.matchId, engine.live_state.matchId);
  const std::string text = write_match_state_json(s);
  // An empty sourceContext is still written, as null, whereas an empty snapshot leaves its key out
  // of the text.
  EXPECT_NE(text.find("\"sourceContext\":null"), std::string::npos);
  EXPECT_EQ(text.find("resolutionSnapshot"), std::string::npos);
}

TEST_F(EngineFixture, NewMatchResetsTheEngineWithoutAnEvent) {
  // An event, a vote, a held resolution and a started clock are put in place first, so a reset
  // that forgets one of them fails below.
  append_audit_event(engine, "score_changed", "x");
  engine.pending_votes.push_back(JudgeVote{0, Side::Rojo, 2, "peto", 5});
  engine.pending_resolution = engine.live_state;
  engine.clock_started_at = clock->now_monotonic();
  clock->advance(3s);
  start_new_match(engine, json::parse(R"({"tiempoRound":90})"));
  EXPECT_EQ(engine.live_state.rules.rulesProfileId, "CUSTOM");
  // The record's 90 seconds become 90000 ms in both places; the state and the clock base have to
  // start out equal.
  EXPECT_EQ(engine.live_state.remainingMs, 90000u);
  EXPECT_EQ(engine.clock_base_ms, 90000u);
  EXPECT_EQ(engine.live_state.sequence, 0u);
  EXPECT_TRUE(engine.audit_events.empty());
  EXPECT_TRUE(engine.pending_votes.empty());
  EXPECT_FALSE(engine.pending_resolution.has_value());
  EXPECT_FALSE(engine.clock_started_at.has_value());
  // The 3 s advance separates the engine's creation from this reset, so equality shows that the
  // start time was taken anew.
  EXPECT_EQ(engine.started_at, clock->now_monotonic());
}

// One row of the comparison table. Both sides are kept as JSON text and parsed in the test, so the
// kind of a number, 120 or 120.0, is decided by how it is spelled.
struct SameCase {
  const char* name;
  const char* stored;  // JSON text of the stored sourceContext
  const char* record;
  bool same;
};

// The rows fix these rules: keys outside the identity list are ignored, null differs from absent,
// numbers must agree in kind as well as value, array order counts and object key order does not.
// Two empty objects match, but a side that is not an object matches nothing here. The plain == of
// nlohmann::json calls 120 and 120.0 equal, so it cannot replace this comparison.
TEST(IsSameActiveMatch, ComparesTheIdentityKeysAsJsonValues) {
  const SameCase cases[] = {
      {"identical", R"({"matchId":"m1","tiempoRound":120})", R"({"matchId":"m1","tiempoRound":120})", true},
      {"key order", R"({"a":1,"matchId":"m1","idRojo":"r"})", R"({"idRojo":"r","matchId":"m1"})", true},
      {"both empty", "{}", "{}", true},
      {"other keys ignored", R"({"matchId":"m1","coincidenciasRequeridas":2,"x":1})",
       R"({"matchId":"m1","coincidenciasRequeridas":1})", true},
      {"rule changed", R"({"tiempoRound":120})", R"({"tiempoRound":90})", false},
      {"120 and 120.0", R"({"tiempoRound":120})", R"({"tiempoRound":120.0})", false},
      {"120.0 and 120.0", R"({"tiempoRound":120.0})", R"({"tiempoRound":120.0})", true},
      {"number and string", R"({"tiempoRound":120})", R"({"tiempoRound":"120"})", false},
      {"null and absent", R"({"pesoOficialRojo":null})", "{}", false},
      {"null and null", R"({"pesoOficialRojo":null})", R"({"pesoOficialRojo":null})", true},
      {"absent and present", "{}", R"({"tatamiId":"T1"})", false},
      {"strings byte for byte", R"({"nombreRojo":"Ana"})", R"({"nombreRojo":"ana"})", false},
      {"accents", R"({"nombreRojo":"Peña"})", R"({"nombreRojo":"Peña"})", true},
      {"negative numbers", R"({"pesoRojo":-1})", R"({"pesoRojo":-1})", true},
      {"booleans", R"({"pointGapActivo":true})", R"({"pointGapActivo":"true"})", false},
      {"array order", R"({"keyLlave":[1,2]})", R"({"keyLlave":[2,1]})", false},
      {"array equal", R"({"keyLlave":[1,{"a":2.5}]})", R"({"keyLlave":[1,{"a":2.5}]})", true},
      {"nested object order", R"({"keyLlave":{"a":1,"b":[true]}})", R"({"keyLlave":{"b":[true],"a":1}})", true},
      {"nested number kind", R"({"keyLlave":{"a":1}})", R"({"keyLlave":{"a":1.0}})", false},
      {"last rule key", R"({"pointGapActivo":true})", R"({"pointGapActivo":false})", false},
      {"stored not an object", "null", "{}", false},
      {"record not an object", "{}", "[]", false},
  };
  for (const SameCase& c : cases) {
    MatchState s;
    s.sourceContext = json::parse(c.stored);
    EXPECT_EQ(is_same_active_match(s, json::parse(c.record)), c.same) << c.name;
  }
}

TEST(IsSameActiveMatch, EveryIdentityKeyCounts) {
  // The fixed count means that adding or dropping an identity key has to be repeated here on
  // purpose. The loop then tries each key alone: 1 against 1 matches, 1 against 2 does not.
  ASSERT_EQ(kSameMatchKeys.size(), 32u);
  for (std::string_view key : kSameMatchKeys) {
    MatchState s;
    s.sourceContext = json::object({{std::string(key), 1}});
    EXPECT_TRUE(is_same_active_match(s, json::object({{std::string(key), 1}}))) << key;
    EXPECT_FALSE(is_same_active_match(s, json::object({{std::string(key), 2}}))) << key;
  }
}

TEST(JsonValuesEqual, ProgrammaticIntegersMatchParsedOnes) {
  // A parsed 5 is unsigned, a built 5 signed: both are non-negative integers.
  EXPECT_TRUE(json_values_equal(json::parse("5"), json(5)));
  EXPECT_FALSE(json_values_equal(json(5), json(5.0)));
  EXPECT_FALSE(json_values_equal(json(-5), json(5u)));
}

TEST_F(EngineFixture, BootstrapAfterAFinishedMatchStartsTheRecordsFight) {
  // Leftovers of a finished fight. The winner must disappear and the sequence restart, so the 1
  // expected below is the competitors event alone, not 41.
  engine.live_state.winner = Side::Azul;
  engine.live_state.sequence = 40;
  const Uuid old_id = engine.live_state.matchId;
  // The record may come wrapped under activeMatch, as here, or bare, as in the next test.
  ASSERT_TRUE(bootstrap_match(engine, json{{"activeMatch", free_fight()}}).ok());
  const MatchState& s = engine.live_state;
  EXPECT_NE(s.matchId, old_id);
  EXPECT_EQ(s.phase, MatchPhase::Ready);
  EXPECT_EQ(s.rojo.name, "Ana Peña");
  EXPECT_EQ(s.rojo.club, "Club Ñandú");
  EXPECT_EQ(s.rojo.country, "AR");
  EXPECT_EQ(s.azul.country, "UY");
  EXPECT_FALSE(s.winner.has_value());
  EXPECT_EQ(kinds(), std::vector<std::string>{"competitors_configured"});
  EXPECT_EQ(engine.audit_events[0].detail, texts::kDetailCompetitorsConfigured);
  EXPECT_EQ(s.sequence, 1u);
  // The clean-up applies to the competitors only: the context keeps the record as it came, padding
  // and lower case included.
  EXPECT_EQ(s.sourceContext, free_fight());
}

TEST_F(EngineFixture, BootstrapOfTheSameFightKeepsTheMatch) {
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  // The fight goes on: round 2, points, more events.
  engine.live_state.currentRound = 2;
  engine.live_state.rojo.score = 7;
  append_audit_event(engine, "score_changed", "Rojo +7");
  // Copied after the score event, so an event added by the second bootstrap would show up as a
  // higher sequence or count.
  const MatchState before = engine.live_state;
  const std::size_t events = engine.audit_events.size();

  json reloaded = free_fight();
  reloaded["reloadedAt"] = "2026-06-01T10:05:00.000Z";  // not an identity key
  ASSERT_TRUE(bootstrap_match(engine, json{{"activeMatch", reloaded}}).ok());
  EXPECT_EQ(engine.live_state.matchId, before.matchId);
  EXPECT_EQ(engine.live_state.rojo.score, 7);
  EXPECT_EQ(engine.live_state.currentRound, 2u);
  EXPECT_EQ(engine.live_state.sequence, before.sequence);
  EXPECT_EQ(engine.audit_events.size(), events);
  // Keeping the match does not mean keeping the old context: the incoming record replaces it,
  // extra key included.
  EXPECT_EQ(engine.live_state.sourceContext, reloaded);
}

TEST_F(EngineFixture, BootstrapKeepsARunningClockRunningAndTicksIt) {
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  engine.live_state.phase = MatchPhase::Pelea;
  start_match_clock(engine);
  clock->advance(1500ms);
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  EXPECT_TRUE(engine.live_state.running);
  // 120000 - 1500 = 118500: bootstrap brings the remaining time up to date without stopping the
  // clock. The sequence stays at the 1 left by the first bootstrap.
  EXPECT_EQ(engine.live_state.remainingMs, 118500u);
  EXPECT_EQ(engine.live_state.sequence, 1u);
}

TEST_F(EngineFixture, BootstrapAfterARuleChangeStartsANewMatch) {
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  const Uuid first = engine.live_state.matchId;
  json changed = free_fight();
  // tiempoRound is an identity key, so this change alone makes the record a different fight.
  changed["tiempoRound"] = 90;
  changed.erase("rulesProfileId");
  ASSERT_TRUE(bootstrap_match(engine, changed).ok());
  EXPECT_NE(engine.live_state.matchId, first);
  EXPECT_EQ(engine.live_state.rules.roundDurationMs, 90000u);
  // One and not two: the first match's event is not counted on into the new one.
  EXPECT_EQ(engine.live_state.sequence, 1u);
}

TEST_F(EngineFixture, BootstrapFollowsTheRecordsNumberOfJudges) {
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  const Uuid id = engine.live_state.matchId;
  json one_judge = free_fight();
  // coincidenciasRequeridas is not an identity key, so this is still the same fight and only the
  // judge count has to follow.
  one_judge["coincidenciasRequeridas"] = 1;

  // Refused while the clock runs; the context is replaced all the same.
  engine.live_state.running = true;
  // The running flag and the start time are set together here and cleared together below, to stand
  // for a started and a paused clock.
  engine.clock_started_at = clock->now_monotonic();
  Status refused = bootstrap_match(engine, one_judge);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), texts::kPauseBeforeJudgeChange);
  EXPECT_EQ(engine.live_state.rules.coincidencesRequired, 2u);
  EXPECT_EQ(engine.live_state.sourceContext, one_judge);

  engine.live_state.running = false;
  engine.clock_started_at.reset();
  // A vote gathered under the old count; the change has to drop it so that it is not weighed under
  // the new one.
  engine.pending_votes.push_back(JudgeVote{0, Side::Rojo, 2, "peto", 1});
  // The refused call already stored this very record, so the retry succeeds only because the judge
  // count is compared with the rules in force, not with the previous context.
  ASSERT_TRUE(bootstrap_match(engine, one_judge).ok());
  EXPECT_EQ(engine.live_state.matchId, id);
  EXPECT_EQ(engine.live_state.rules.coincidencesRequired, 1u);
  EXPECT_TRUE(engine.pending_votes.empty());
  EXPECT_EQ(kinds().back(), "judge_topology_changed");
  EXPECT_EQ(engine.audit_events.back().detail, "Configuración de jueces: 1");
  EXPECT_EQ(engine.audit_events.back().actor, "judge");
}

TEST_F(EngineFixture, BootstrapNames) {
  json blank = free_fight();
  // A name that is present but blank is an error, while a missing name falls back to HONG or
  // CHONG, as the next step shows.
  blank["nombreRojo"] = "   ";
  Status st = bootstrap_match(engine, blank);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), texts::kNamesRequired);
  EXPECT_EQ(engine.live_state.sourceContext, blank);  // done steps stay done
  EXPECT_EQ(engine.live_state.sequence, 0u);

  ASSERT_TRUE(bootstrap_match(engine, json::object()).ok());
  EXPECT_EQ(engine.live_state.rojo.name, "HONG");
  EXPECT_EQ(engine.live_state.azul.name, "CHONG");

  // The hong and chong keys serve as alternatives. Values of the wrong type are passed over:
  // nombreAzul is a number, so the name comes from chongName, and the text under rojo does no
  // harm.
  ASSERT_TRUE(bootstrap_match(engine, json::parse(R"({"hongName":"Kim","chongName":"Lee","rojo":"no",
      "hongClub":"Dojang","chongCountry":"kr","nombreAzul":5})")).ok());
  EXPECT_EQ(engine.live_state.rojo.name, "Kim");
  EXPECT_EQ(engine.live_state.azul.name, "Lee");
  EXPECT_EQ(engine.live_state.rojo.club, "Dojang");
  EXPECT_EQ(engine.live_state.azul.country, "KR");
}

TEST_F(EngineFixture, BootstrapReadsRulesFromTheRecordNotTheConfig) {
  // The 90 stands beside activeMatch and not inside it, so the round keeps the default 120
  // seconds.
  const json config = {{"tiempoRound", 90}, {"activeMatch", {{"nombreRojo", "A"}, {"nombreAzul", "B"}}}};
  ASSERT_TRUE(bootstrap_match(engine, config).ok());
  EXPECT_EQ(engine.live_state.rules.roundDurationMs, 120000u);
  EXPECT_EQ(engine.live_state.sourceContext, config["activeMatch"]);
}

TEST_F(EngineFixture, NewMatchThenBootstrapStartsYetAnotherMatch) {
  start_new_match(engine, free_fight());
  // Makes the identity keys match. The match is replaced even so, which shows that a matching
  // record is not enough to keep a match whose sequence is still 0.
  engine.live_state.sourceContext = free_fight();
  const Uuid id = engine.live_state.matchId;
  ASSERT_EQ(engine.live_state.sequence, 0u);
  ASSERT_TRUE(bootstrap_match(engine, free_fight()).ok());
  EXPECT_NE(engine.live_state.matchId, id);
  EXPECT_EQ(engine.live_state.sequence, 1u);
}

TEST_F(EngineFixture, ConfigureCompetitorsSetsRoundStartValues) {
  engine.live_state.rojo.score = 3;
  engine.live_state.azul.gamjeoms = 2;
  engine.live_state.azul.breakdown.peto = 1;
  // Trimming covers the ideographic space U+3000 as well as the tab, and upper-casing reaches
  // beyond ASCII: éire becomes ÉIRE.
  ASSERT_TRUE(configure_competitors(engine, "\u3000Ana\t", "Bo", " c ", "", " ar ", "éire").ok());
  const MatchState& s = engine.live_state;
  EXPECT_EQ(s.rojo.name, "Ana");
  EXPECT_EQ(s.rojo.club, "c");
  EXPECT_EQ(s.rojo.country, "AR");
  EXPECT_EQ(s.azul.country, "ÉIRE");
  // The values standing at the time of the call are copied as the starting point of the round.
  EXPECT_EQ(s.roundStartScoreRojo, 3);
  EXPECT_EQ(s.roundStartGamjeomsAzul, 2u);
  EXPECT_EQ(s.roundStartBreakdownAzul.peto, 1u);
  EXPECT_EQ(s.phase, MatchPhase::Ready);

  const MatchState before = engine.live_state;
  Status st = configure_competitors(engine, "Ana", " ", "", "", "", "");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Hong y Chong deben tener nombre.");
  // The whole state is compared because a refusal must come before any write; unlike bootstrap,
  // this call leaves no step half done.
  EXPECT_EQ(engine.live_state, before);
}

TEST_F(EngineFixture, JudgeTopologyCounts) {
  // 0 and 1 give one judge and anything higher in the table gives two, up to the largest 8-bit
  // value. The rows share one engine, so each starts from the result of the row before.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {255, 2}};
  for (const auto& [requested, c] : cases) {
    // Asking for the count already in force still succeeds; it just records no event.
    ASSERT_TRUE(set_judge_topology(engine, static_cast<std::uint8_t>(requested)).ok());
    EXPECT_EQ(engine.live_state.rules.coincidencesRequired, c) << requested;
  }
  // 2 -> 1 -> 1 -> 2 -> 2 -> 2 : changes at 0 and 2 only.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"judge_topology_changed", "judge_topology_changed"}));
  EXPECT_EQ(engine.audit_events[1].detail, "Configuración de jueces: 2");
}

}  // namespace
}  // namespace kavel::match_engine
