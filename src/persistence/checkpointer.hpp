#pragma once
// Moves the write-ahead log into the database file on a thread and a connection of its
// own. SQLite would do it inside the commit that takes the log past its limit, which then
// waits for the copy and its disk flush: a command would pay for it.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "persistence/sqlite.hpp"

namespace kavel::persistence {

struct CheckpointCounts {
  std::uint64_t own = 0;     // catch-ups of the whole log on the checkpointer's connection
  std::uint64_t inline_ = 0; // run by a commit because the log grew past kInlinePages
};

class WalCheckpointer {
 public:
  static constexpr int kPages = 1000;        // SQLite's own limit
  static constexpr int kInlinePages = 4000;  // the thread is behind: the commit does it, as SQLite would

  // Opens a second connection to `path` and takes over the checkpoints of `main` (a WAL
  // connection that must outlive it); none when that connection cannot be opened, and
  // then SQLite keeps doing them itself.
  static std::unique_ptr<WalCheckpointer> start(sqlite::Connection& main, const std::string& path);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  CheckpointCounts counts() const;
  // Stops the thread and forgets its connection without closing it, as a crash would (tests only).
  void abandon();

 private:
  WalCheckpointer(sqlite::Connection& main, sqlite::Connection own);
  static int after_commit(void* arg, sqlite3* db, const char* schema, int pages);
  void run();
  void stop();
  bool stop_requested();

  sqlite::Connection& main_;
  sqlite::Connection conn_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stop_ = false;
  CheckpointCounts counts_;
  std::thread thread_;
};

}  // namespace kavel::persistence
