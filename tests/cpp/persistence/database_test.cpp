// Opening the store: folder, file, pragmas, the seven tables, refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "persistence/database.hpp"
#include "persistence/rows.hpp"
#include "persistence/salvage.hpp"
#include "persistence/schema.hpp"
#include "persistence/sqlite.hpp"
#include "temp_folder.hpp"
#include "test_deadline.hpp"

namespace kavel::persistence {
namespace {

using testing::TempFolder;

// Column name, declared type, not null, primary key position.
struct Column {
  std::string name;
  std::string type;
  bool notnull;
  // Zero for a column outside the key, else its place in the key counted from 1. In match_event,
  // match_id has 1 and sequence has 2.
  int pk;
  friend bool operator==(const Column&, const Column&) = default;
};

std::vector<Column> table_columns(Database& db, const std::string& table) {
  auto session = db.lock();
  auto stmt = session.connection().prepare("SELECT name,type,\"notnull\",pk FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind(1, std::string_view(table)).ok());
  std::vector<Column> out;
  // A table that does not exist gives no rows and so an empty list, which fails the comparison
  // with the expected columns.
  while (*stmt->step()) {
    out.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_int(2) != 0,
                   static_cast<int>(stmt->column_int(3))});
  }
  return out;
}

std::string pragma_text_locked(sqlite::Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  EXPECT_TRUE(*stmt->step()) << sql;
  return stmt->column_text(0);
}

std::string pragma_text(Database& db, const char* sql) {
  auto session = db.lock();
  return pragma_text_locked(session.connection(), sql);
}

std::vector<std::string> schema_objects(Database& db) {
  auto session = db.lock();
  // Indexes that SQLite makes by itself have no SQL text, and joining with NULL would lose the
  // whole line, hence the coalesce. Sorting by name lets two listings be compared directly.
  auto stmt = session.connection().prepare(
      "SELECT type || ' ' || name || ' ' || coalesce(sql,'') FROM sqlite_master ORDER BY name");
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

const std::vector<std::pair<std::string, std::vector<Column>>>& expected_tables() {
  // Compared column by column in declaration order, so a column added or moved in the schema needs
  // the same change here. app_metadata has to stay first, because a later test takes its columns
  // by index 0. The slot columns are not marked NOT NULL although they are keys.
  static const std::vector<std::pair<std::string, std::vector<Column>>> tables = {
      {"app_metadata",
       {{"key", "TEXT", true, 1}, {"value", "TEXT", true, 0}, {"updated_utc", "TEXT", true, 0}}},
      {"active_match",
       {{"slot", "INTEGER", false, 1},
        {"match_id", "TEXT", true, 0},
        {"sequence", "INTEGER", true, 0},
        {"updated_utc", "TEXT", true, 0},
        {"payload", "TEXT", true, 0}}},
      {"match_event",
       {{"match_id", "TEXT", true, 1},
        {"sequence", "INTEGER", true, 2},
        {"kind", "TEXT", true, 0},
        {"detail", "TEXT", true, 0},
        {"monotonic_ns", "TEXT", true, 0},
        {"utc", "TEXT", true, 0}}},
      {"match_event_v2",
       {{"match_id", "TEXT", true, 1}, {"sequence", "INTEGER", true, 2}, {"payload", "TEXT", true, 0}}},
      {"match_archive",
       {{"match_id", "TEXT", true, 1},
        {"finished_utc", "TEXT", true, 0},
        {"winner", "TEXT", true, 0},
        {"reason", "TEXT", true, 0},
        {"payload", "TEXT", true, 0}}},
      {"input_config",
       {{"slot", "INTEGER", false, 1}, {"updated_utc", "TEXT", true, 0}, {"payload", "TEXT", true, 0}}},
      {"tournament_document",
       {{"tournament_id", "TEXT", true, 1},
        {"name", "TEXT", true, 0},
        {"updated_utc", "TEXT", true, 0},
        {"payload", "TEXT", true, 0}}},
  };
  return tables;
}

TEST(OpenDatabase, FirstOpenCreatesFolderFileAndSevenTables) {
  TempFolder tmp;
  // Neither level exists yet, so the open has to create the whole path and not just the last
  // folder.
  const auto folder = tmp.path() / "nested" / "data";
  auto db = open_database(folder);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(std::filesystem::exists(folder / "kavel-dorun.db"));
  EXPECT_EQ(db->folder(), std::filesystem::absolute(folder).lexically_normal());
  for (const auto& [table, columns] : expected_tables()) EXPECT_EQ(table_columns(*db, table), columns) << table;
  // Seven tables and their primary-key indexes, nothing else.
  int tables = 0;
  // SQLite builds an index by itself for a text or multi-column primary key. The two slot tables
  // have an integer key, which is the row id and needs no index.
  for (const auto& object : schema_objects(*db)) {
    if (object.rfind("table ", 0) == 0) ++tables;
    else EXPECT_EQ(object.rfind("index sqlite_autoindex_", 0), 0u) << object;
  }
  EXPECT_EQ(tables, 7);
}

TEST(OpenDatabase, PragmasAreInForce) {
  TempFolder tmp;
  auto db = open_database(tmp.path());
  ASSERT_TRUE(db.ok()) << db.error();
  // Read through the store's own connection, because the last three settings belong to a
  // connection and not to the file; a second connection would show its own values.
  EXPECT_EQ(pragma_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_text(*db, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(pragma_text(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma_text(*db, "PRAGMA busy_timeout"), "5000");
}

TEST(OpenDatabase, SecondOpenKeepsSchemaAndRows) {
  TempFolder tmp;
  std::vector<std::string> first_schema;
  {
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db.ok()) << db.error();
    first_schema = schema_objects(*db);
    // Taken after schema_objects has returned, since that function holds a session of its own
    // while it reads.
    auto session = db->lock();
    ASSERT_TRUE(sqlite::execute(session.connection(),
                                "INSERT INTO app_metadata(key,value,updated_utc) VALUES(?1,?2,?3)", "k", "{}",
                                "2026-06-01T10:00:00+00:00")
                    .ok());
  }
  auto db = open_database(tmp.path());
  ASSERT_TRUE(db.ok()) << db.error();
  // The SQL of each object is part of the comparison, so a second open that dropped, altered or
  // added a table would be noticed.
  EXPECT_EQ(schema_objects(*db), first_schema);
  EXPECT_EQ(pragma_text(*db, "SELECT count(*) FROM app_metadata"), "1");
}

// 2026-12-15T21:15:00Z
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{21} +
                  std::chrono::minutes{15};

TEST(OpenDatabase, ExistingTableWithOtherColumnsIsUsedUnchanged) {
  TempFolder tmp;
  {
    auto conn = sqlite::Connection::open((tmp.path() / "kavel-dorun.db").string(), 0x6 /* RW|CREATE */);
    ASSERT_TRUE(conn.ok());
    // A file of ours (marked) whose table has other columns.
    ASSERT_TRUE(conn->exec("PRAGMA application_id=1262768718;PRAGMA user_version=1;"
                           "CREATE TABLE input_config(slot INTEGER PRIMARY KEY, blob TEXT)").ok());
  }
  auto db = open_database(tmp.path());
  ASSERT_TRUE(db.ok()) << db.error();
  // The two columns made above are still there and nothing was added to them, while the tables the
  // file lacked were created beside it.
  EXPECT_EQ(table_columns(*db, "input_config").size(), 2u);
  EXPECT_EQ(table_columns(*db, "tournament_document").size(), 4u);
}

std::string file_text(const std::filesystem::path& p) {
  // A file that is not there reads as empty text, because the stream fails to open and yields
  // nothing. The checks for a write-ahead log count on that.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file made at the database's name by `sql`; `keep_wal` leaves its write-ahead log
// unmerged beside it, as a program that is killed leaves it.
void make_file(const std::filesystem::path& folder, const std::string& sql, bool keep_wal = false) {
  auto conn = sqlite::Connection::open((folder / kDatabaseFileName).string(), 0x6);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->exec(sql.c_str()).ok()) << sql;
  // An ordinary close of the last connection merges the log into the file and deletes it.
  // Abandoning the connection skips that step, so the log stays on disk.
  if (keep_wal) conn->abandon();
}

TEST(OpenDatabase, OurFilesAreMarkedAndUsed) {
  // The batch that creates the tables, without the application_id and user_version marks: run
  // alone, it makes a file with our tables that nothing identifies yet.
  const std::string ours_unmarked = kOpenBatch;
  struct Case {
    const char* name;
    std::string sql;
  };
  // What these have in common is that nothing in them is foreign: no file, an empty database, or
  // tables of our own, complete or in part. Each must come out marked and with its tables
  // completed.
  const Case cases[] = {
      {"new file", ""},
      {"an empty file", "PRAGMA user_version=0"},
      {"an earlier version's file, with a row",
       ours_unmarked + "INSERT INTO app_metadata VALUES('k','{}','2026-06-01T10:00:00+00:00');"},
      {"an earlier version's file without its last tables",
       "CREATE TABLE app_metadata(key TEXT PRIMARY KEY NOT NULL,value TEXT NOT NULL,updated_utc TEXT NOT NULL);"},
      {"marked, an older schema", "PRAGMA application_id=1262768718;" + ours_unmarked},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    // An empty text stands for no file at all, so the open starts from an empty folder.
    if (!c.sql.empty()) make_file(tmp.path(), c.sql);
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db.ok()) << c.name << ": " << db.error();
    EXPECT_EQ(pragma_text(*db, "PRAGMA application_id"), "1262768718") << c.name;
    EXPECT_EQ(pragma_text(*db, "PRAGMA user_version"), "1") << c.name;
    EXPECT_EQ(table_columns(*db, "tournament_document").size(), 4u) << c.name;
    // Where the case put a row in, marking the file must not have cost that row.
    if (c.sql.find("INSERT") != std::string::npos) { EXPECT_EQ(pragma_text(*db, "SELECT count(*) FROM app_metadata"), "1"); }
  }
}

TEST(OpenDatabase, AnotherProgramsFileOrANewerSchemaIsKeptAsideUnchanged) {
  const std::string ours_unmarked = kOpenBatch;
  struct Case {
    const char* name;
    std::string sql;
    bool keep_wal;
    NotUsedBecause why;
    std::int64_t schema;
    const char* stem;
  };
  // The schema number counts only in a file that is ours. A number of 3 with an unknown table is
  // foreign, with schema 0 reported, while 7 with all our tables, or under our application_id, is
  // newer. An extra table alone, with no mark and no number, makes the file foreign.
  const Case cases[] = {
      {"its own tables and its own app_metadata(k, v)",
       "CREATE TABLE notas(id INTEGER PRIMARY KEY, texto TEXT);CREATE TABLE app_metadata(k TEXT, v TEXT);"
       "INSERT INTO app_metadata VALUES('version','3');",
       false, NotUsedBecause::Foreign, 0, "kavel-dorun-foreign-"},
      {"the same with its write-ahead log not merged",
       "PRAGMA journal_mode=WAL;CREATE TABLE notas(id INTEGER PRIMARY KEY, texto TEXT);"
       "INSERT INTO notas VALUES(1,'solo en el registro');",
       true, NotUsedBecause::Foreign, 0, "kavel-dorun-foreign-"},
      {"our tables under another program's application_id", "PRAGMA application_id=42;" + ours_unmarked, false,
       NotUsedBecause::Foreign, 0, "kavel-dorun-foreign-"},
      {"our tables and one more, unmarked", ours_unmarked + "CREATE TABLE extra(x);", false, NotUsedBecause::Foreign,
       0, "kavel-dorun-foreign-"},
      {"another program's schema number", "PRAGMA user_version=3;CREATE TABLE x(y);", false,
       NotUsedBecause::Foreign, 0, "kavel-dorun-foreign-"},
      {"marked ours, a newer schema",
       "PRAGMA application_id=1262768718;PRAGMA user_version=7;" + ours_unmarked +
           "ALTER TABLE active_match ADD COLUMN nuevo TEXT NOT NULL DEFAULT '';",
       false, NotUsedBecause::Newer, 7, "kavel-dorun-newer-"},
      {"our tables, user_version 7 and a table more",
       "PRAGMA user_version=7;" + ours_unmarked + "CREATE TABLE nueva(x);", false, NotUsedBecause::Newer, 7,
       "kavel-dorun-newer-"},
  };
  for (const Case& c : cases) {
    {
      // Without keeping aside, the open refuses and leaves the file as it was.
      TempFolder tmp;
      make_file(tmp.path(), c.sql, c.keep_wal);
      // Read before the open, so the comparison afterwards shows that looking at the file did not
      // write to it, not even a mark.
      const std::string bytes = file_text(tmp.path() / kDatabaseFileName);
      auto refused = open_database(tmp.path());
      ASSERT_FALSE(refused.ok()) << c.name;
      EXPECT_EQ(refused.error(), c.why == NotUsedBecause::Foreign
                                     ? "el archivo no es una base de datos de KAVEL DORUN"
                                     : "la base de datos es de una versión más nueva de KAVEL DORUN (esquema 7)")
          << c.name;
      EXPECT_EQ(file_text(tmp.path() / kDatabaseFileName), bytes) << c.name;
    }
    TempFolder tmp;
    make_file(tmp.path(), c.sql, c.keep_wal);
    const auto file = tmp.path() / kDatabaseFileName;
    const std::string bytes = file_text(file);
    const std::string wal = file_text(file.string() + "-wal");
    // Checks the set-up itself: a log is there exactly when the case asked for one. Otherwise the
    // later checks on the log would prove nothing.
    ASSERT_EQ(c.keep_wal, !wal.empty()) << c.name;

    auto opened = open_database_keeping_damaged(tmp.path(), kNow);
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
    ASSERT_TRUE(opened->damaged) << c.name;
    // The result uses the same `damaged` member for all reasons to put a file aside; `why` tells a
    // foreign or newer file from a broken one.
    EXPECT_EQ(opened->damaged->why, c.why) << c.name;
    EXPECT_EQ(opened->damaged->schema, c.schema) << c.name;
    // The name is the stem plus the time passed in: 21:15:00 on 15 December 2026 becomes
    // 20261215-211500.
    const auto kept = tmp.path() / (std::string(c.stem) + "20261215-211500.db");
    std::vector<std::filesystem::path> names{kept};
    // The journal files the killed program left go with it; none made by this open.
    if (c.keep_wal) names.insert(names.end(), {kept.string() + "-wal", kept.string() + "-shm"});
    EXPECT_EQ(opened->damaged->kept, names) << c.name;
    // Moved and not rewritten: the bytes are equal, so the other program can still open its file,
    // and its log goes along because rows may exist there alone.
    EXPECT_EQ(file_text(kept), bytes) << c.name;
    if (c.keep_wal) { EXPECT_EQ(file_text(kept.string() + "-wal"), wal) << c.name; }
    // A fresh database of ours in its place.
    EXPECT_EQ(pragma_text(opened->db, "PRAGMA application_id"), "1262768718") << c.name;
    EXPECT_EQ(table_columns(opened->db, "app_metadata"), expected_tables()[0].second) << c.name;
    EXPECT_EQ(pragma_text(opened->db, "SELECT count(*) FROM active_match"), "0") << c.name;
  }
}

TEST(OpenDatabase, AWriteIntoAFileNoLongerAtItsNameFails) {
  const std::string vanished = "la base de datos ya no está en su carpeta (se borró o se movió); nada de lo nuevo "
                               "queda guardado: ";
  struct Case {
    const char* name;
    void (*change)(const std::filesystem::path& folder);
  };
  const Case cases[] = {
      {"the folder deleted", [](const std::filesystem::path& f) { std::filesystem::remove_all(f); }},
      {"the file moved", [](const std::filesystem::path& f) { std::filesystem::rename(f / kDatabaseFileName, f / "otro.db"); }},
      {"another file at its name",
       [](const std::filesystem::path& f) {
         std::filesystem::remove(f / kDatabaseFileName);
         std::ofstream(f / kDatabaseFileName) << "";
       }},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    // A folder inside the temporary one, so that the first case can delete all of it and leave the
    // outer folder for the clean-up.
    const auto folder = tmp.path() / "datos";
    auto db = open_database(folder);
    ASSERT_TRUE(db.ok()) << db.error();
    auto session = db->lock();
    auto& conn = session.connection();
    const char* insert = "INSERT OR REPLACE INTO app_metadata(key,value,updated_utc) VALUES(?1,?2,?3)";
    // With the file in its place the same statement works, so the failure below comes from the
    // change and not from the SQL.
    ASSERT_TRUE(sqlite::execute(conn, insert, "k", "1", "t").ok()) << c.name;
    c.change(folder);
    // Outside a transaction the statement commits by itself, so the failure shows in the
    // statement's own result.
    auto lone = sqlite::execute(conn, insert, "k", "2", "t");
    ASSERT_FALSE(lone.ok()) << c.name;
    EXPECT_EQ(lone.error(), vanished + (db->folder() / kDatabaseFileName).string()) << c.name;
    auto tx = sqlite::Transaction::begin(conn);
    ASSERT_TRUE(tx.ok());
    // Inside a transaction the insert still succeeds. The loss is reported by the commit, so code
    // that writes in a transaction must check the result of the commit.
    ASSERT_TRUE(sqlite::execute(conn, insert, "k", "3", "t").ok());
    auto committed = tx->commit();
    ASSERT_FALSE(committed.ok()) << c.name;
    // The same text as for the lone write, ending in the full path where the file used to be.
    // Neither "2" nor "3" takes effect: the read below still finds "1".
    EXPECT_EQ(committed.error(), lone.error()) << c.name;
    // Reads still answer from what the connection holds.
    EXPECT_EQ(pragma_text_locked(conn, "SELECT value FROM app_metadata WHERE key='k'"), "1") << c.name;
  }
}

TEST(OpenDatabase, CheckConstraintsRefuseOtherSlots) {
  TempFolder tmp;
  auto db = open_database(tmp.path());
  ASSERT_TRUE(db.ok()) << db.error();
  auto session = db->lock();
  auto& conn = session.connection();
  // Both slot tables hold a single row at slot 1. Slot 2 is tried here and slot 0 below, one on
  // each side of the permitted value.
  auto active = sqlite::execute(
      conn, "INSERT INTO active_match(slot,match_id,sequence,updated_utc,payload) VALUES(?1,?2,?3,?4,?5)", 2, "m", 0,
      "t", "{}");
  ASSERT_FALSE(active.ok());
  EXPECT_EQ(active.error(), "CHECK constraint failed: slot = 1");
  auto input = sqlite::execute(conn, "INSERT INTO input_config(slot,updated_utc,payload) VALUES(?1,?2,?3)", 0, "t",
                               "{}");
  ASSERT_FALSE(input.ok());
  EXPECT_EQ(input.error(), "CHECK constraint failed: slot = 1");
  auto nulls = sqlite::execute(conn, "INSERT INTO app_metadata(key,value,updated_utc) VALUES(?1,NULL,?2)", "k", "t");
  ASSERT_FALSE(nulls.ok());
  EXPECT_EQ(nulls.error(), "NOT NULL constraint failed: app_metadata.value");
  // The counterpart of the refusals: slot 1 is accepted, so the constraint does not block the real
  // row.
  EXPECT_TRUE(sqlite::execute(conn, "INSERT INTO input_config(slot,updated_utc,payload) VALUES(1,?1,?2)", "t", "{}")
                  .ok());
}

TEST(OpenDatabase, FailuresReturnTheErrorText) {
  TempFolder tmp;
  // The folder is a file: the file system's text.
  const auto file = tmp.path() / "plain-file";
  // A plain file stands where a folder is needed, so creating the path under it fails before
  // SQLite is reached.
  std::ofstream(file) << "x";
  auto under_file = open_database(file / "data");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Not a directory");

  // The database name is taken by a folder: SQLite's text.
  std::filesystem::create_directories(tmp.path() / "taken" / "kavel-dorun.db");
  auto taken = open_database(tmp.path() / "taken");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "unable to open database file");

  // A file that is not a database fails in the batch.
  std::filesystem::create_directories(tmp.path() / "garbage");
  // A whole page of the letter g has no SQLite header. The file can be opened, and the error comes
  // with the first statement that reads it.
  std::ofstream(tmp.path() / "garbage" / "kavel-dorun.db") << std::string(4096, 'g');
  auto garbage = open_database(tmp.path() / "garbage");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "file is not a database");
}

TEST(OpenDatabase, WriteWaitsForAnotherProcessLockThenFails) {
  TempFolder tmp;
  auto db = open_database(tmp.path());
  ASSERT_TRUE(db.ok()) << db.error();
  // A second connection to the same file stands in for the other process, since SQLite's locks
  // hold between connections as well.
  auto other = sqlite::Connection::open(db->file_path().string(), 0x6);
  ASSERT_TRUE(other.ok());
  // IMMEDIATE takes the write lock at once, without writing anything, so the other connection's
  // insert has to wait from its first step.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  {
    auto session = db->lock();
    ASSERT_TRUE(session.connection().set_busy_timeout(50).ok());  // keep the test short
    auto write = sqlite::execute(session.connection(),
                                 "INSERT INTO app_metadata(key,value,updated_utc) VALUES(?1,?2,?3)", "k", "v", "t");
    ASSERT_FALSE(write.ok());
    // After the wait runs out the write fails with SQLite's text. It neither hangs nor is lost
    // without a word.
    EXPECT_EQ(write.error(), "database is locked");
  }
  ASSERT_TRUE(other->exec("ROLLBACK").ok());
}


