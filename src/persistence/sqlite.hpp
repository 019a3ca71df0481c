#pragma once
// Thin RAII layer over the SQLite C API: one connection, prepared statements
// with positional parameters, transactions. Every failure comes back
// as a value carrying SQLite's own error text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kavel::persistence::sqlite {

class Statement;
struct FileGuard;
using WalHook = std::function<void(int pages)>;

class Connection {
 public:
  // Opens `path` with the given sqlite3_open_v2 flags; extended result codes on.
  static Result<Connection> open(const std::string& path, int flags);

  Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }

  // Runs one or more statements without parameters; result rows are dropped.
  Status exec(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  Status set_busy_timeout(int ms);
  // Off: closing leaves the write-ahead log as it is, unmerged (a file read, not yet known
  // to be ours, is left as found).
  Status set_checkpoint_on_close(bool on);
  // From now on every commit first checks that `path` still names the file it names now:
  // a file deleted, moved or replaced under the connection turns the commit into a
  // rollback, and the failure reads `vanished_text`.
  Status guard_file(const std::string& path, std::string vanished_text);
  // Whether the guarded name still names the file (true without a guard, and when looking
  // fails for another reason than a missing name). Needs no lock: the guard, once set, stays.
  bool file_at_name() const;
  // After each commit, `hook` gets the pages now in the write-ahead log. SQLite's own
  // checkpoint after a commit is then off: the hook runs one when it wants.
  void on_wal_commit(WalHook hook);
  // Copies what it can of the write-ahead log into the file without waiting for readers
  // or writers (a passive checkpoint).
  Status checkpoint();
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::string last_error() const;
  // The extended result code of the last failure (SQLITE_CORRUPT, SQLITE_NOTADB, ...).
  int last_error_code() const;

  // Leaves the handle open for the process's life without closing it, as a crash would
  // (tests only).
  void abandon();

 private:
  explicit Connection(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::unique_ptr<FileGuard> guard_;  // on the heap: the commit hook keeps its address
  std::unique_ptr<WalHook> wal_hook_;  // likewise
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positional parameters count from 1 (?1, ?2, ...).
  Status bind(int index, std::int64_t value);
  Status bind(int index, std::string_view text);
  Status bind_null(int index);
  // The value of `row`'s current `column`, whatever its type (a row copied to another database).
  Status bind_column(int index, const Statement& row, int column);

  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    (void)index;
    Status result = ok_status();
    ((result.ok() ? (void)(result = bind_one(++index, args)) : (void)0), ...);
    return result;
  }

  // True while a row is available, false once the statement is done.
  Result<bool> step();
  // Steps to the end; returns the number of rows changed.
  Result<std::int64_t> run();
  // Makes the statement ready to run again with new bindings.
  Status reset();

  bool column_is_null(int column) const;
  std::int64_t column_int(int column) const;
  std::string column_text(int column) const;
  // The column's text in SQLite's own memory: valid until the next step, reset or finalise.
  std::string_view column_view(int column) const;
  std::optional<std::string> column_optional_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, const FileGuard* guard) : db_(db), stmt_(stmt), guard_(guard) {}
  Status bind_one(int index, std::int64_t v) { return bind(index, v); }
  Status bind_one(int index, std::uint64_t v) { return bind(index, static_cast<std::int64_t>(v)); }
  Status bind_one(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Status bind_one(int index, std::string_view v) { return bind(index, v); }
  Status bind_one(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Status bind_one(int index, const char* v) { return bind(index, std::string_view(v)); }
  Status check(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  const FileGuard* guard_ = nullptr;
};

// "BEGIN DEFERRED" (or "BEGIN IMMEDIATE", which takes the write lock at once and
// waits the busy time-out for it) on start; rolled back on destruction unless committed.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  static Result<Transaction> begin(Connection& conn, Mode mode = Mode::Deferred);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Prepares `sql`, binds `args` to ?1, ?2, ... and runs it to the end.
template <class... Args>
Result<std::int64_t> execute(Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Result<std::int64_t>::failure(stmt.error());
  if (auto bound = stmt->bind_all(args...); !bound) return Result<std::int64_t>::failure(bound.error());
  return stmt->run();
}

// Prepares `sql`, binds `args` and calls `on_row(statement)` for every row.
template <class OnRow, class... Args>
Status for_each_row(Connection& conn, std::string_view sql, OnRow&& on_row, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Status::failure(stmt.error());
  if (auto bound = stmt->bind_all(args...); !bound) return bound;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Status::failure(row.error());
    if (!*row) return ok_status();
    on_row(static_cast<const Statement&>(*stmt));
  }
}

}  // namespace kavel::persistence::sqlite
