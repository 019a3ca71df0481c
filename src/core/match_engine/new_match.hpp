#pragma once
// New match, bootstrap from the fight hand-off record, the same-match check,
// competitors and number of judges.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/match_engine/engine.hpp"
#include "core/match_engine/records.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

// A fresh state from the rules (normalised here): new matchId, updatedUtc now,
// phase "configuring", round 1, remainingMs = roundDurationMs, everything else empty.
MatchState reset_match_state(const MatchRules& rules, EngineClock& clock, UuidSource& uuids);

// New match operation, engine part: rules from the configuration, a new
// state and an engine reset. No audit event (sequence 0). The caller clears
// the judge degradation and the operator fallback before taking the engine
// lock, and runs the publication tail after releasing it.
void start_new_match(MatchEngine& engine, const nlohmann::json& config);

// Bootstrap operation, engine part (steps between lock and unlock): keeps the
// live match when it is the same unfinished fight (sequence > 0, no winner,
// is_same_active_match), else resets with the record's rules; replaces
// sourceContext with the record; sets the competitors when the live names
// are not both set; follows the record's number of judges. The record is
// config["activeMatch"] when present, else config. Ticks the clock before the
// decision and again before the competitors. A refusal leaves the steps
// already done in place.
Status bootstrap_match(MatchEngine& engine, const nlohmann::json& config);

// The identity keys of the same-match check, in comparison order: 21 of the
// fight and its competitors, then 11 of its rules.
extern const std::array<std::string_view, 32> kSameMatchKeys;

// True when the state's sourceContext and the record are both objects and
// agree on every key of kSameMatchKeys.
//
// The rule, shared with the combat page's check (which must follow it word
// for word): for each key, absent from both is equal, present in one only
// differs; present in both, the two JSON values must be equal: the same JSON
// kind; strings byte for byte; numbers of the same kind (non-negative integer,
// negative integer, or number written with a fraction or exponent) and the
// same value, so 120 and 120.0 differ; booleans and null by value; arrays
// element by element; objects member by member, whatever their key order.
// Page scripts that read the state with JSON.parse lose the difference
// between 120 and 120.0; their check must keep the number kinds of the text
// it was given, or the two sides disagree on such a record.
bool is_same_active_match(const MatchState& state, const nlohmann::json& record);

// The strict equality of JSON values used above.
bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b);

// Names, clubs and countries for both corners; chains "competitors_configured".
Status configure_competitors(MatchEngine& engine, std::string_view red_name,
                             std::string_view blue_name, std::string_view red_club,
                             std::string_view blue_club, std::string_view red_country,
                             std::string_view blue_country);

// Number of judges that must agree (0 counted as 1, above 2 as 2); refused
// while the clock runs; chains "judge_topology_changed" when it changes.
Status set_judge_topology(MatchEngine& engine, std::uint8_t requested);

}  // namespace kavel::match_engine
