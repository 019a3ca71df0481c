#pragma once
// Points by technique and their corrections, gam-jeom penalties with their
// limits, PSS impacts, and the golden-point and point-gap rules. Every
// function expects the engine mutex held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/match_engine/engine.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

// The breakdown counter a technique name moves, or null for any other text.
std::uint32_t* technique_counter(ScoreBreakdown& breakdown, std::string_view action);

// Whether a gam-jeom reason (trimmed and lower-cased first) is the passivity
// reason of the last 10 seconds.
bool is_passive_last_10_reason(std::string_view reason);

// Points 1..6 add, -6..-1 correct (floored at 0); anything else is refused.
Status apply_score(MatchEngine& engine, Side side, std::int32_t points, std::string_view action,
                   std::string_view source);

// A gam-jeom given (+1) to `side` or withdrawn (-1), with its limits.
Status apply_gamjeom(MatchEngine& engine, Side side, std::int32_t delta,
                     const std::optional<std::string>& reason);

// Impacts registered by the protector system.
Status record_pss_impact(MatchEngine& engine, Side side, std::uint32_t count);

// The score step for a caller that has just ticked under its lock (the vote
// window): it never ticks again.
namespace ticked {
Status apply_score(MatchEngine& engine, Side side, std::int32_t points, std::string_view action,
                   std::string_view source);
}  // namespace ticked

// Golden-point rule of the traditional golden round; true when it decided.
// Both rules run inside an operation that has ticked already.
bool check_golden_round_rule(MatchEngine& engine);
// Point-gap rule.
void check_point_gap(MatchEngine& engine);
// No point gap in the medal rounds of the senior division.
bool point_gap_exempt(const MatchRules& rules);

}  // namespace kavel::match_engine
