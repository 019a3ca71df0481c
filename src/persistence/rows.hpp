#pragma once
// Small stored records: named metadata values, the judges' input
// configuration (slot 1) and tournament documents. Each write is one upsert
// stamped with the time of writing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::persistence {

// Key of the legal consent record in app_metadata.
inline constexpr const char* kLegalAcceptanceKey = "legal_acceptance_v1";

// Key of what the start had to tell the operator and the operator has not confirmed yet.
inline constexpr const char* kPendingNoticesKey = "pending_startup_notices";

// Adds this start's notices (a text already kept is not added twice) to the ones kept
// until the operator confirms them; answers them all, oldest first.
Result<std::vector<std::string>> remember_startup_notices(Database& db, const std::vector<std::string>& fresh);
// The operator has read them.
Status forget_startup_notices(Database& db);

Status put_app_metadata(Database& db, std::string_view key, std::string_view value);
// The stored value, or none when the key has no row.
Result<std::optional<std::string>> read_app_metadata(Database& db, std::string_view key);

// `payload` is the configuration already written as compact JSON.
Status save_input_config(Database& db, std::string_view payload);
Result<std::optional<std::string>> read_input_config(Database& db);

Status upsert_tournament_document(Database& db, std::string_view tournament_id, std::string_view name,
                                  std::string_view payload);
Result<std::optional<std::string>> read_tournament_document(Database& db, std::string_view tournament_id);

}  // namespace kavel::persistence
