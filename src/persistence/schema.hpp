#pragma once
// Connection settings and the seven tables, run as one batch after opening.

namespace kavel::persistence {

inline constexpr int kBusyTimeoutMs = 5000;

inline constexpr const char* kOpenBatch =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA foreign_keys=ON;"
    "PRAGMA busy_timeout=5000;"
    "CREATE TABLE IF NOT EXISTS app_metadata("
    "key TEXT PRIMARY KEY NOT NULL,"
    "value TEXT NOT NULL,"
    "updated_utc TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS active_match("
    "slot INTEGER PRIMARY KEY CHECK(slot = 1),"
    "match_id TEXT NOT NULL,"
    "sequence INTEGER NOT NULL,"
    "updated_utc TEXT NOT NULL,"
    "payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS match_event("
    "match_id TEXT NOT NULL,"
    "sequence INTEGER NOT NULL,"
    "kind TEXT NOT NULL,"
    "detail TEXT NOT NULL,"
    "monotonic_ns TEXT NOT NULL,"
    "utc TEXT NOT NULL,"
    "PRIMARY KEY(match_id, sequence));"
    "CREATE TABLE IF NOT EXISTS match_event_v2("
    "match_id TEXT NOT NULL,"
    "sequence INTEGER NOT NULL,"
    "payload TEXT NOT NULL,"
    "PRIMARY KEY(match_id, sequence));"
    "CREATE TABLE IF NOT EXISTS match_archive("
    "match_id TEXT PRIMARY KEY NOT NULL,"
    "finished_utc TEXT NOT NULL,"
    "winner TEXT NOT NULL,"
    "reason TEXT NOT NULL,"
    "payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS input_config("
    "slot INTEGER PRIMARY KEY CHECK(slot = 1),"
    "updated_utc TEXT NOT NULL,"
    "payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS tournament_document("
    "tournament_id TEXT PRIMARY KEY NOT NULL,"
    "name TEXT NOT NULL,"
    "updated_utc TEXT NOT NULL,"
    "payload TEXT NOT NULL);";

// The file's own mark: SQLite's application_id says the file is ours ("KDRN"), user_version
// which schema it holds. A file of a newer schema is not written by this version.
inline constexpr long kApplicationId = 0x4B44524E;
inline constexpr long kSchemaVersion = 1;

}  // namespace kavel::persistence