TEST(OpenDatabaseKeepingDamaged, DamagedFileIsKeptAsideWithItsJournalAndAFreshOneOpens) {
  // Each case damages a different depth: the header, the schema page, and a table's page that the
  // schema does not reveal. The expected error is the one that the start reports for it.
  struct Case {
    const char* name;
    void (*damage)(const std::filesystem::path& file);
    const char* error;
  };
  const Case cases[] = {
      {"not a database", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(4096, 'g'); },
       "file is not a database"},
      {"schema page overwritten",
       [](const std::filesystem::path& f) {
         { auto db = open_database(f.parent_path()); }
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // The first 100 bytes are the file header and are left alone, so SQLite still takes the
         // file for a database and fails on the schema page behind it.
         io.seekp(100);
         io << std::string(3000, 'g');
       },
       "database disk image is malformed"},
      {"page of the active match overwritten",
       [](const std::filesystem::path& f) {
         std::int64_t page = 0;
         {
           auto db = open_database(f.parent_path());
           auto session = db->lock();
           // The checkpoint writes the row's page into the main file; while it sat in the log,
           // overwriting the file would not have touched what SQLite reads.
           ASSERT_TRUE(session.connection().exec(
               "INSERT INTO active_match VALUES(1,'m',1,'t','{}');PRAGMA wal_checkpoint(TRUNCATE);").ok());
           // With a single small row the table fits in one page, so its root page is also the page
           // that holds the row.
           auto stmt = session.connection().prepare("SELECT rootpage FROM sqlite_master WHERE name='active_match'");
           ASSERT_TRUE(*stmt->step());
           page = stmt->column_int(0);
         }
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // Pages count from 1 and are taken as 4096 bytes here: page 2 begins at byte 4096.
         io.seekp((page - 1) * 4096);
         io << std::string(4096, 'g');
       },
       "database disk image is malformed"},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    const auto file = tmp.path() / kDatabaseFileName;
    c.damage(file);
    // These bytes are not a valid log. The point is that a file beside the damaged database is
    // moved with it and kept as it is.
    std::ofstream(tmp.path() / "kavel-dorun.db-wal") << "wal bytes";
    const std::string damaged_bytes = file_text(file);
    // Two starts on damaged files at the same second keep both.
    std::ofstream(tmp.path() / "kavel-dorun-damaged-20261215-211500.db") << "an earlier one";

    auto opened = open_database_keeping_damaged(tmp.path(), kNow);
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
    ASSERT_TRUE(opened->damaged) << c.name;
    EXPECT_EQ(opened->damaged->error, c.error) << c.name;
    // The name for this second is taken by the file written above, so the new one gets "-2" and
    // the earlier one is not overwritten.
    const auto kept = tmp.path() / "kavel-dorun-damaged-20261215-211500-2.db";
    EXPECT_EQ(opened->damaged->kept,
              (std::vector<std::filesystem::path>{kept, kept.string() + "-wal"})) << c.name;
    EXPECT_EQ(file_text(kept), damaged_bytes) << c.name;
    EXPECT_EQ(file_text(kept.string() + "-wal"), "wal bytes") << c.name;
    EXPECT_EQ(file_text(tmp.path() / "kavel-dorun-damaged-20261215-211500.db"), "an earlier one") << c.name;
    // The fresh database has its full table in place of the damaged one, so the program can go on
    // working.
    EXPECT_EQ(table_columns(opened->db, "active_match").size(), 5u) << c.name;
  }
}

