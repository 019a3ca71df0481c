#pragma once
// First round of a single-elimination bracket: a fixed order of the competitors
// (seed, lower-cased name, id), a power-of-two number of positions, the standard
// seed placement and byes facing the first-ordered. A pure function of its request.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace kavel::tournament {

struct TournamentCompetitor {
  std::string id;
  std::string name;
  std::string club;
  std::string country;
  std::optional<std::uint32_t> seed;
};

struct BracketRequest {
  std::vector<TournamentCompetitor> competitors;
  std::optional<std::uint64_t> requested_slots;
};

struct BracketSlot {
  std::optional<std::string> competitor_id;
  std::string name;
  std::optional<std::uint32_t> seed;
  bool bye = false;
};

struct BracketBout {
  std::string bout_id;
  std::uint32_t round = 1;
  std::uint32_t position = 0;
  BracketSlot hong;
  BracketSlot chong;
};

struct BracketResult {
  std::uint32_t slots = 0;
  std::uint64_t competitor_count = 0;
  std::uint32_t rounds = 0;
  std::vector<BracketBout> first_round;
  std::vector<std::string> warnings;
};

inline constexpr std::uint32_t kMaxBracketSlots = 256;

// Reads the request strictly (fixed-width unsigned integers, required keys).
Result<BracketRequest> read_bracket_request(const json::Value& v);

Result<BracketResult> generate_bracket(const BracketRequest& request);

// The seed order of a bracket of `slots` positions (1, 4, 2, 3 for four).
std::vector<std::uint32_t> seed_order(std::uint32_t slots);

// Command result form (keys sorted, as every command result).
nlohmann::json bracket_result_to_value(const BracketResult& r);

}  // namespace kavel::tournament
