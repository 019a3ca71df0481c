#include "legal/legal_store.hpp"

#include "persistence/rows.hpp"

namespace kavel::legal {

std::optional<LegalAcceptanceRecord> read_legal_acceptance(persistence::Database& db) {
  auto row = persistence::read_app_metadata(db, kMetadataKey);
  if (!row.ok() || !row.value()) return std::nullopt;
  return read_record(**row);
}

Result<nlohmann::json> accept_legal(persistence::Database& db, const std::string& app_version) {
  const LegalAcceptanceRecord record = current_acceptance(db.now_utc(), app_version);
  if (auto st = persistence::put_app_metadata(db, kMetadataKey, to_json_text(record)); !st.ok())
    return Result<nlohmann::json>::failure(st.error());
  return legal_status(read_legal_acceptance(db));
}

}  // namespace kavel::legal