// Rows in every table, several pages each where a table grows: the files a day of fights leaves.
constexpr const char* kEveryTable =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<40) "
    "INSERT INTO app_metadata SELECT 'clave-'||n, '{\"v\":\"'||hex(zeroblob(150))||'\"}', 't' FROM c;"
    "INSERT INTO app_metadata VALUES('legal_acceptance_v1','{\"consentVersion\":\"2026-09-16-v2\"}','t');"
    "INSERT INTO active_match VALUES(1,'m-vivo',7,'t','{\"sequence\":7}');"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<300) "
    "INSERT INTO match_event SELECT 'm-'||(n/50), n, 'score_changed', 'detalle '||n, n*1000, 't' FROM c;"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<300) "
    "INSERT INTO match_event_v2 SELECT 'm-'||(n/50), n, '{\"e\":\"'||hex(zeroblob(100))||'\"}' FROM c;"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<30) "
    "INSERT INTO match_archive SELECT 'archivado-'||n, printf('2026-06-01T10:%02d:00+00:00',n), 'Rojo', '', "
    "'{\"state\":{\"n\":'||n||'},\"p\":\"'||hex(zeroblob(400))||'\"}' FROM c;"
    "INSERT INTO input_config VALUES(1,'t','{\"assignments\":[null,null],\"mappings\":{}}');"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<12) "
    "INSERT INTO tournament_document SELECT 'torneo-'||n, 'TORNEO '||n, 't', '{\"p\":\"'||hex(zeroblob(600))||'\"}' FROM c;"
    "PRAGMA wal_checkpoint(TRUNCATE);";

