/*
 * Builds the engine record, returns it to a fresh match and stamps its times. Resetting replaces
 * the match data and time bases but keeps the injected clock and identifier source, so one engine
 * serves many matches.
 */
#include "core/match_engine/engine.hpp"

#include <limits>

#include "core/json/rfc3339.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/rules.hpp"

namespace kavel::match_engine {

MatchEngine make_match_engine(std::shared_ptr<EngineClock> clock, std::shared_ptr<UuidSource> uuids) {
  MatchEngine engine;
  engine.clock = std::move(clock);
  engine.uuids = std::move(uuids);
  // The clock and identifier source must already be in place, since building the state reads both.
  MatchState state = reset_match_state(default_match_rules(), *engine.clock, *engine.uuids);
  reset_match_engine(engine, std::move(state));
  return engine;
}

void reset_match_engine(MatchEngine& engine, MatchState state) {
  engine.live_state = std::move(state);
  engine.pending_resolution.reset();
  engine.audit_events.clear();
  engine.pending_votes.clear();
  // Moves the zero point of vote and event times, which is why the old votes and events are
  // dropped with it.
  engine.started_at = engine.clock->now_monotonic();
  engine.clock_started_at.reset();
  engine.clock_base_ms = engine.live_state.remainingMs;
}

u128 engine_elapsed_ns(MatchEngine& engine) {
  const auto now = engine.clock->now_monotonic();
  if (now <= engine.started_at) return 0;
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - engine.started_at);
  return static_cast<u128>(d.count());
}

std::string engine_now_utc_text(MatchEngine& engine) {
  return json::format_rfc3339_utc(engine.clock->now_utc());
}

void touch_match_state(MatchEngine& engine, bool raise_sequence) {
  MatchState& s = engine.live_state;
  // Stays at the maximum instead of wrapping to 0, which bootstrap_match would take for an unused
  // match.
  if (raise_sequence && s.sequence != std::numeric_limits<std::uint64_t>::max()) ++s.sequence;
  s.updatedUtc = engine_now_utc_text(engine);
}

}  // namespace kavel::match_engine
