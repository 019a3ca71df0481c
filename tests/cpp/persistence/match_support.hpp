#pragma once
// Matches and audit logs built by the real engine, with a fake clock and
// counted identifiers, so a test can build the same match twice.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/engine.hpp"
#include "core/match_engine/engine_clock.hpp"
#include "core/match_engine/records.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/uuid.hpp"

namespace kavel::match_engine {
// Readable failure output: the records as their JSON text.
inline void PrintTo(const MatchEventRecord& e, std::ostream* os) { *os << write_match_event_json(e); }
inline void PrintTo(const MatchState& s, std::ostream* os) { *os << write_match_state_json(s); }
}  // namespace kavel::match_engine

namespace kavel::persistence::testing {

using match_engine::MatchEventRecord;
using match_engine::MatchState;

struct TestMatch {
  explicit TestMatch(std::uint64_t first_id = 1)
      : clock(std::make_shared<match_engine::FakeEngineClock>()),
        uuids(std::make_shared<match_engine::SequenceUuidSource>(first_id)),
        engine(match_engine::make_match_engine(clock, uuids)) {}

  // Chains `count` score events, one millisecond apart.
  TestMatch& events(std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
      clock->advance(std::chrono::milliseconds(1));
      match_engine::append_audit_event(engine, "score_changed", "Rojo +2 (peto) | juez " + std::to_string(engine.live_state.sequence % 2));
    }
    return *this;
  }

  const MatchState& state() const { return engine.live_state; }
  const std::vector<MatchEventRecord>& log() const { return engine.audit_events; }

  std::shared_ptr<match_engine::FakeEngineClock> clock;
  std::shared_ptr<match_engine::SequenceUuidSource> uuids;
  match_engine::MatchEngine engine;
};

// A bare state: identity, sequence and time, everything else default.
inline MatchState bare_state(std::uint64_t id, std::uint64_t sequence, std::string updated_utc) {
  MatchState s;
  s.matchId = match_engine::SequenceUuidSource::make(id);
  s.sequence = sequence;
  s.updatedUtc = std::move(updated_utc);
  return s;
}

}  // namespace kavel::persistence::testing
