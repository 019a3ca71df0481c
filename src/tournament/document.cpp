/*
 * Stores a tournament's payload as JSON text under its id and turns the text back into a tree on
 * loading. Both directions trim the id, so stray spaces around it lead to the same row.
 */
#include "tournament/document.hpp"

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/match_engine/unicode_text.hpp"
#include "persistence/rows.hpp"
#include "tournament/texts.hpp"

namespace kavel::tournament {

Status save_tournament_document(persistence::Database& db, std::string_view tournament_id, std::string_view name,
                                const nlohmann::json& payload) {
  const std::string text = json::dump_compact(payload);
  // Parsed only as a test: the row receives the dumped text, and one that fails here would fail
  // again on loading.
  auto readable = json::parse(text);
  if (!readable.ok()) return Status::failure(readable.error());
  return persistence::upsert_tournament_document(db, match_engine::trim_unicode(tournament_id),
                                                 match_engine::trim_unicode(name), text);
}

Result<nlohmann::json> load_tournament_document(persistence::Database& db, std::string_view tournament_id) {
  auto stored = persistence::read_tournament_document(db, match_engine::trim_unicode(tournament_id));
  if (!stored.ok()) return Result<nlohmann::json>::failure(stored.error());
  // A missing row is a success holding null, which keeps it apart from a failed read.
  if (!stored.value()) return nlohmann::json(nullptr);
  auto parsed = json::parse(*stored.value());
  if (!parsed.ok()) return Result<nlohmann::json>::failure(std::string(texts::kUnreadableDocument) + parsed.error());
  return json::to_tree(parsed.value());
}

}  // namespace kavel::tournament
