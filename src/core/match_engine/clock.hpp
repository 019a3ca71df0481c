#pragma once
// The match clock: recomputed from the monotonic base at every touch, its
// start and pause, time corrections, medical time (Kye-Shi) and the safety
// pause. Functions taking a MatchEngine& expect the engine mutex held (the
// runtime's engine_steps take it around them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/match_engine/engine.hpp"
#include "core/match_engine/engine_env.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

// Whole milliseconds since the clock was last started (0 while stopped).
std::uint64_t clock_elapsed_ms(MatchEngine& engine);

// Advances the clock; notices expiry and chains its events. Never fails and
// never raises `sequence` by itself.
void tick_match_clock(MatchEngine& engine);

// Stops the clock at the current remainingMs (no event, no tick).
void stop_match_clock(MatchEngine& engine);
// Starts the clock from remainingMs now (no event, no tick).
void start_match_clock(MatchEngine& engine);

// Every operation below ticks first, once, and only then reads the phase or
// the time.

// Starts or pauses the clock.
Status toggle_match_clock(MatchEngine& engine);

// Stops the clock and records the reason (never refuses). A decided match (a winner or
// phase "finished") is left as it was decided: no pause, no event.
void start_safety_pause(MatchEngine& engine, std::string_view reason);
// Removes the safety-pause reason and chains "safety_cleared" (never refuses); false, and
// nothing done, for a decided match.
bool clear_safety_pause(MatchEngine& engine);
// A winner is set or the phase is "finished".
bool match_decided(const MatchState& s);

// Corrects the stopped clock by delta_ms, clamped to the phase's bound.
Status adjust_time(MatchEngine& engine, std::int64_t delta_ms);
Status begin_medical(MatchEngine& engine);
Status end_medical(MatchEngine& engine);

// The same steps for a caller that has just brought the clock up to date under
// the lock it holds: they read the phase and the time as they stand and never
// tick again, so a period cannot run out halfway through an operation.
namespace ticked {
Status toggle_match_clock(MatchEngine& engine);
void start_safety_pause(MatchEngine& engine, std::string_view reason);
}  // namespace ticked

}  // namespace kavel::match_engine
