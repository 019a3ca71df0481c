/*
 * Wraps SQLite's C handles and turns failures into values with a text. A Connection opens the
 * database and prepares Statements, which borrow its file guard and so must not outlive it. Error
 * texts are SQLite's own unless the commit hook refused a commit, when the guard's text takes
 * their place. A Transaction sends BEGIN, COMMIT and ROLLBACK through the Connection it points to,
 * so that object must neither move nor die while the transaction is open.
 */
#include "persistence/sqlite.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace kavel::persistence::sqlite {

// The file as it was when the guard was set. Device and inode together tell it from another file
// put under the same path.
struct FileGuard {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string vanished_text;
};

namespace {

// The commit hook: non-zero turns the commit into a rollback.
int refuse_moved_file(void* arg) {
  const auto* guard = static_cast<const FileGuard*>(arg);
  struct stat st {};
  // With inode 40 guarded and inode 41 now at the path, this gives 1 and the commit is rolled
  // back, although the name exists.
  if (::stat(guard->path.c_str(), &st) == 0) return st.st_dev == guard->dev && st.st_ino == guard->ino ? 0 : 1;
  // Only a name that is gone; any other failure to look is left to SQLite's own write.
  return errno == ENOENT || errno == ENOTDIR ? 1 : 0;
}

// SQLite's text of the last failure, or the guard's when its hook refused the commit.
std::string error_text(sqlite3* db, const FileGuard* guard) {
  // The extended code is needed here: the plain SQLITE_CONSTRAINT also covers a duplicate key,
  // which must keep SQLite's own text.
  if (guard != nullptr && sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_COMMITHOOK) return guard->vanished_text;
  return sqlite3_errmsg(db);
}

Status failure_text(sqlite3* db, int rc, const FileGuard* guard = nullptr) {
  if (db != nullptr) return Status::failure(error_text(db, guard));
  return Status::failure(sqlite3_errstr(rc));
}

}  // namespace

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message lives in the handle, so it is copied before the close. A failed open normally
    // still yields a handle to close; without one, the text comes from the code alone.
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Result<Connection>::failure(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection() = default;
Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), guard_(std::move(other.guard_)), wal_hook_(std::move(other.wal_hook_)) {
  // Only one object may close the handle. The moved pointers keep the heap addresses that SQLite's
  // hooks were given.
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Close comes first because the old handle's hooks point into the guard and WAL hook replaced
    // below.
    close();
    db_ = other.db_;
    guard_ = std::move(other.guard_);
    wal_hook_ = std::move(other.wal_hook_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // With statements still unfinalised, sqlite3_close_v2 succeeds and the handle lives on until the
  // last of them is finalised.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::abandon() {
  if (db_ == nullptr) return;
  // Still reachable, so a leak check does not count it: it was left open on purpose.
  static std::mutex mutex;
  static auto* abandoned = new std::vector<sqlite3*>();
  std::lock_guard lock(mutex);
  abandoned->push_back(db_);
  db_ = nullptr;
}

Status Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok_status();
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  // COMMIT runs through exec, so a refusal by the hook surfaces here.
  if (guard_ && sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_COMMITHOOK) text = guard_->vanished_text;
  return Status::failure(std::move(text));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminating zero. Only the first statement in `sql`
  // is compiled.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return Result<Statement>::failure(std::move(text));
  }
  return Statement(db_, stmt, guard_.get());
}

Status Connection::set_busy_timeout(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  return rc == SQLITE_OK ? ok_status() : failure_text(db_, rc);
}

Status Connection::set_checkpoint_on_close(bool on) {
  // SQLite's switch is negative: 1 forbids the checkpoint, so on = true passes 0.
  const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
  return rc == SQLITE_OK ? ok_status() : failure_text(db_, rc);
}

// Statements take the guard pointer when they are prepared, so set the guard before preparing any.
// If the path cannot be looked up, the earlier guard and hook stay in force.
Status Connection::guard_file(const std::string& path, std::string vanished_text) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::failure(std::strerror(errno));
  guard_ = std::make_unique<FileGuard>(FileGuard{path, st.st_dev, st.st_ino, std::move(vanished_text)});
  sqlite3_commit_hook(db_, refuse_moved_file, guard_.get());
  return ok_status();
}

bool Connection::file_at_name() const { return !guard_ || refuse_moved_file(guard_.get()) == 0; }

void Connection::on_wal_commit(WalHook hook) {
  wal_hook_ = std::make_unique<WalHook>(std::move(hook));
  sqlite3_wal_hook(
      db_,
      [](void* arg, sqlite3*, const char*, int pages) {
        (*static_cast<WalHook*>(arg))(pages);
        // Another code would make the statement report an error although its commit has already
        // happened.
        return SQLITE_OK;
      },
      wal_hook_.get());
}

Status Connection::checkpoint() {
  // Success does not mean the whole log was copied: pages held back by a reader stay in it, and
  // the counts that would show this are not requested.
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_OK ? ok_status() : failure_text(db_, rc);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return db_ != nullptr ? error_text(db_, guard_.get()) : std::string(); }

int Connection::last_error_code() const { return db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_OK; }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), guard_(other.guard_) {
  // The statement is the one thing owned here; finalising null does nothing, so the emptied source
  // can be destroyed.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    guard_ = other.guard_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::check(int rc) const { return rc == SQLITE_OK ? ok_status() : failure_text(db_, rc, guard_); }

Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end after the call. A view whose
  // data() is null binds NULL, whereas "" binds empty text.
  return check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Status Statement::bind_column(int index, const Statement& row, int column) {
  // Parameters count from 1 but columns from 0: the first column goes to ?1 with index 1, column
  // 0. The value is copied, so `row` may step on afterwards.
  return check(sqlite3_bind_value(stmt_, index, sqlite3_column_value(row.stmt_, column)));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Result<bool>::failure(error_text(db_, guard_));
}

Result<std::int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return Result<std::int64_t>::failure(row.error());
    if (!*row) break;
  }
  // The count belongs to the connection's last INSERT, UPDATE or DELETE; after a SELECT it is
  // still that of an earlier statement.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Status Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step has already returned, so its
  // result is not checked.
  sqlite3_reset(stmt_);
  return check(sqlite3_clear_bindings(stmt_));
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const { return std::string(column_view(column)); }

std::string_view Statement::column_view(int column) const {
  // The text is fetched before its size because fetching may convert the value to UTF-8, and the
  // size must be that of the converted text. NULL gives an empty view, the same as empty text.
  const auto* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // The type is asked first, since it is undefined once reading the text has converted the value.
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  // Deferred takes no lock yet, so a busy database may show only at a later statement.
  const char* sql = mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (auto st = conn.exec(sql); !st) return Result<Transaction>::failure(st.error());
  return Transaction(conn);
}

Status Transaction::commit() {
  if (conn_ == nullptr) return ok_status();
  auto st = conn_->exec("COMMIT");
  // A COMMIT that fails as busy leaves the transaction open; keeping conn_ lets the caller try
  // again or the destructor roll back.
  if (st) conn_ = nullptr;
  return st;
}

void Transaction::rollback() {
  if (conn_ == nullptr) return;
  (void)conn_->exec("ROLLBACK");
  // Cleared whatever ROLLBACK returned: after a commit refused by the hook, SQLite has already
  // rolled back and ROLLBACK itself fails.
  conn_ = nullptr;
}

}  // namespace kavel::persistence::sqlite
