#pragma once
// The archive of decided matches (match_archive) and the operations behind
// the history commands: list, delete and import.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"
#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::persistence {

// Writes (or rewrites) the archive row of a match that has a winner: its
// state and whole audit log. Does nothing for a match without a winner. The
// publication tail ignores the result.
Status archive_won_match(Database& db, const match_engine::MatchState& state,
                         std::span<const match_engine::MatchEventRecord> events);
// The same with the session's lock held; with a snapshot number, a copy not newer
// than the one last archived for that match writes nothing.
WriteOutcome archive_won_match(Database::Session& session, const match_engine::MatchState& state,
                               std::span<const match_engine::MatchEventRecord> events,
                               std::optional<std::uint64_t> snapshot, BusyWait wait);

// How the archive row is written: over any row of the match, or only where the archive
// has none or holds an earlier state of it (lower sequence).
enum class ArchiveWrite { Replace, IfNewer };
// The archive row of a decided match (nothing without a winner), inside the caller's transaction.
Status write_archive_row(sqlite::Connection& conn, const match_engine::MatchState& state,
                         std::span<const match_engine::MatchEventRecord> events, ArchiveWrite mode);
// At start: archives a decided match the archive lacks (or holds at an earlier state);
// answers whether a row was written.
Result<bool> archive_if_missing(Database& db, const match_engine::MatchState& state,
                                std::span<const match_engine::MatchEventRecord> events);

// kavel_history_list: every archived match as a history row, newest first.
Result<nlohmann::json> history_list(Database& db);

// Whether the rows of a listed history carry their audit logs (the history page's list
// leaves them out: it shows none, and they are most of the archive's bytes).
enum class HistoryAudit { Included, Left };

// The same list as its compact JSON text, built from the stored texts without reading
// every payload into a tree: the same text as writing history_list's answer (with
// HistoryAudit::Left, that answer without each row's member "audit"). Read over a read-only
// connection of its own, so a long list never holds the connection the saves use.
Result<std::string> history_list_text(Database& db, HistoryAudit audit = HistoryAudit::Included);

// kavel_history_export: {"matches": the history rows that an import takes back,
// newest first, "omitted": how many were left out (a payload the archive could not
// read, a state without winner, an unreadable audit)}.
Result<nlohmann::json> history_export(Database& db);

// The same rows written as the history's export file, {"product": "KAVEL DORUN",
// "exportedAt": `exported_at`, "matches": [...]} with two-space indentation, to `path`
// whole or not at all (synced before its name is given). Row by row: neither the file's
// text nor a tree of the archive is ever held. `progress` after each archived row.
struct HistoryExportCount {
  std::uint64_t exported = 0;
  std::uint64_t omitted = 0;
};
using ExportProgress = std::function<void(std::size_t done, std::size_t total)>;
Result<HistoryExportCount> write_history_export(Database& db, const std::filesystem::path& path,
                                                std::string_view exported_at, const ExportProgress& progress = {});

// kavel_history_delete: {"matchId": the given text, "ok": true}, also when no
// row had that id. A decided match still held by the active row leaves it too, so the
// next start does not archive it again.
Result<nlohmann::json> history_delete(Database& db, std::string_view match_id);

// The import: every element of `rows` is stored, or none is. Answers the
// number of rows inserted (an existing match id is left as it is).
Result<std::uint64_t> import_match_history(Database& db, const nlohmann::json& rows);
// kavel_history_import: {"imported": the count}.
Result<nlohmann::json> history_import(Database& db, const nlohmann::json& rows);

// A history row built from the stored columns (keys sorted).
nlohmann::json history_row(std::string match_id, std::string finished_utc, std::string_view winner,
                           std::string reason, std::string_view payload);

}  // namespace kavel::persistence
