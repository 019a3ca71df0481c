#include "persistence/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "core/json/rfc3339.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/salvage.hpp"
#include "persistence/schema.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {

Database::Database(std::unique_ptr<DatabaseState> shared) : shared_(std::move(shared)) {}

Database::~Database() = default;

const std::filesystem::path& Database::folder() const { return shared_->folder; }

std::chrono::system_clock::time_point Database::now() const {
  return shared_->clock ? shared_->clock() : std::chrono::system_clock::now();
}

std::string Database::now_utc() const { return json::format_rfc3339_utc(now()); }

void Database::set_wall_clock(WallClock clock) { shared_->clock = std::move(clock); }

BusyWaitScope::BusyWaitScope(sqlite::Connection& conn, BusyWait wait) {
  if (wait == BusyWait::Never && conn.set_busy_timeout(0).ok()) conn_ = &conn;
}

BusyWaitScope::~BusyWaitScope() {
  if (conn_) (void)conn_->set_busy_timeout(kBusyTimeoutMs);
}

WriteOutcome write_failure(const sqlite::Connection& conn, std::string error) {
  WriteOutcome out;
  out.busy = (conn.last_error_code() & 0xff) == SQLITE_BUSY;
  out.error = std::move(error);
  return out;
}

void Database::abandon_connection() {
  auto session = lock();
  session.connection().abandon();
  std::lock_guard merging(shared_->merge_mutex);
  shared_->merger.abandon();
}

Status Database::merge_log_aside() {
  DatabaseState& s = *shared_;
  std::lock_guard merging(s.merge_mutex);
  if (!s.merger.is_open()) {
    auto conn = sqlite::Connection::open(file_path().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn) return Status::failure(conn.error());
    // Only the main connection merges on closing.
    if (auto st = conn->set_checkpoint_on_close(false); !st) return st;
    // A connection opens the log at its first read; until then a checkpoint does nothing.
    if (auto st = conn->exec("SELECT count(*) FROM sqlite_schema"); !st) return st;
    s.merger = std::move(conn.value());
    s.merged_aside.store(true);
  }
  int pages = s.log_pages.load();
  if (pages < kLogMergePages) return ok_status();
  auto st = s.merger.checkpoint();
  // A commit since then tells the log's size itself.
  if (st) s.log_pages.compare_exchange_strong(pages, 0);
  return st;
}

namespace {

// What opening failed with; `why` set when the file is kept aside rather than the open
// failing.
struct OpenFailure {
  OpenFailure() = default;
  explicit OpenFailure(std::string t, std::optional<NotUsedBecause> w = std::nullopt, std::int64_t s = 0)
      : text(std::move(t)), why(w), schema(s) {}
  std::string text;
  std::optional<NotUsedBecause> why;
  std::int64_t schema = 0;
  // A file of ours found damaged: still open (never merging its log), to copy out what reads.
  sqlite::Connection held;
};

bool is_damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<NotUsedBecause> damaged_if(int code) {
  if (is_damage_code(code)) return NotUsedBecause::Damaged;
  return std::nullopt;
}

// The schema's objects ("table app_metadata", "index sqlite_autoindex_..."), each with its
// columns (name, type, not null, key position) for a table.
using Shape = std::map<std::string, std::vector<std::string>>;

Result<Shape> read_shape(sqlite::Connection& conn) {
  Shape shape;
  std::vector<std::string> tables;
  auto listed = sqlite::for_each_row(conn, "SELECT type,name FROM sqlite_master", [&](const sqlite::Statement& row) {
    shape[row.column_text(0) + " " + row.column_text(1)];
    if (row.column_text(0) == "table") tables.push_back(row.column_text(1));
  });
  if (!listed) return Result<Shape>::failure(listed.error());
  for (const auto& table : tables) {
    auto& columns = shape["table " + table];
    auto read = sqlite::for_each_row(
        conn, "SELECT name,type,\"notnull\",pk FROM pragma_table_info(?1) ORDER BY cid",
        [&](const sqlite::Statement& row) {
          columns.push_back(row.column_text(0) + " " + row.column_text(1) + " " + row.column_text(2) + " " +
                            row.column_text(3));
        },
        table);
    if (!read) return Result<Shape>::failure(read.error());
  }
  return shape;
}

// Our own schema as SQLite holds it, built once in memory from the same statements.
const Shape& our_shape() {
  static const Shape shape = [] {
    auto mem = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!mem || !mem->exec(kOpenBatch)) return Shape{};
    auto read = read_shape(*mem);
    return read ? *read : Shape{};
  }();
  return shape;
}

Result<std::int64_t> pragma_number(sqlite::Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Result<std::int64_t>::failure(stmt.error());
  auto row = stmt->step();
  if (!row) return Result<std::int64_t>::failure(row.error());
  return *row ? stmt->column_int(0) : 0;
}