// The tables that rows are compared in. They are also used as the objects to damage, one at a
// time.
const char* const kTables[] = {"app_metadata",  "active_match", "match_event",        "match_event_v2",
                               "match_archive", "input_config", "tournament_document"};

// Every row of `table` as one text, whatever its rowid.
std::multiset<std::string> rows_of(sqlite::Connection& conn, const std::string& table) {
  std::vector<std::string> columns;
  (void)sqlite::for_each_row(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                             [&](const sqlite::Statement& r) { columns.push_back(r.column_text(0)); }, table);
  std::string joined;
  // Builds, for columns a and b, the text quote(a)||','||quote(b). quote writes each value as an
  // SQL literal, so NULL becomes a word and does not swallow the whole line, and the number 1
  // differs from the text '1'.
  for (const auto& c : columns) joined += (joined.empty() ? "" : "||','||") + std::string("quote(") + c + ")";
  // A multiset ignores the order of the rows but still counts equal ones, and its sorted order is
  // what std::includes needs further down.
  std::multiset<std::string> out;
  EXPECT_TRUE(sqlite::for_each_row(conn, "SELECT " + joined + " FROM " + table,
                                   [&](const sqlite::Statement& r) { out.insert(r.column_text(0)); })
                  .ok())
      << table;
  return out;
}

