/*
 * Tests the hash chain of the match audit log. Appending an event raises the match sequence,
 * stamps the time and stores the hash of the event before it; the verifier returns the index of
 * the first event that does not fit. The fixture shares its fake clock and id source with the
 * engine, so tests control time and ids and the hashes can be repeated.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/engine.hpp"
#include "core/match_engine/records_json.hpp"

namespace kavel::match_engine {
namespace {

using namespace std::chrono_literals;

// The engine is built from the clock and the ids, so both must be declared before it.
struct AuditFixture : ::testing::Test {
  std::shared_ptr<FakeEngineClock> clock = std::make_shared<FakeEngineClock>();
  std::shared_ptr<SequenceUuidSource> ids = std::make_shared<SequenceUuidSource>(100);
  MatchEngine engine = make_match_engine(clock, ids);
};

// The chain's known answer: the joined text
// 00000000-0000-4000-8000-000000000001|00000000-0000-4000-8000-000000000002|5|2|
// timer_started|Cronómetro iniciado|system|WT-KYORUGI-2026-06-01||2026-06-01T10:00:00.123+00:00
TEST_F(AuditFixture, KnownAnswerThroughAppend) {
  engine.live_state.matchId = SequenceUuidSource::make(2);
  engine.live_state.sequence = 4;
  engine.live_state.currentRound = 2;
  // The engine holds its own pointer, so the new source must also be assigned to it; replacing ids
  // alone would leave the old one in use. This one gives the event id 1.
  ids = std::make_shared<SequenceUuidSource>(1);
  engine.uuids = ids;
  clock->advance(123ms);

  append_audit_event(engine, "timer_started", "Cronómetro iniciado");

  ASSERT_EQ(engine.audit_events.size(), 1u);
  const MatchEventRecord& e = engine.audit_events.back();
  EXPECT_EQ(e.eventId, "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(e.matchId, "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(e.sequence, 5u);
  EXPECT_EQ(e.actor, "system");
  EXPECT_EQ(e.previousHash, "");
  EXPECT_EQ(e.utc, "2026-06-01T10:00:00.123+00:00");
  // A different field order, separator or time format would change this digest.
  EXPECT_EQ(e.eventHash, "25285fab5f2160194edb8866b7eced174a1f32e010bb7ddcde40fecf09e2f5df");
  EXPECT_EQ(engine.live_state.updatedUtc, e.utc);
  EXPECT_EQ(engine.live_state.sequence, 5u);
}

TEST_F(AuditFixture, ChainLinksEachEventToThePreviousOne) {
  ASSERT_EQ(engine.live_state.sequence, 0u);
  const char* kinds[] = {"competitors_configured", "timer_started", "score_changed", "judge_vote", "timer_paused"};
  for (const char* kind : kinds) {
    clock->advance(1500ms);
    // The detail contains the bar that separates the hashed fields; the chain must hold with it.
    append_audit_event(engine, kind, "d|con barra");
  }
  const auto& log = engine.audit_events;
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].previousHash, "");
  EXPECT_EQ(log[0].sequence, 1u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    // The first event has no predecessor, and its empty link is checked above.
    if (i > 0) {
      EXPECT_EQ(log[i].previousHash, log[i - 1].eventHash) << i;
      EXPECT_EQ(log[i].sequence, log[i - 1].sequence + 1) << i;
      EXPECT_GT(log[i].monotonicNs, log[i - 1].monotonicNs) << i;
    }
    EXPECT_EQ(log[i].eventHash, sha256_hex(audit_hash_input(log[i])));
    EXPECT_EQ(log[i].matchId, uuid_to_string(engine.live_state.matchId));
    EXPECT_EQ(log[i].rulePackId, "WT-KYORUGI-2026-06-01");
  }
  // One advance of 1500 ms is 1500000000 ns, counted from the fake clock's zero.
  EXPECT_EQ(log[0].monotonicNs, static_cast<u128>(1500000000));
  EXPECT_EQ(engine.live_state.sequence, 5u);
  EXPECT_EQ(engine.live_state.updatedUtc, log.back().utc);
  // Five advances of 1.5 s make 7.5 s.
  EXPECT_EQ(log.back().utc, "2026-06-01T10:00:07.500+00:00");
  EXPECT_EQ(audit_head(log), log.back().eventHash);
  EXPECT_EQ(audit_head({}), "");
  EXPECT_FALSE(first_broken_link(log).has_value());
}

TEST_F(AuditFixture, VerificationFindsAnEditedOrRemovedEvent) {
  for (int i = 0; i < 4; ++i) append_audit_event(engine, "score_changed", "Rojo +1");
  auto edited = engine.audit_events;
  edited[2].detail = "Rojo +3";
  // The links between events are still intact here; only hashing event 2 again shows the edit.
  EXPECT_EQ(first_broken_link(edited), std::optional<std::size_t>(2));
  auto removed = engine.audit_events;
  removed.erase(removed.begin() + 1);
  // The event after the removed one moves to index 1, and its previousHash names a hash no longer
  // before it.
  EXPECT_EQ(first_broken_link(removed), std::optional<std::size_t>(1));
}

// The last two rows show that judge must stand at the start of the kind, and that case matters.
TEST(AuditActor, ByKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"judge_topology_changed", "judge"},
      {"judge_vote", "judge"},
      {"score_changed", "operator"},
      {"gamjeom_changed", "operator"},
      {"time_adjusted", "operator"},
      {"round_reopened_for_correction", "operator"},
      {"pss_impact", "system"},
      {"timer_started", "system"},
      {"superiority_required", "system"},
      {"competitors_configured", "system"},
      {"xjudge_score", "operator"},
      {"Judge_vote", "system"},
  };
  for (const auto& [kind, actor] : cases) EXPECT_EQ(audit_actor(kind), actor) << kind;
}

// The log may hold 5000 events; the next append cuts it to 4000. Of 5001 events the oldest 1001
// go, so the first one kept has sequence 1002.
TEST_F(AuditFixture, LogOf5000IsTrimmedToTheNewest4000) {
  for (int i = 0; i < 5000; ++i) append_audit_event(engine, "pss_impact", "x");
  ASSERT_EQ(engine.audit_events.size(), 5000u);
  // Copied before the next append, because the trim drops this event. It has sequence 1001, so the
  // first event kept must link to it.
  const std::string hash_of_1000 = engine.audit_events[1000].eventHash;
  append_audit_event(engine, "pss_impact", "x");
  ASSERT_EQ(engine.audit_events.size(), 4000u);
  EXPECT_EQ(engine.audit_events.front().sequence, 1002u);
  EXPECT_EQ(engine.audit_events.front().previousHash, hash_of_1000);
  EXPECT_EQ(engine.audit_events.back().sequence, 5001u);
  // A trimmed log still verifies, although its first event links to one that is gone.
  EXPECT_FALSE(first_broken_link(engine.audit_events).has_value());
}

TEST_F(AuditFixture, SequenceSaturatesAtTheTop) {
  engine.live_state.sequence = std::numeric_limits<std::uint64_t>::max();
  append_audit_event(engine, "pss_impact", "x");
  // Adding one more would wrap to 0 and make the sequence go backwards.
  EXPECT_EQ(engine.live_state.sequence, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(AuditFixture, TouchWithoutRaiseMovesOnlyTheTime) {
  clock->advance(250us);
  // With false the sequence stays put. The 250 microseconds appear as six digits, .000250.
  touch_match_state(engine, false);
  EXPECT_EQ(engine.live_state.sequence, 0u);
  EXPECT_EQ(engine.live_state.updatedUtc, "2026-06-01T10:00:00.000250+00:00");
}

}  // namespace
}  // namespace kavel::match_engine