// What the file at the database's name is, read before anything is written into it.
enum class FileKind { Marked, ToMark, Foreign, Newer };
struct Examined {
  FileKind kind = FileKind::Foreign;
  std::int64_t schema = 0;
};

Result<Examined> examine(sqlite::Connection& conn) {
  using R = Result<Examined>;
  auto app = pragma_number(conn, "PRAGMA application_id");
  if (!app) return R::failure(app.error());
  auto version = pragma_number(conn, "PRAGMA user_version");
  if (!version) return R::failure(version.error());
  if (*app == kApplicationId) {
    if (*version > kSchemaVersion) return Examined{FileKind::Newer, *version};
    return Examined{*version == kSchemaVersion ? FileKind::Marked : FileKind::ToMark, *version};
  }
  if (*app != 0) return Examined{FileKind::Foreign, *version};
  auto shape = read_shape(conn);
  if (!shape) return R::failure(shape.error());
  const Shape& ours = our_shape();
  if (*version == 0) {
    // New, or an earlier version's: nothing but our tables with our columns.
    for (const auto& [object, columns] : *shape) {
      auto it = ours.find(object);
      if (it == ours.end() || it->second != columns) return Examined{FileKind::Foreign, 0};
    }
    return Examined{FileKind::ToMark, 0};
  }
  // A newer version that marked only its schema: every table of ours is there.
  if (*version > kSchemaVersion) {
    bool all_ours = !ours.empty();
    for (const auto& [object, columns] : ours)
      if (object.rfind("table ", 0) == 0 && !shape->contains(object)) all_ours = false;
    if (all_ours) return Examined{FileKind::Newer, *version};
  }
  return Examined{FileKind::Foreign, *version};
}

// Every page of the file read once: true when all read as they should.
Result<bool> whole_file_reads(sqlite::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA quick_check(1)");
  if (!stmt) return Result<bool>::failure(stmt.error());
  auto row = stmt->step();
  if (!row) return Result<bool>::failure(row.error());
  return *row && stmt->column_text(0) == "ok";
}

std::string mark_batch() {
  return "BEGIN IMMEDIATE;PRAGMA application_id=" + std::to_string(kApplicationId) +
         ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
}

std::variant<std::unique_ptr<DatabaseState>, OpenFailure> open_at(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return OpenFailure{ec.message()};
  // An absolute path never reads as a "file:" URI name.
  auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return OpenFailure{ec.message()};

  auto state = std::make_unique<DatabaseState>();
  state->folder = absolute.lexically_normal();
  const auto path = (state->folder / kDatabaseFileName).string();
  auto conn = sqlite::Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return OpenFailure{conn.error()};
  if (auto st = conn->set_busy_timeout(kBusyTimeoutMs); !st) return OpenFailure{st.error()};
  // Until the file is known to be ours, closing leaves its write-ahead log as found.
  if (auto st = conn->set_checkpoint_on_close(false); !st) return OpenFailure{st.error()};
  auto found = examine(*conn);
  if (!found) return OpenFailure{found.error(), damaged_if(conn->last_error_code())};
  if (found->kind == FileKind::Foreign) return OpenFailure{std::string(texts::kForeignDatabase), NotUsedBecause::Foreign};
  if (found->kind == FileKind::Newer)
    return OpenFailure{std::string(texts::kNewerDatabase) + std::to_string(found->schema) + ")", NotUsedBecause::Newer,
                       found->schema};
  // The whole file is looked at before anything is written into it: a damaged page anywhere
  // is found now, and the file stays open, unmerged, for what still reads.
  // Any other failure of this read (a disk that does not answer) is left to the reads themselves.
  auto whole = whole_file_reads(*conn);
  if (whole ? !*whole : is_damage_code(conn->last_error_code())) {
    OpenFailure failure{whole ? std::string(sqlite3_errstr(SQLITE_CORRUPT)) : whole.error(), NotUsedBecause::Damaged};
    failure.held = std::move(conn.value());
    return failure;
  }
  if (auto st = conn->set_checkpoint_on_close(true); !st) return OpenFailure{st.error()};
  if (auto st = conn->exec(kOpenBatch); !st) return OpenFailure{st.error(), damaged_if(conn->last_error_code())};
  if (found->kind == FileKind::ToMark) {
    if (auto st = conn->exec(mark_batch().c_str()); !st) return OpenFailure{st.error(), damaged_if(conn->last_error_code())};
  }
  if (auto st = conn->guard_file(path, std::string(texts::kDatabaseVanished) + path); !st) return OpenFailure{st.error()};
  state->connection = std::move(conn.value());
  DatabaseState* shared = state.get();
  shared->connection.on_wal_commit([shared](int pages) {
    shared->log_pages.store(pages);
    if (pages >= kLogMergePages && (!shared->merged_aside.load() || pages >= kLogMergeInCommitPages))
      (void)shared->connection.checkpoint();
  });
  return state;
}

}  // namespace