void overwrite_page(const std::filesystem::path& file, std::int64_t page, std::int64_t page_size, char fill) {
  // Opened for reading and writing together, because opening for writing alone would empty the
  // file and leave nothing but this page.
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  // The first page has number 1: page 5 of 4096 bytes begins at byte 16384.
  io.seekp((page - 1) * page_size);
  io << std::string(static_cast<std::size_t>(page_size), fill);
}

// One damaged page in the b-tree of each table (and of an index): the start finds it wherever
// it is, keeps the file aside unchanged, and the fresh file holds every row that still read
// (all but the rows on that page) and passes the same check.
TEST(OpenDatabaseKeepingDamaged, ADamagedPageOfAnyTableIsFoundAndWhatStillReadsIsCopied) {
  std::vector<std::string> damaged_objects(std::begin(kTables), std::end(kTables));
  // The index of a primary key is damaged as well as the tables. In that case the rows themselves
  // still read, and none may be lost.
  damaged_objects.push_back("sqlite_autoindex_match_archive_1");
  for (const auto& object : damaged_objects) {
    TempFolder tmp;
    const auto file = tmp.path() / kDatabaseFileName;
    std::map<std::string, std::multiset<std::string>> before;
    std::int64_t page = 0, page_size = 0, cells = 0;
    {
      auto db = open_database(tmp.path());
      ASSERT_TRUE(db.ok()) << db.error();
      auto session = db->lock();
      auto& conn = session.connection();
      ASSERT_TRUE(conn.exec(kEveryTable).ok()) << conn.last_error();
      for (const char* t : kTables) before[t] = rows_of(conn, t);
      // Takes the first leaf of the object. Its number of cells is the number of rows on that
      // page, and so the number the salvage is bound to lose if the object is a table.
      auto stmt = conn.prepare(
          "SELECT pageno,ncell,pgsize FROM dbstat WHERE name=?1 AND pagetype='leaf' ORDER BY pageno LIMIT 1");
      ASSERT_TRUE(stmt.ok()) << stmt.error();
      ASSERT_TRUE(stmt->bind(1, std::string_view(object)).ok());
      ASSERT_TRUE(*stmt->step()) << object;
      page = stmt->column_int(0);
      cells = stmt->column_int(1);
      page_size = stmt->column_int(2);
    }
    // A leaf without rows would make every later count trivially right, so the page must hold at
    // least one.
    ASSERT_GT(cells, 0) << object;
    // Done after the block has closed the database, and the batch ended with a checkpoint, so the
    // file holds all the rows and the damage is what the next open reads.
    overwrite_page(file, page, page_size, 'g');
    const std::string damaged_bytes = file_text(file);

    auto opened = open_database_keeping_damaged(tmp.path(), kNow);
    ASSERT_TRUE(opened.ok()) << object << ": " << opened.error();
    // The open must notice a bad page in any table, even one that it does not need to read in
    // order to start.
    ASSERT_TRUE(opened->damaged) << object << ": the start did not find the page";
    EXPECT_EQ(opened->damaged->why, NotUsedBecause::Damaged) << object;
    EXPECT_EQ(opened->damaged->error, "database disk image is malformed") << object;
    const auto kept = tmp.path() / "kavel-dorun-damaged-20261215-211500.db";
    ASSERT_FALSE(opened->damaged->kept.empty()) << object;
    EXPECT_EQ(opened->damaged->kept.front(), kept) << object;
    EXPECT_EQ(file_text(kept), damaged_bytes) << object << ": the file kept aside is unchanged";
    ASSERT_TRUE(opened->damaged->copied) << object;
    const auto& copied = *opened->damaged->copied;
    EXPECT_FALSE(copied.error) << object << ": " << *copied.error;

    auto session = opened->db.lock();
    auto& conn = session.connection();
    // The new file is checked by SQLite as a whole, so the salvage may not carry the damage over
    // into it.
    EXPECT_EQ(pragma_text_locked(conn, "PRAGMA quick_check"), "ok") << object;
    std::size_t lost_rows = 0;
    for (const char* t : kTables) {
      const auto after = rows_of(conn, t);
      // For the index no table name is equal to the object, so nothing is subtracted anywhere and
      // each table must come back complete.
      const std::size_t lost = object == t ? static_cast<std::size_t>(cells) : 0;
      lost_rows += lost;
      EXPECT_EQ(after.size(), before[t].size() - lost) << object << ": " << t;
      // The count the salvage reports has to match what is really in the new table, since it is
      // what a user can be told.
      EXPECT_EQ(copied.of(t), after.size()) << object << ": " << t;
      EXPECT_TRUE(std::includes(before[t].begin(), before[t].end(), after.begin(), after.end()))
          << object << ": " << t << " holds only rows of the damaged file";
    }
    // Rows an index still names but whose page is gone are counted; a table without an index
    // (one row at slot 1) cannot name them.
    const bool indexed = object != "active_match" && object != "input_config";
    // For the damaged index, `indexed` is true but lost_rows is 0, so zero is expected there too.
    // For match_event, say, it is the number of cells on the lost page.
    EXPECT_EQ(copied.unreadable, indexed ? lost_rows : 0u) << object;
  }
}

