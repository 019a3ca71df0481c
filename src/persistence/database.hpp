#pragma once
// The one SQLite connection of the program and the folder that holds it.
// Every operation locks the connection for its whole duration.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "persistence/salvage.hpp"
#include "persistence/sqlite.hpp"

namespace kavel::persistence {

inline constexpr const char* kDatabaseFileName = "kavel-dorun.db";

// The highest audit sequence stored in match_event_v2 for one match; none
// when the match has no stored event.
struct EventHighWater {
  std::string match_id;
  std::optional<std::uint64_t> sequence;
};

// What the active-match save remembers between calls (process-local).
struct SaveMemory {
  // Snapshot number of the last copy written; none before the first write.
  std::optional<std::uint64_t> last_snapshot;
  // Set once the first save after opening has been judged.
  bool first_save_judged = false;
  // The stored events of the match last saved.
  std::optional<EventHighWater> events;
  // Snapshot number of the archive row last written, by match id.
  std::map<std::string, std::uint64_t> archived_snapshot;
};

// How a write meets another program's write lock: wait the busy time-out, or
// answer SQLITE_BUSY at once (a thread that must not wait hands its copy on).
enum class BusyWait { Timeout, Never };

// What a write came to.
struct WriteOutcome {
  std::optional<std::string> error;  // SQLite's (or the writer's) text; none when done
  bool busy = false;                 // the error is another program holding the database
  bool current = false;              // the save: the rows hold this copy (now or from before)
  bool ok() const { return !error; }
};

// For its lifetime, the connection answers SQLITE_BUSY at once when told BusyWait::Never.
class BusyWaitScope {
 public:
  BusyWaitScope(sqlite::Connection& conn, BusyWait wait);
  ~BusyWaitScope();
  BusyWaitScope(const BusyWaitScope&) = delete;
  BusyWaitScope& operator=(const BusyWaitScope&) = delete;

