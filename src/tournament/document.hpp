#pragma once
// The tournament document row: the database copy of the pages' tournament data.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::tournament {

// Trims id and name (Unicode white space) and upserts the payload as compact JSON.
// A payload whose text the strict reader could not read back is refused.
Status save_tournament_document(persistence::Database& db, std::string_view tournament_id, std::string_view name,
                                const nlohmann::json& payload);

// The stored payload parsed, or null when the trimmed id has no row.
Result<nlohmann::json> load_tournament_document(persistence::Database& db, std::string_view tournament_id);

}  // namespace kavel::tournament
