#pragma once
// The audit hash chain. Each event's hash covers
//   eventId|matchId|sequence|round|kind|detail|actor|rulePackId|previousHash|utc
// (UTF-8, no escaping), SHA-256 as 64 lower-case hex digits.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/match_engine/engine.hpp"
#include "core/match_engine/records.hpp"

namespace kavel::match_engine {

inline constexpr std::size_t kAuditLogMax = 5000;   // a log this long is trimmed on append
inline constexpr std::size_t kAuditLogKeep = 4000;  // to the newest this many

// "judge" for kinds beginning "judge_"; "operator" for kinds containing
// "score", "gamjeom", "time_adjusted" or "round_reopened"; else "system".
std::string audit_actor(std::string_view kind);

// The joined text the hash covers (its utc field stands for the tenth value).
std::string audit_hash_input(const MatchEventRecord& event);

// SHA-256 of the text as 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// Raises sequence, refreshes updatedUtc, chains one event to the log and trims
// it; never fails.
void append_audit_event(MatchEngine& engine, std::string_view kind, std::string_view detail);

// eventHash of the last event, or "" for an empty log.
std::string audit_head(const std::vector<MatchEventRecord>& events);

// Index of the first event whose hash or link does not match, or none when the
// whole log verifies. The first event's previousHash is not checked (a trimmed
// or restored log may begin anywhere in its chain).
std::optional<std::size_t> first_broken_link(const std::vector<MatchEventRecord>& events);

}  // namespace kavel::match_engine
