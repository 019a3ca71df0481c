#pragma once
// The flat scoreboard the LAN displays read: `ESTADO_COMBATE_PUBLICO` of a match state.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"

namespace kavel::network {

// The remaining time rounded up to whole seconds, "MM:SS".
std::string clock_text(std::uint64_t remaining_ms);
// The scoreboard message of a state (keys sorted).
nlohmann::json public_scoreboard_message(const match_engine::MatchState& state);

}  // namespace kavel::network
