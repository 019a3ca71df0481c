#pragma once
// The judge-vote coincidence window: a point counts when the required judges
// press the same technique, points and side within voteWindowMs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/engine.hpp"
#include "core/match_engine/engine_env.hpp"
#include "core/result.hpp"

namespace kavel::match_engine {

inline constexpr const char* kVoteStatusPending = "pending";
inline constexpr const char* kVoteStatusConfirmed = "confirmed";

// The window's answer to one vote.
struct VoteResolution {
  std::string status;               // "pending" or "confirmed"
  JudgeVote vote;
  std::vector<std::uint8_t> judges; // agreeing judges by vote time, or this vote's judge
  std::uint64_t expiresInMs = 0;    // voteWindowMs while pending, 0 when confirmed
  friend bool operator==(const VoteResolution&, const VoteResolution&) = default;
};

// The decision under the engine mutex (held by the caller): stamping, tick,
// checks, the window, the "judge_vote" event and, when confirmed, the score.
Result<VoteResolution> decide_judge_vote(MatchEngine& engine, const EngineEnvironment& env,
                                         JudgeVote vote);

// Payload of kavel:judge-vote: compact text, keys status, vote, judges, expiresInMs.
std::string write_vote_resolution_json(const VoteResolution& resolution);
// The same content as a value tree (the command's answer).
nlohmann::json vote_resolution_to_value(const VoteResolution& resolution);

// How long the displays light a vote.
std::uint64_t vote_light_ms(const VoteResolution& resolution);
// The LAN message VOTO_JUEZ_VISUAL.
nlohmann::json judge_vote_lan_message(const VoteResolution& resolution, std::string_view source);

}  // namespace kavel::match_engine