Result<Database> open_database(const std::filesystem::path& folder) {
  auto opened = open_at(folder);
  if (auto* failure = std::get_if<OpenFailure>(&opened)) return Result<Database>::failure(failure->text);
  return Database(std::move(std::get<std::unique_ptr<DatabaseState>>(opened)));
}

namespace {

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm"};

// A file that is there and does not begin with SQLite's header is not a database;
// found before SQLite opens it, which would drop its -wal and -shm on closing.
bool has_foreign_header(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return false;
  static constexpr char kHeader[] = "SQLite format 3";  // and its terminating zero
  char head[sizeof kHeader] = {};
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0;
}

// Second names for the journal files while SQLite opens the database: a damaged
// database's journal files stay readable even when SQLite removes them on closing.
struct JournalLinks {
  std::filesystem::path db_file;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links;  // original, link
  std::vector<std::filesystem::path> found;  // the journal files there before opening

  explicit JournalLinks(std::filesystem::path file) : db_file(std::move(file)) {
    for (const char* suffix : kJournalSuffixes) {
      std::filesystem::path original = db_file.string() + suffix;
      std::filesystem::path link = original.string() + ".opening";
      std::error_code ec;
      std::filesystem::remove(link, ec);
      if (!std::filesystem::exists(original, ec)) continue;
      found.push_back(original);
      std::filesystem::create_hard_link(original, link, ec);
      if (!ec) links.emplace_back(std::move(original), std::move(link));
    }
  }
  ~JournalLinks() {
    for (const auto& [original, link] : links) {
      std::error_code ec;
      std::filesystem::remove(link, ec);
    }
  }
  bool existed(const std::filesystem::path& original) const {
    return std::find(found.begin(), found.end(), original) != found.end();
  }
  // The journal file as it was before opening: the original, or the link when it is gone.
  std::filesystem::path before_opening(const std::filesystem::path& original) {
    std::error_code ec;
    for (const auto& [o, link] : links)
      if (o == original && !std::filesystem::exists(original, ec)) return link;
    return original;
  }
};

}  // namespace

Result<OpenedDatabase> open_database_keeping_damaged(const std::filesystem::path& folder,
                                                     std::chrono::system_clock::time_point now) {
  using R = Result<OpenedDatabase>;
  const auto file = folder / kDatabaseFileName;
  OpenFailure failure;
  JournalLinks journals(file);
  if (has_foreign_header(file)) {
    failure = OpenFailure{sqlite3_errstr(SQLITE_NOTADB), NotUsedBecause::Damaged};
  } else {
    auto opened = open_at(folder);
    if (auto* db = std::get_if<std::unique_ptr<DatabaseState>>(&opened))
      return OpenedDatabase{Database(std::move(*db)), std::nullopt};
    failure = std::move(std::get<OpenFailure>(opened));
    if (!failure.why) return R::failure(failure.text);
  }

  // The file and its journal files move aside together, under one name.
  DamagedDatabase damaged{failure.text, {}, *failure.why, failure.schema, std::nullopt};
  const std::string_view stem = damaged.why == NotUsedBecause::Foreign ? texts::kForeignStem
                                : damaged.why == NotUsedBecause::Newer ? texts::kNewerStem
                                                                       : texts::kDamagedStem;
  const auto kept = unused_name(folder, stem, file_time_stamp(now), ".db");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path original = file.string() + suffix;
    const auto from = journals.before_opening(original);
    std::error_code ec;
    if (*suffix != '\0' && !journals.existed(original)) {
      std::filesystem::remove(original, ec);  // made by this open, not part of the file kept
      continue;
    }
    if (!std::filesystem::exists(from, ec)) continue;
    const auto to = kept.string() + suffix;
    std::filesystem::rename(from, to, ec);
    if (ec) return R::failure(failure.text + " · " + ec.message());
    if (from != original) std::filesystem::remove(original, ec);  // what SQLite made anew
    damaged.kept.emplace_back(to);
  }
  auto fresh = open_at(folder);
  if (auto* f = std::get_if<OpenFailure>(&fresh)) return R::failure(f->text);
  auto state = std::move(std::get<std::unique_ptr<DatabaseState>>(fresh));
  // The file kept aside is still open under its old name's handle: what reads goes across.
  if (failure.held.is_open()) damaged.copied = copy_readable_rows(failure.held, state->connection);
  return OpenedDatabase{Database(std::move(state)), std::move(damaged)};
}

}  // namespace kavel::persistence
