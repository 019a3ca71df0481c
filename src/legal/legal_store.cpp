/*
 * Keeps the consent record as JSON text in one metadata row and answers with its status. Reads go
 * from the row through read_record to legal_status; accepting writes a new record first and then
 * takes that same read path.
 */
#include "legal/legal_store.hpp"

#include "persistence/rows.hpp"

namespace kavel::legal {

Result<std::optional<LegalAcceptanceRecord>> read_legal_acceptance(persistence::Database& db) {
  using R = Result<std::optional<LegalAcceptanceRecord>>;
  auto row = persistence::read_app_metadata(db, kMetadataKey);
  if (!row.ok()) return R::failure(row.error());
  // No row is a successful, empty result, which legal_status turns into "required".
  if (!row.value()) return std::optional<LegalAcceptanceRecord>();
  return read_record(**row);
}

Result<nlohmann::json> stored_legal_status(persistence::Database& db) {
  auto stored = read_legal_acceptance(db);
  if (!stored.ok()) return Result<nlohmann::json>::failure(stored.error());
  return legal_status(*stored);
}

Result<nlohmann::json> accept_legal(persistence::Database& db, const std::string& app_version) {
  const LegalAcceptanceRecord record = current_acceptance(db.now_utc(), app_version);
  if (auto st = persistence::put_app_metadata(db, kMetadataKey, to_json_text(record)); !st.ok())
    return Result<nlohmann::json>::failure(st.error());
  // Read back from the database, so the answer reflects what was stored, not what was meant to be.
  return stored_legal_status(db);
}

}  // namespace kavel::legal
