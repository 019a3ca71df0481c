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
// The same on a connection of its own (a file being made), stamped `now_utc`.
Result<std::vector<std::string>> remember_startup_notices(sqlite::Connection& conn, const std::vector<std::string>& fresh,
                                                          const std::string& now_utc);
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

// The tournament inbox: items of one kind kept until a page has stored them (app_metadata
// rows, oldest first by the order they were first kept).
inline constexpr std::string_view kInboxWeighIn = "weigh_in";
inline constexpr std::string_view kInboxBracketResult = "bracket_result";
// At most this many of each kind wait; the pages' weigh-in queue holds as many.
inline constexpr std::size_t kInboxCap = 500;
struct InboxItem {
  std::string id;
  std::string payload;
};
// Keeps the item (a kept id gets the new payload). A new id is refused with
// texts::kInboxFull once the kind holds `cap` items.
Status keep_inbox_item(Database& db, std::string_view kind, std::string_view id, std::string_view payload,
                       std::size_t cap);
// The kind's items, oldest first.
Result<std::vector<InboxItem>> inbox_items(Database& db, std::string_view kind);
// Forgets the kind's items of these ids (unknown ids are no error).
Status drop_inbox_items(Database& db, std::string_view kind, const std::vector<std::string>& ids);

}  // namespace kavel::persistence