 private:
  sqlite::Connection* conn_ = nullptr;
};

// A failure of `conn`'s last statement as an outcome.
WriteOutcome write_failure(const sqlite::Connection& conn, std::string error);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The write-ahead log is merged into the file once it holds this many pages (1 MiB: a fight
// writes some 160, mostly the same few pages again, and the log file keeps the size it
// reached), by a connection of its own when one merges aside (see merge_log_aside), else by
// the commit that reaches it; a commit merges itself anyway past the second limit.
inline constexpr int kLogMergePages = 256;
inline constexpr int kLogMergeInCommitPages = 8000;

// Everything behind the Database's mutex; kept on the heap so Database moves.
struct DatabaseState {
  std::filesystem::path folder;
  std::mutex mutex;
  sqlite::Connection connection;
  SaveMemory memory;
  WallClock clock;
  // The log's pages after the last commit; set by the commit, read without the mutex.
  std::atomic<int> log_pages{0};
  std::atomic<bool> merged_aside{false};
  std::mutex merge_mutex;     // the merger's, never held with `mutex`
  sqlite::Connection merger;  // declared after `connection`: closed before it
};

struct OpenedDatabase;
struct DamagedDatabase;

class Database {
 public:

  // Holds the connection lock for one operation.
  class Session {
   public:
    sqlite::Connection& connection() { return shared_->connection; }
    SaveMemory& memory() { return shared_->memory; }
    const std::filesystem::path& folder() const { return shared_->folder; }

   private:
    friend class Database;
    explicit Session(Database& db) : shared_(db.shared_.get()), lock_(shared_->mutex) {}
    Session(DatabaseState* shared, std::unique_lock<std::mutex> lock)
        : shared_(shared), lock_(std::move(lock)) {}
    DatabaseState* shared_;
    std::unique_lock<std::mutex> lock_;
  };

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  ~Database();

  Session lock() { return Session(*this); }
  // The lock when it comes within `wait`; none when another operation holds it longer.
  // Polls with try_lock: a timed lock goes through pthread_mutex_clocklock, which the
  // thread sanitizer of this toolchain does not see.
  std::optional<Session> try_lock_for(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> held(shared_->mutex, std::try_to_lock);
    while (!held.owns_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      held.try_lock();
    }
    return Session(shared_.get(), std::move(held));
  }
  // Merges the write-ahead log into the file when it is due, on a second connection and
  // without the connection lock: commits go on meanwhile. From the first call the commits
  // no longer merge it themselves (but past kLogMergeInCommitPages). For the one thread
  // that writes in the background.
  Status merge_log_aside();
  const std::filesystem::path& folder() const;
  std::filesystem::path file_path() const { return folder() / kDatabaseFileName; }
  // Whether file_path() still names the file the connection holds (not deleted, moved or
  // replaced since opening); without the connection lock.
  bool file_at_its_name() const { return shared_->connection.file_at_name(); }

  // UTC now as the backend writes it ("+00:00", fraction only when not zero).
  std::string now_utc() const;
  std::chrono::system_clock::time_point now() const;
  // Replaces the wall clock (tests); not thread-safe against running operations.
  void set_wall_clock(WallClock clock);

  // Drops the connection without closing it, as a crash would (tests only).
  void abandon_connection();

 private:
  friend Result<Database> open_database(const std::filesystem::path& folder);
  friend Result<OpenedDatabase> open_database_keeping_damaged(const std::filesystem::path& folder,
                                                              std::chrono::system_clock::time_point now,
                                                              const std::function<std::string(const DamagedDatabase&)>& notice_of);
  explicit Database(std::unique_ptr<DatabaseState> shared);
  std::unique_ptr<DatabaseState> shared_;
};

// Creates the folder, opens kavel-dorun.db in it with WAL, synchronous=NORMAL,
// foreign keys and a 5000 ms busy timeout, and creates the seven tables. Only a file of
// ours is used: new, marked as ours (application_id) with a schema this version knows
// (user_version), or unmarked with nothing but our tables and columns (an earlier
// version's, marked now). Another program's file, or a newer schema, is refused unchanged.
// Every commit then checks that the file is still at its name (see guard_file).
Result<Database> open_database(const std::filesystem::path& folder);

// Why a file at the database's name was not used: SQLite found it damaged, it is another
// program's, or a newer version of this one wrote it (a schema this version does not know).
enum class NotUsedBecause { Damaged, Foreign, Newer };

// A database file that was kept aside, and where.
struct DamagedDatabase {
  std::string error;                        // SQLite's text, or why the file is not ours
  std::vector<std::filesystem::path> kept;  // the file, then its -wal and -shm when present
  NotUsedBecause why = NotUsedBecause::Damaged;
  std::int64_t schema = 0;  // Newer: the file's user_version
  std::optional<CopiedRows> copied;  // Damaged, when the file still opened: what went into the fresh one
};

struct OpenedDatabase {
  Database db;
  std::optional<DamagedDatabase> damaged;  // set when a fresh file replaced a damaged one
};

// What the operator is told of a file not used, kept in the new file with its rows.
using NoticeOf = std::function<std::string(const DamagedDatabase&)>;

// open_database; when SQLite finds the file damaged ("database disk image is
// malformed" from a page anywhere in it, "file is not a database"), a new file is made
// beside it, hidden, with every row of the damaged file that still reads (`copied`) and the
// notice (`notice_of`, kept as a start-up notice), committed and synced; only then are the
// file and its -wal and -shm renamed aside to kavel-dorun-damaged-<UTC time>.db (never
// overwritten, never deleted) and the new file renamed into the database's name. Another
// program's file goes the same way to kavel-dorun-foreign-..., a newer schema's to
// kavel-dorun-newer-..., both unchanged and not read. A start killed midway leaves either
// the file at its name (a partial new file, removed at the next start, which makes it
// again) or a finished new file, which the next start puts in place. Any other failure is
// returned, the file left at its name.
Result<OpenedDatabase> open_database_keeping_damaged(const std::filesystem::path& folder,
                                                     std::chrono::system_clock::time_point now,
                                                     const NoticeOf& notice_of = {});

}  // namespace kavel::persistence