// The first page dbstat lists for `where` (its number and the page size), or none.
std::pair<std::int64_t, std::int64_t> page_where(sqlite::Connection& conn, const std::string& where) {
  auto stmt = conn.prepare("SELECT pageno,pgsize FROM dbstat WHERE " + where);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  // Zero can stand for none because page numbers begin at 1. Callers check for a number above 0
  // before they overwrite anything.
  if (!stmt.ok() || !*stmt->step()) return {0, 0};
  return {stmt->column_int(0), stmt->column_int(1)};
}

// The notice a start keeps in the new file: it names the files kept aside.
std::string kept_notice(const DamagedDatabase& d) {
  // Gives, for instance, "aparte: x.db x.db-wal", with file names and no folders, so the notices
  // of starts in different folders can be compared.
  std::string out = "aparte:";
  for (const auto& p : d.kept) out += " " + p.filename().string();
  return out;
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // A directory is read in no particular order, so the names are sorted before two folders are
  // compared.
  std::sort(out.begin(), out.end());
  return out;
}

// Every row of every table of the database in `folder`, but the start-up notices (their
// kept name has the start's time), and those notices.
struct Contents {
  std::map<std::string, std::multiset<std::string>> rows;
  std::vector<std::string> notices;
};
Contents contents_of(Database& db) {
  Contents out;
  {
    auto session = db.lock();
    for (const char* t : kTables) out.rows[t] = rows_of(session.connection(), t);
  }
  auto& meta = out.rows["app_metadata"];
  // Each line begins with the quoted key, apostrophes included, so the prefix has them too.
  // Erasing gives the next iterator; advancing after an erase would use one that is no longer
  // valid.
  for (auto it = meta.begin(); it != meta.end();) it = it->starts_with("'pending_startup_notices'") ? meta.erase(it) : std::next(it);
  // Called with nothing to add, it gives back the notices already stored. The session above has
  // been released by then, since this call takes the database itself.
  auto stored = remember_startup_notices(db, {});
  EXPECT_TRUE(stored.ok());
  if (stored.ok()) out.notices = *stored;
  return out;
}

