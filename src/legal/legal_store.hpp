#pragma once
// The consent record in the database's metadata rows.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "legal/legal.hpp"
#include "persistence/database.hpp"

namespace kavel::legal {

// The stored record; none when missing or not a complete record; the database's text when
// the row cannot be read (a read that failed is not a consent missing).
Result<std::optional<LegalAcceptanceRecord>> read_legal_acceptance(persistence::Database& db);
// The `LegalStatus` as stored, or the database's text.
Result<nlohmann::json> stored_legal_status(persistence::Database& db);
// Records consent to the current versions now; answers the new status or the database's text.
Result<nlohmann::json> accept_legal(persistence::Database& db, const std::string& app_version);

}  // namespace kavel::legal
