#pragma once
// The match in progress: its row in active_match, its audit events in the
// two event tables and the readable copy active-match-backup.json beside the
// database; and the reads that bring it back at start-up.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <map>
#include <vector>

#include "core/match_engine/records.hpp"
#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::persistence {

using match_engine::MatchEventRecord;
using match_engine::MatchState;

inline constexpr const char* kActiveMatchBackupFile = "active-match-backup.json";
inline constexpr const char* kActiveMatchBackupTempFile = "active-match-backup.json.tmp";
inline constexpr std::size_t kBackupHistoryLimit = 200;

// Orders the copies of the live match: take a number together with the copy,
// under the engine lock, and pass it to save_active_match.
class SnapshotCounter {
 public:
  std::uint64_t take() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_{1};
};

// The database part of the save, with the session's lock held: the row and the
// new events in one immediate transaction. `current` tells whether the rows hold
// this copy afterwards (false for a copy older than the one stored).
WriteOutcome commit_active_match(Database::Session& session, const MatchState& state,
                                 std::span<const MatchEventRecord> events, std::uint64_t snapshot, BusyWait wait);

// The save and, with `archive` and a state that has a winner, its archive row (the whole
// log in `events`), in one immediate transaction: a kill never leaves the decided match in
// the active row without its archive row. A copy not newer than the one last written
// (saved, or archived for that match) writes nothing again. When only the archive row
// fails, the save is committed alone and `archived` holds the failure.
struct MatchCommit {
  WriteOutcome saved;
  std::optional<WriteOutcome> archived;  // set when the archive was asked for a decided state
};
MatchCommit commit_match(Database::Session& session, const MatchState& state, std::span<const MatchEventRecord> events,
                         std::uint64_t snapshot, BusyWait wait, bool archive);

// Saves a copy of the live match in one immediate transaction, then writes the
// backup file. `events` is the log of the match, oldest first, or any tail of
// it holding every event after saved_event_high_water() and the newest 200
// (the backup file lists those). `snapshot` orders the copies: a copy older
// than the last one written, or one of the same match with a lower
// `sequence` than the stored one, is skipped (success, nothing written). Only
// the first save after opening also compares `updatedUtc` with the stored
// time. Every event after the highest stored sequence is written, so the
// cost follows the number of new events, not the length of the log.
Status save_active_match(Database& db, const MatchState& state, std::span<const MatchEventRecord> events,
                         std::uint64_t snapshot);

// The backup object (schema 2, savedUtc, state, the newest 200 events newest
// first) with two-space indentation, through a temporary file renamed over the old one.
// The texts of the events in the last backup file, for the next one (one writer's own).
struct BackupEventTexts {
  struct Kept {
    std::string match_id, event_hash, utc;  // the event the text was written from
    std::string text;
  };
  std::string match_id;
  std::map<std::uint64_t, Kept> texts;  // by sequence
};
std::string active_match_backup_text(const MatchState& state, std::span<const MatchEventRecord> events,
                                     const std::string& saved_utc, BackupEventTexts* cache = nullptr);
Status write_active_match_backup(const std::filesystem::path& folder, const MatchState& state,
                                 std::span<const MatchEventRecord> events, const std::string& saved_utc,
                                 BackupEventTexts* cache = nullptr);

// The events after `high_water` (all when none) of a log in sequence order.
std::span<const MatchEventRecord> events_after(std::span<const MatchEventRecord> events,
                                               std::optional<std::uint64_t> high_water);

// The match last saved by this process and its highest stored event
// sequence: a caller copying the log needs only the events after it.
std::optional<EventHighWater> saved_event_high_water(Database& db);

struct StoredMatch {
  MatchState state;
  std::vector<MatchEventRecord> events;  // sequence order
};

struct ActiveMatchRead {
  // The stored row's payload as text; none when there is no row.
  std::optional<std::string> payload;
  // None: nothing stored. Failure: a database error or a payload that does
  // not read as a match state (the reader's text).
  Result<std::optional<StoredMatch>> outcome = std::optional<StoredMatch>();
};

// Reads the active match and its audit events under one lock: the whole
// events from match_event_v2 (unreadable ones skipped), or, when there are
// none, the reduced rows of match_event with actor "legacy".
ActiveMatchRead read_active_match(Database& db);

}  // namespace kavel::persistence
