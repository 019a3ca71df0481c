#pragma once
// The tournament inbox as the pages use it: bracket results the combat page could not store
// itself, and the listing and taking of every kind (phone weigh-ins are kept by the LAN side,
// network/weigh_in.hpp).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::tournament {

bool is_inbox_kind(std::string_view kind);

struct KeptBracketResult {
  std::string tournament_id;  // empty: the active tournament
  std::string key;            // keyLlave
  std::string match_id;
  std::optional<std::string> winner_id;
};
// Kept under the tournament, bracket and fight: a later result of the same fight replaces it.
Status keep_bracket_result(persistence::Database& db, const KeptBracketResult& result);

// The kind's items, oldest first, as [{"id", "payload"}]; a payload that does not read as
// JSON is left out.
Result<nlohmann::json> inbox_list(persistence::Database& db, std::string_view kind);
Status inbox_take(persistence::Database& db, std::string_view kind, const std::vector<std::string>& ids);

}  // namespace kavel::tournament
