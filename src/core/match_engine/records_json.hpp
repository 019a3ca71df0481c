#pragma once
// The two written forms of the match records and their readers.
//
// Text form: compact JSON text, keys in declaration order; an empty
// resolutionSnapshot is left out, every other empty optional is null;
// sourceContext written as the value it holds (keys sorted). Used for the
// active-match row and the kavel:match-state payload.
//
// Value form: the same content as a JSON value tree (nlohmann::json, keys
// sorted). Used for command results, the archive payload and backups.
// A 128-bit count above 2^64 - 1 cannot live in a value tree and is written
// there as 18446744073709551615 (584 years after the engine's start).
//
// Readers accept any key order, skip unknown keys, refuse fractions (even
// 2.0), negative or too wide integers, missing required keys, and (text
// reader) a repeated key, nesting past 128 levels and text after the record.
// Neither reader normalises the rules nor checks relations between fields.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/match_engine/records.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

// Sides and phases: the exact lower-case texts.
const char* side_text(Side side);             // "rojo" / "azul"
const char* side_label(Side side);            // "Rojo" / "Azul"
Result<Side> side_variant(std::string_view text);
const char* phase_text(MatchPhase phase);     // "configuring" ... "finished"
Result<MatchPhase> phase_variant(std::string_view text);

// MatchState
std::string write_match_state_json(const MatchState& state);
nlohmann::json match_state_to_value(const MatchState& state);
Result<MatchState> match_state_from_json(std::string_view text);
Result<MatchState> match_state_from_value(const nlohmann::json& value);

// MatchEventRecord and the log
std::string write_match_event_json(const MatchEventRecord& event);
nlohmann::json match_event_to_value(const MatchEventRecord& event);
Result<MatchEventRecord> match_event_from_json(std::string_view text);
Result<MatchEventRecord> match_event_from_value(const nlohmann::json& value);
// The log as a JSON array value (oldest first).
nlohmann::json match_events_to_value(const std::vector<MatchEventRecord>& events);

// MatchRules on their own (the same form as inside a state).
std::string write_match_rules_json(const MatchRules& rules);
nlohmann::json match_rules_to_value(const MatchRules& rules);
Result<MatchRules> match_rules_from_value(const nlohmann::json& value);

// JudgeVote: {judge, side, points, action, timestampNs}
void write_judge_vote(json::Writer& w, const JudgeVote& vote);
std::string write_judge_vote_json(const JudgeVote& vote);
nlohmann::json judge_vote_to_value(const JudgeVote& vote);

// Readers over an already parsed document (for callers that read a record
// nested in a file of their own). Errors carry the document's positions.
Result<MatchState> match_state_from_document(const json::Value& doc);
Result<MatchEventRecord> match_event_from_document(const json::Value& doc);

}  // namespace kavel::match_engine
