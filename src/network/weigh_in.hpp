#pragma once
// A phone weigh-in kept in the tournament inbox before the phone is told it was received.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::network {

// A record's text beyond this is refused (a real record is well under 2 KiB).
inline constexpr std::size_t kWeighInBytes = 16 * 1024;

// Keeps a PESAJE_MOBILE record under its requestId (text or number); refused without one.
Status keep_weigh_in(persistence::Database& db, const nlohmann::json& record);

// PESAJE_RECHAZADO for the phone that sent a record not kept: its requestId and why
// (the inbox is full, or the record could not be kept).
std::string weigh_in_refusal(const nlohmann::json& request_id, const Status& why, std::int64_t unix_ms);

}  // namespace kavel::network
