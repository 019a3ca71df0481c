#include <gtest/gtest.h>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/engine.hpp"
#include "core/match_engine/records_json.hpp"

namespace kavel::match_engine {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_EQ(e.eventHash, "25285fab5f2160194edb8866b7eced174a1f32e010bb7ddcde40fecf09e2f5df");
  EXPECT_EQ(engine.live_state.updatedUtc, e.utc);
  EXPECT_EQ(engine.live_state.sequence, 5u);
}

}  // namespace
}  // namespace kavel::match_engine
