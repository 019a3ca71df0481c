#pragma once
// Period end, rounds won, rest, next round, golden round, superiority and the
// match result, with the resolution snapshot that lets the operator reopen the
// last round. Every function expects the engine mutex held.
#include <string_view>

#include "core/match_engine/engine.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

// Round-start values = the current scores, gam-jeoms and breakdowns.
void mark_round_start(MatchState& state);

// Keeps a copy of the state before the first resolution of a period.
void capture_resolution_snapshot(MatchEngine& engine);

// Ends the match for `side` (never refused; may be called again).
void finish_match(MatchEngine& engine, Side side, std::string_view reason);

// Gives the current round to `side`; nothing at all once decided or in rest.
void award_round(MatchEngine& engine, Side side, std::string_view reason);

// Rest between rounds, its clock started at once.
void start_rest(MatchEngine& engine);

// Prepares the next round, or the golden round after round 3 of "tradicional".
Status begin_next_round(MatchEngine& engine);

// Decides the ended fight period: by score, by the superiority criteria, or
// asks the officials. A decided match answers ok and changes nothing.
Status resolve_period_end(MatchEngine& engine);

// Restores the state of the last resolution for a referee's correction.
Status reopen_last_round(MatchEngine& engine);

// Each operation above ticks first, once, and then works on the state as the
// tick left it. These steps are for a caller that has just ticked under the
// lock it holds (a scoring rule, the rest running out inside the tick): they
// never tick again.
namespace ticked {
void finish_match(MatchEngine& engine, Side side, std::string_view reason);
void award_round(MatchEngine& engine, Side side, std::string_view reason);
void start_rest(MatchEngine& engine);
Status begin_next_round(MatchEngine& engine);
}  // namespace ticked

}  // namespace kavel::match_engine
