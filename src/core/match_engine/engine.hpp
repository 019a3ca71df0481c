#pragma once
// The engine record: the live match, its audit log and open votes, and the
// clock bases. Guarded by the runtime's engine mutex; every function taking a
// MatchEngine& expects the caller to hold it.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/match_engine/engine_clock.hpp"
#include "core/match_engine/records.hpp"
#include "core/match_engine/uuid.hpp"

namespace kavel::match_engine {

struct MatchEngine {
  MatchState live_state;
  std::optional<MatchState> pending_resolution;
  std::vector<MatchEventRecord> audit_events;
  std::vector<JudgeVote> pending_votes;
  // Vote timestampNs and event monotonicNs count nanoseconds from here.
  std::chrono::steady_clock::time_point started_at{};
  // Present exactly while the clock runs.
  std::optional<std::chrono::steady_clock::time_point> clock_started_at;
  std::uint64_t clock_base_ms = 0;

  // Injected time and identifiers (never null in an engine built here).
  std::shared_ptr<EngineClock> clock;
  std::shared_ptr<UuidSource> uuids;
};

// An engine holding a new match with the default rules, started now.
MatchEngine make_match_engine(std::shared_ptr<EngineClock> clock, std::shared_ptr<UuidSource> uuids);

// Engine reset with a new state: live_state = state, no resolution copy, empty
// log and votes, started_at = now, clock stopped, clock_base_ms = remainingMs.
void reset_match_engine(MatchEngine& engine, MatchState state);

// Nanoseconds since started_at (0 if the clock reads earlier).
u128 engine_elapsed_ns(MatchEngine& engine);

// Current UTC time as RFC 3339 text from the engine's clock.
std::string engine_now_utc_text(MatchEngine& engine);

// sequence + 1 (saturating) when raise_sequence; always updatedUtc = now.
void touch_match_state(MatchEngine& engine, bool raise_sequence);

}  // namespace kavel::match_engine
