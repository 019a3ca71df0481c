#include "persistence/saver.hpp"

#include "core/match_engine/records_json.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {

nlohmann::ordered_json persistence_status_value(const PersistenceStatus& status) {
  nlohmann::ordered_json v;
  v["ok"] = status.ok;
  if (status.ok) return v;
  v["what"] = status.what;
  v["error"] = status.error;
  v["pending"] = status.pending;
  if (status.folder_gone) v["folderGone"] = true;
  return v;
}

ActiveMatchSaver::ActiveMatchSaver(Database& db, Listener on_change, std::chrono::milliseconds retry_every)
    : db_(db), on_change_(std::move(on_change)), retry_every_(retry_every), high_water_(saved_event_high_water(db)) {
  thread_ = std::thread([this] { run(); });
}

ActiveMatchSaver::~ActiveMatchSaver() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    ++requested_;
  }
  wake_.notify_all();
  thread_.join();
}

void ActiveMatchSaver::submit(MatchCopy copy) { submit(std::make_shared<const MatchCopy>(std::move(copy))); }

void ActiveMatchSaver::submit(std::shared_ptr<const MatchCopy> shared) {
  {
    std::lock_guard lock(m_);
    if (shared->archive && shared->state.winner) {
      auto& slot = archives_[match_engine::uuid_to_string(shared->state.matchId)];
      if (!slot || slot->snapshot < shared->snapshot) slot = shared;
    }
    if (!save_ || save_->snapshot < shared->snapshot) save_ = shared;
    ++requested_;
  }
  wake_.notify_all();
}

PersistenceStatus ActiveMatchSaver::status() const {
  std::lock_guard lock(m_);
  return reported_;
}

std::optional<EventHighWater> ActiveMatchSaver::high_water() const {
  std::lock_guard lock(m_);
  return high_water_;
}

void ActiveMatchSaver::retry_now() {
  {
    std::lock_guard lock(m_);
    ++requested_;
  }
  wake_.notify_all();
}

void ActiveMatchSaver::wait_idle() {
  std::unique_lock lock(m_);
  const auto target = requested_;
  idle_.wait(lock, [&] { return done_ >= target; });
}

PersistenceStatus ActiveMatchSaver::status_locked() const {
  PersistenceStatus s;
  s.pending = (save_ ? 1 : 0) + archives_.size();
  if (save_error_) {
    s.what = kWhatSave;
    s.error = *save_error_;
  } else if (archive_error_ && !archives_.empty()) {
    s.what = kWhatArchive;
    s.error = *archive_error_;
  } else {
    return PersistenceStatus{};
  }
  s.ok = false;
  s.folder_gone = s.error.starts_with(texts::kDatabaseVanished);
  return s;
}

void ActiveMatchSaver::run() {
  std::unique_lock lock(m_);
  for (;;) {
    if (busy_since_ && !stop_ && std::chrono::steady_clock::now() - *busy_since_ < kBusyWait) {
      // Another program holds the database: look again shortly (a newer copy looks at once).
      const auto seen = requested_;
      wake_.wait_for(lock, kBusyPoll, [&] { return stop_ || requested_ != seen; });
      round(lock);
      continue;
    }
    if (requested_ == done_) {
      if (stop_) return;
      auto asked = [&] { return stop_ || requested_ != done_; };
      if (save_ || !archives_.empty()) {
        // Something failed and waits: try again at the retry time.
        if (!wake_.wait_until(lock, retry_at_, asked)) ++requested_;
      } else {
        wake_.wait(lock, asked);
      }
      continue;
    }
    round(lock);
  }
}

namespace {

// The database part of a copy: the save and, when marked, the archive, without waiting for
// another program's lock.
struct DatabaseRound {
  std::optional<WriteOutcome> saved;
  std::map<std::string, WriteOutcome> archived;
  std::optional<EventHighWater> high_water;
};

}  // namespace

// One pass over what waits: the save first, then the archives, then the backup file.
// Runs with the lock released around every write.
void ActiveMatchSaver::round(std::unique_lock<std::mutex>& lock) {
  const auto asked = requested_;
  Shared save = std::move(save_);
  save_.reset();
  auto archives = std::move(archives_);
  archives_.clear();
  const bool stopping = stop_;
  lock.unlock();

  DatabaseRound db;
  {
    auto session = db_.lock();
    if (save) {
      // The copy to save is also the one to archive: both go in one commit.
      const auto id = match_engine::uuid_to_string(save->state.matchId);
      const auto it = archives.find(id);
      const bool together = it != archives.end() && it->second == save;
      auto done = commit_match(session, save->state, save->events, save->snapshot, BusyWait::Never, together);
      db.saved = done.saved;
      if (together) db.archived.emplace(id, done.archived.value_or(WriteOutcome{}));
    }
    for (const auto& [id, copy] : archives) {
      if (db.archived.count(id)) continue;
      db.archived.emplace(id, archive_won_match(session, copy->state, copy->events, copy->snapshot, BusyWait::Never));
    }
    db.high_water = session.memory().events;
  }
  bool busy = db.saved && db.saved->busy;
  for (const auto& [id, done] : db.archived) busy = busy || done.busy;
  const auto now = std::chrono::steady_clock::now();
  if (busy && !stopping) {
    if (!busy_since_) busy_since_ = now;
    if (now - *busy_since_ < kBusyWait) {
      // Still within the time another program may hold the database: nothing failed yet.
      lock.lock();
      high_water_ = db.high_water;
      if (save && !save_) save_ = std::move(save);
      for (auto& [id, copy] : archives) {
        auto& slot = archives_[id];
        if (!slot) slot = std::move(copy);
      }
      return;
    }
  } else if (!busy) {
    busy_since_.reset();
  }

  // The backup file follows the rows it copies; this thread is its only writer.
  std::optional<Status> file;
  if (save && db.saved && db.saved->current && save->snapshot > file_snapshot_) {
    file = write_active_match_backup(db_.folder(), save->state, save->events, db_.now_utc(), &backup_texts_);
    if (file->ok()) file_snapshot_ = save->snapshot;
  }
  // The commits never wait for the log's merge: this thread does it, outside their lock. A
  // failed merge loses nothing (the log keeps the commits); the next round tries again.
  (void)db_.merge_log_aside();

  lock.lock();
  high_water_ = db.high_water;
  // A copy older than the stored one tells nothing: a newer one is on its way; while a
  // failure is held it keeps its place until then.
  if (save && db.saved->ok() && !db.saved->current && save_error_ && !save_) save_ = std::move(save);
  if (save && (!db.saved->ok() || db.saved->current)) {
    std::optional<std::string> error = db.saved->error;
    if (!error && file && !file->ok()) error = file->error();
    if (!error) {
      save_error_.reset();
    } else {
      save_error_ = *error;
      if (!save_) save_ = std::move(save);  // a newer copy, if any, replaces it
    }
  }
  if (!db.archived.empty()) archive_error_.reset();
  for (auto& [id, done] : db.archived) {
    if (done.ok()) continue;
    archive_error_ = *done.error;
    auto& slot = archives_[id];
    if (!slot) slot = std::move(archives[id]);
  }
  if (save_ || !archives_.empty()) retry_at_ = std::chrono::steady_clock::now() + retry_every_;
  const PersistenceStatus status = status_locked();
  const bool changed = !(status == reported_);
  reported_ = status;
  if (changed && on_change_) {
    lock.unlock();
    on_change_(status);
    lock.lock();
  }
  done_ = asked;
  idle_.notify_all();
}

}  // namespace kavel::persistence