// A start in a child process, killed (as by the operator or the system) when its salvage
// reaches `step`. True when it was killed there.
bool start_killed_at(const std::filesystem::path& folder, const std::string& step) {
  // A separate process is needed because the kill must end everything at once, without
  // destructors, rollbacks or closing of files, and the test itself has to go on.
  const pid_t child = fork();
  if (child == 0) {
    // A child that never reaches its step ends by the alarm, not by the kill.
    alarm(static_cast<unsigned>(test_wait::scaled(std::chrono::seconds(30)).count() / 1000 + 1));
    set_salvage_step_hook([&](std::string_view at) {
      // SIGKILL cannot be caught, so what is on disk at this step is exactly what the next start
      // finds.
      if (at == step) ::raise(SIGKILL);
    });
    (void)open_database_keeping_damaged(folder, kNow, kept_notice);
    // Ends the child without the exit handlers and the buffered output it inherited, so it does
    // not act as a second copy of the test program.
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  // Both a normal exit and the end by alarm give false, so a step that was not reached fails the
  // test and is not taken for a kill.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A start killed at any step of its salvage: the next start has every row an uninterrupted
// salvage copies and the notice naming the file kept aside, which is the file unchanged;
// nothing half made is left. Another program's file is replaced the same way, without rows.
TEST(OpenDatabaseKeepingDamaged, AStartKilledAtAnyStepOfItsSalvageLosesNothing) {
  // One file whose rows have to be copied and one that is replaced without copying. `make` builds
  // the starting file, and `kept` is the name it must have in the end.
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& folder);
    const char* kept;
    std::size_t archived;  // rows of the archive an uninterrupted start copies
  };
  const Case cases[] = {
      {"a damaged page of the archive",
       [](const std::filesystem::path& folder) {
         std::pair<std::int64_t, std::int64_t> leaf;
         {
           auto db = open_database(folder);
           ASSERT_TRUE(db.ok()) << db.error();
           auto session = db->lock();
           ASSERT_TRUE(session.connection().exec(kEveryTable).ok()) << session.connection().last_error();
           leaf = page_where(session.connection(), "name='match_archive' AND pagetype='leaf' ORDER BY pageno LIMIT 1");
         }
         ASSERT_GT(leaf.first, 0);
         overwrite_page(folder / kDatabaseFileName, leaf.first, leaf.second, 'g');
       },
       "kavel-dorun-damaged-20261215-211500.db", 1},
      {"another program's file",
       [](const std::filesystem::path& folder) {
         make_file(folder, "CREATE TABLE notas(id INTEGER PRIMARY KEY, texto TEXT);INSERT INTO notas VALUES(1,'x');");
       },
       "kavel-dorun-foreign-20261215-211500.db", 0},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    const auto original = tmp.path() / "original";
    std::filesystem::create_directories(original);
    c.make(original);
    // Written after the database has been closed, so that no connection reads or removes it. The
    // name must travel with the main file through every interrupted start.
    std::ofstream(original / "kavel-dorun.db-wal") << "wal bytes";
    const std::string kept_bytes = file_text(original / kDatabaseFileName);
    // Each start works on a fresh copy of the same two files, so the runs differ in nothing but
    // the step at which they are killed.
    auto copy_original = [&](const std::filesystem::path& to) {
      std::filesystem::create_directories(to);
      for (const char* f : {"kavel-dorun.db", "kavel-dorun.db-wal"})
        std::filesystem::copy_file(original / f, to / f, std::filesystem::copy_options::overwrite_existing);
    };

    // The salvage uninterrupted, and the steps it takes.
    const auto whole = tmp.path() / "whole";
    copy_original(whole);
    std::vector<std::string> steps;
    // The uninterrupted run records the name of each step. The loop below kills one start at each,
    // so a step added to the salvage is covered without changing the test.
    set_salvage_step_hook([&](std::string_view at) { steps.emplace_back(at); });
    auto reference = open_database_keeping_damaged(whole, kNow, kept_notice);
    // The hook refers to the local list of steps and stays set until replaced. Left in place, it
    // would add to that list while the loop below walks through it.
    set_salvage_step_hook({});
    ASSERT_TRUE(reference.ok()) << c.name << ": " << reference.error();
    ASSERT_TRUE(reference->damaged) << c.name;
    const Contents expected = contents_of(reference->db);
    // A lower bound, because how many rows survive depends on how many fitted on the damaged page.
    // The foreign file has none to copy.
    EXPECT_GE(expected.rows.at("match_archive").size(), c.archived) << c.name;
    ASSERT_EQ(expected.notices, std::vector<std::string>{std::string("aparte: ") + c.kept + " " + c.kept + "-wal"})
        << c.name;
    const std::vector<std::string> expected_names = folder_names(whole);
    ASSERT_GE(steps.size(), 4u) << c.name << ": the copy, the new file made, each move, in place";

    for (const auto& step : steps) {
      // The address gives the position of the step in the list, so the folders are numbered from
      // 0. This holds because the list does not change during the loop.
      const auto folder = tmp.path() / ("killed-" + std::to_string(&step - steps.data()));
      copy_original(folder);
      ASSERT_TRUE(start_killed_at(folder, step)) << c.name << ": " << step;
      // The ordinary start after the kill, with the same time as before, must finish or redo the
      // interrupted work without any help.
      auto next = open_database_keeping_damaged(folder, kNow, kept_notice);
      ASSERT_TRUE(next.ok()) << c.name << ": " << step << ": " << next.error();
      const Contents after = contents_of(next->db);
      // Compared with the uninterrupted run and not with the original rows: a kill may not cost
      // more than the damage did, nor bring a row in twice.
      EXPECT_EQ(after.rows, expected.rows) << c.name << ": " << step;
      // The killed start's own -shm may go with the file kept: a wal-index, never read.
      ASSERT_EQ(after.notices.size(), 1u) << c.name << ": " << step;
      // Compared by its beginning, because the notice may name one more file at the end. There
      // must still be exactly one notice, so an interrupted start does not announce the file
      // twice.
      EXPECT_TRUE(after.notices[0].starts_with(expected.notices[0])) << step << ": " << after.notices[0];
      auto names = folder_names(folder);
      std::erase(names, std::string(c.kept) + "-shm");
      // With that one name set aside, the folder must hold the same files as after an
      // uninterrupted start, so temporary files of the salvage are noticed by name.
      EXPECT_EQ(names, expected_names) << c.name << ": " << step << ": nothing half made is left";
      EXPECT_EQ(file_text(folder / c.kept), kept_bytes) << c.name << ": " << step;
      EXPECT_EQ(file_text(folder / (std::string(c.kept) + "-wal")), "wal bytes") << c.name << ": " << step;
    }
  }
}

