#pragma once
// Rules of a match: defaults, the configuration object the pages send
// (durations in seconds, Spanish and English key names), profile detection
// with what the official WT 2026 profiles force, and normalisation.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"

namespace kavel::match_engine {

inline constexpr std::string_view kProfileBestOfThree = "WT_2026_BEST_OF_THREE";
inline constexpr std::string_view kProfileTraditional = "WT_2026_TRADITIONAL";
inline constexpr std::string_view kProfileWt2026Prefix = "WT_2026_";
inline constexpr std::string_view kProfileCustom = "CUSTOM";

MatchRules default_match_rules();

// Builds normalised rules from a configuration object; never fails (a key
// that is missing or unusable leaves the value as it was).
MatchRules rules_from_config(const nlohmann::json& config);

// Holds every value inside its range; idempotent.
MatchRules normalize_match_rules(MatchRules rules);

// Lookups over a configuration object: the first key (in list order) with a
// usable value; none when no key gives one or config is not an object.
// Text: a JSON string, unchanged.
std::optional<std::string> lookup_config_text(const nlohmann::json& config,
                                              std::initializer_list<std::string_view> keys);
// Number: a JSON number, or a string that reads entirely as a decimal number
// (optional sign, fraction, exponent; no spaces, no "inf"/"nan").
std::optional<double> lookup_config_number(const nlohmann::json& config,
                                           std::initializer_list<std::string_view> keys);
// Bool: JSON true/false or exactly the string "true"/"false".
std::optional<bool> lookup_config_bool(const nlohmann::json& config,
                                       std::initializer_list<std::string_view> keys);

}  // namespace kavel::match_engine
