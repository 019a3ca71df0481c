#pragma once
// The consent record in the database's metadata rows.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "legal/legal.hpp"
#include "persistence/database.hpp"

namespace kavel::legal {

// The stored record; none when missing, unreadable or the database cannot be read.
std::optional<LegalAcceptanceRecord> read_legal_acceptance(persistence::Database& db);
// Records consent to the current versions now; answers the new status or the database's text.
Result<nlohmann::json> accept_legal(persistence::Database& db, const std::string& app_version);

}  // namespace kavel::legal