// A long text whose last overflow page is damaged (SQLite reads that page's bytes without
// checking them): the row does not read as the program reads it, so it is counted unreadable
// and stays in the file kept aside; every other row is copied.
TEST(OpenDatabaseKeepingDamaged, ATextWhoseLastPageIsDamagedIsNotCopied) {
  // One row is added to a table that already has others. `fill` chooses how its text is spoiled,
  // so that both checks on a copied text are tried.
  struct Case {
    const char* table;
    const char* insert;
    char fill;  // 'g': still UTF-8, no longer JSON; '\xff': not UTF-8
  };
  // hex doubles the length, so 16330 random bytes make 32660 characters. That is far more than a
  // page holds, and SQLite puts the rest in a chain of overflow pages.
  const Case cases[] = {
      {"tournament_document",
       "INSERT INTO tournament_document VALUES('kavel-tournament-main','KAVEL DORUN · Torneo principal','t',"
       "'{\"data\":\"'||hex(randomblob(16330))||'\"}')",
       'g'},
      {"match_archive",
       "INSERT INTO match_archive VALUES('archivado-largo','2026-06-01T11:00:00+00:00','Azul','',"
       "'{\"state\":{\"n\":99},\"p\":\"'||hex(randomblob(16330))||'\"}')",
       '\xff'},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    const auto file = tmp.path() / kDatabaseFileName;
    std::map<std::string, std::multiset<std::string>> before;
    std::pair<std::int64_t, std::int64_t> last;
    {
      auto db = open_database(tmp.path());
      ASSERT_TRUE(db.ok()) << db.error();
      auto session = db->lock();
      auto& conn = session.connection();
      ASSERT_TRUE(conn.exec(kEveryTable).ok()) << conn.last_error();
      ASSERT_TRUE(conn.exec((std::string(c.insert) + ";PRAGMA wal_checkpoint(TRUNCATE);").c_str()).ok()) << c.table;
      for (const char* t : kTables) before[t] = rows_of(conn, t);
      // The path of an overflow page ends in its place in the chain, so sorting it downwards gives
      // the last page. The other rows are short enough to have no overflow pages.
      last = page_where(conn, "name='" + std::string(c.table) + "' AND pagetype='overflow' ORDER BY path DESC LIMIT 1");
    }
    ASSERT_GT(last.first, 0) << c.table << ": the long text has overflow pages";
    // The end of the text lies on this page. Filling it with g also removes the closing quote and
    // brace, which is why the result is no longer JSON although each byte is valid text.
    overwrite_page(file, last.first, last.second, c.fill);
    const std::string damaged_bytes = file_text(file);

    auto opened = open_database_keeping_damaged(tmp.path(), kNow);
    ASSERT_TRUE(opened.ok()) << c.table << ": " << opened.error();
    ASSERT_TRUE(opened->damaged) << c.table << ": the whole-file check finds the chain's end";
    ASSERT_TRUE(opened->damaged->copied) << c.table;
    const auto& copied = *opened->damaged->copied;
    // The total and the count for the table are both 1: no other table may report a loss.
    EXPECT_EQ(copied.unreadable, 1u) << c.table;
    EXPECT_EQ(copied.unreadable_of(c.table), 1u) << c.table;
    EXPECT_EQ(file_text(tmp.path() / "kavel-dorun-damaged-20261215-211500.db"), damaged_bytes) << c.table;
    auto session = opened->db.lock();
    for (const char* t : kTables) {
      const auto after = rows_of(session.connection(), t);
      // Just the long row is missing from its table. The forty, thirty or twelve rows that shared
      // the file with it are all expected back.
      const std::size_t lost = std::string(t) == c.table ? 1 : 0;
      EXPECT_EQ(copied.of(t), before[t].size() - lost) << c.table << ": " << t;
      EXPECT_EQ(after.size(), copied.of(t)) << c.table << ": " << t;
    }
    // Looks for any payload that is not JSON, so a spoiled text copied under a correct count would
    // still be found.
    auto valid = session.connection().prepare(std::string("SELECT count(*) FROM ") + c.table + " WHERE NOT json_valid(payload)");
    ASSERT_TRUE(valid.ok() && *valid->step());
    EXPECT_EQ(valid->column_int(0), 0) << c.table << ": no damaged text in the new file";
  }
}

TEST(OpenDatabaseKeepingDamaged, HealthyFileAndOtherFailuresMoveNothing) {
  TempFolder tmp;
  { ASSERT_TRUE(open_database_keeping_damaged(tmp.path(), kNow).ok()); }
  // A file named as a finished new file but without our mark is not put in place.
  const auto stray = tmp.path() / ".kavel-dorun-damaged-20261215-211500.db.salvaged";
  // The name is the one that an interrupted salvage could leave for the next start to finish. The
  // content decides: this text has no mark of ours, so it is neither used nor removed.
  std::ofstream(stray) << "not ours";
  auto again = open_database_keeping_damaged(tmp.path(), kNow);
  ASSERT_TRUE(again.ok());
  // No value here means that nothing was put aside, which is the ordinary outcome of a start.
  EXPECT_FALSE(again->damaged);
  EXPECT_EQ(file_text(stray), "not ours");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "kavel-dorun-damaged-20261215-211500.db"));

  std::filesystem::create_directories(tmp.path() / "taken" / "kavel-dorun.db");
  // A folder under the database's name is a failure to open and not a damaged file, so it is
  // reported as an error and left where it is.
  auto taken = open_database_keeping_damaged(tmp.path() / "taken", kNow);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "unable to open database file");
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "taken" / "kavel-dorun.db"));
}

// The write-ahead log goes into the file: merged by the commit that fills it, or, once a
// merger has taken it over, only by merge_log_aside (no commit waits for it).
TEST(DatabaseLog, MergedByTheCommitsUntilAMergerTakesItOver) {
  constexpr int kRows = 800;  // a page or more each: past kLogMergePages
  // The least that one row adds to the data, used below as a lower bound for the file once the log
  // has been merged.
  constexpr std::uintmax_t kRowBytes = 3000;
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "merged aside" : "merged by the commits");
    TempFolder tmp;
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db.ok()) << db.error();
    {
      auto session = db->lock();
      ASSERT_TRUE(session.connection().exec("CREATE TABLE scratch(b BLOB)").ok());
    }
    // This first call takes the merging over from the commits and also merges what is in the log
    // by now, so it has to come before the size is measured.
    if (aside) { ASSERT_TRUE(db->merge_log_aside().ok()); }
    const auto before = std::filesystem::file_size(db->file_path());
    // Every insert is a commit of its own under its own session. One large transaction would give
    // the commits just a single chance to merge.
    for (int i = 0; i < kRows; ++i) {
      auto session = db->lock();
      ASSERT_TRUE(session.connection().exec("INSERT INTO scratch VALUES(randomblob(3000))").ok());
    }
    const auto after = std::filesystem::file_size(db->file_path());
    if (!aside) {
      // Growth shows that some commit merged the log along the way; how much of it was merged is
      // not fixed.
      EXPECT_GT(after, before);
      continue;
    }
    // After 800 commits the file has not grown by a byte: the rows are in the log, and no commit
    // paid for moving them.
    EXPECT_EQ(after, before);
    ASSERT_TRUE(db->merge_log_aside().ok());
    // The explicit merge brings all the rows in: 800 rows of 3000 bytes make at least 2,400,000
    // bytes in the main file.
    EXPECT_GE(std::filesystem::file_size(db->file_path()), kRows * kRowBytes);
  }
}

}  // namespace
}  // namespace kavel::persistence
