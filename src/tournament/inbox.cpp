/*
 * Keeps tournament items in the database until a page has dealt with them. Listing a kind removes
 * nothing; the page passes the ids it has handled to inbox_take, which drops them.
 */
#include "tournament/inbox.hpp"

#include "core/json/value.hpp"

#include "persistence/rows.hpp"

namespace kavel::tournament {

bool is_inbox_kind(std::string_view kind) {
  return kind == persistence::kInboxWeighIn || kind == persistence::kInboxBracketResult;
}

Status keep_bracket_result(persistence::Database& db, const KeptBracketResult& r) {
  // The ordered type writes the keys in the order they are set here.
  nlohmann::ordered_json payload;
  payload["tournamentId"] = r.tournament_id;
  payload["keyLlave"] = r.key;
  payload["matchId"] = r.match_id;
  payload["winnerId"] = r.winner_id ? nlohmann::ordered_json(*r.winner_id) : nlohmann::ordered_json(nullptr);
  // The parts joined by a character no id or key carries.
  const std::string id = r.tournament_id + '\n' + r.key + '\n' + r.match_id;
  // The replace handler turns invalid UTF-8 into the replacement character, where the default one
  // would throw.
  return persistence::keep_inbox_item(db, persistence::kInboxBracketResult, id,
                                      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                      persistence::kInboxCap);
}

Result<nlohmann::json> inbox_list(persistence::Database& db, std::string_view kind) {
  auto items = persistence::inbox_items(db, kind);
  if (!items) return Result<nlohmann::json>::failure(items.error());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : *items) {
    auto payload = json::read_tree(item.payload).value;
    // The row itself stays in the database, and its id is not reported to the page.
    if (payload.is_discarded()) continue;
    out.push_back({{"id", item.id}, {"payload", std::move(payload)}});
  }
  return out;
}

// Takes ids as inbox_list returned them, together with the same kind.
Status inbox_take(persistence::Database& db, std::string_view kind, const std::vector<std::string>& ids) {
  return persistence::drop_inbox_items(db, kind, ids);
}

}  // namespace kavel::tournament
