#pragma once
// The writer of the backup file, and of the active match and the archive whenever the
// command's own attempt did not get through. The publication hands over copies of the
// match (committed or not); a thread of its own writes them in snapshot order, a newer
// copy replacing one that still waits, so no caller waits for the disk or for another
// program's lock. A failed write is kept and tried again (at the next copy, or after the
// retry interval) until it succeeds; the failure is held as the persistence status and
// every change of that status goes to a listener.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"
#include "persistence/active_match.hpp"
#include "persistence/database.hpp"
#include "persistence/schema.hpp"

namespace kavel::persistence {

// A copy of the live match taken under the engine lock.
struct MatchCopy {
  match_engine::MatchState state;
  // A tail of the log for the save (every event after the stored high-water mark and the
  // newest 200); the whole log when the state has a winner, for the archive.
  std::vector<match_engine::MatchEventRecord> events;
  std::uint64_t snapshot = 0;
  bool archive = false;  // also archive it (the state has a winner and `events` is the whole log)
};

struct PersistenceStatus {
  bool ok = true;
  std::string what;          // "save" or "archive" while not ok
  std::string error;         // the failure in its own words
  std::size_t pending = 0;   // writes waiting: the active-match save and one per archive
  bool folder_gone = false;  // the database is no longer at its name: no retry can succeed
                             // until the folder is put back
  bool operator==(const PersistenceStatus&) const = default;
};

inline constexpr const char* kWhatSave = "save";
inline constexpr const char* kWhatArchive = "archive";

// {"ok":true}, or {"ok":false,"what":...,"error":...,"pending":N}, with "folderGone":true
// when the database's folder (or the file) was deleted or moved.
nlohmann::ordered_json persistence_status_value(const PersistenceStatus& status);

class ActiveMatchSaver {
 public:
  using Listener = std::function<void(const PersistenceStatus&)>;
  static constexpr std::chrono::milliseconds kRetryEvery{1000};
  // While another program holds the database: how often to look again, and for how long
  // before the save counts as failed (the connection's busy time-out).
  static constexpr std::chrono::milliseconds kBusyPoll{10};
  static constexpr std::chrono::milliseconds kBusyWait{kBusyTimeoutMs};

  // `db` must outlive the saver. The listener runs on the saver's thread.
  ActiveMatchSaver(Database& db, Listener on_change, std::chrono::milliseconds retry_every = kRetryEvery);
  // Tries what still waits once more, then stops the thread.
  ~ActiveMatchSaver();
  ActiveMatchSaver(const ActiveMatchSaver&) = delete;
  ActiveMatchSaver& operator=(const ActiveMatchSaver&) = delete;

  // Hands a copy over: it is saved (unless a newer one arrives first) and, when marked
  // for it and it has a winner, archived (an archive that fails waits for the next try, unless a newer copy of
  // the same match replaces it). Never blocks on the database.
  void submit(MatchCopy copy);
  void submit(std::shared_ptr<const MatchCopy> copy);

  PersistenceStatus status() const;
  // The stored events of the match last saved: a copy needs only the events after it.
  std::optional<EventHighWater> high_water() const;
  // Tries every waiting write now, not at the next retry.
  void retry_now();
  // Returns once everything handed over (and every retry asked for) before the call has
  // been tried at least once.
  void wait_idle();

 private:
  using Shared = std::shared_ptr<const MatchCopy>;
  void run();
  void round(std::unique_lock<std::mutex>& lock);
  PersistenceStatus status_locked() const;

  Database& db_;
  Listener on_change_;
  const std::chrono::milliseconds retry_every_;

  mutable std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Shared save_;                                  // the newest copy not yet saved
  std::map<std::string, Shared> archives_;       // match id -> newest decided copy not yet archived
  std::optional<std::string> save_error_;
  std::optional<std::string> archive_error_;
  std::optional<EventHighWater> high_water_;
  PersistenceStatus reported_;
  std::uint64_t requested_ = 0;  // rounds asked for
  std::uint64_t done_ = 0;       // rounds finished
  std::chrono::steady_clock::time_point retry_at_{};
  std::optional<std::chrono::steady_clock::time_point> busy_since_;  // another program holds the database
  std::uint64_t file_snapshot_ = 0;  // the copy in the backup file
  BackupEventTexts backup_texts_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kavel::persistence
