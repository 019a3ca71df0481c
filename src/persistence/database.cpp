#include "persistence/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "core/json/rfc3339.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/rows.hpp"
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

namespace fs = std::filesystem;

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm"};
constexpr const char* kFileAndJournals[] = {"", "-wal", "-shm"};

// A file that is there and does not begin with SQLite's header is not a database;
// found before SQLite opens it, which would drop its -wal and -shm on closing.
bool has_foreign_header(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0) return false;
  static constexpr char kHeader[] = "SQLite format 3";  // and its terminating zero
  char head[sizeof kHeader] = {};
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status sync_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Status::failure(std::strerror(errno));
  const int rc = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  return rc == 0 ? ok_status() : Status::failure(std::strerror(code));
}

// A rename made durable: the folder that holds both names synced after it.
Status move_durably(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Status::failure(ec.message());
  return sync_path(to.parent_path(), O_RDONLY | O_DIRECTORY);
}

std::string link_name(const fs::path& original) { return original.string() + ".opening"; }

// A journal file's second name left by a start killed while it opened the database: the
// journal as it was before that opening, put back at its name.
void restore_opening_links(const fs::path& db_file) {
  for (const char* suffix : kJournalSuffixes) {
    const fs::path original = db_file.string() + suffix;
    const fs::path link = link_name(original);
    std::error_code ec;
    if (!fs::exists(link, ec)) continue;
    if (same_file(link, original))
      fs::remove(link, ec);
    else
      fs::rename(link, original, ec);
  }
}

// Second names for the journal files while SQLite opens the database: a damaged
// database's journal files stay readable even when SQLite removes them on closing.
struct JournalLinks {
  fs::path db_file;
  std::vector<std::pair<fs::path, fs::path>> links;  // original, link
  std::vector<fs::path> found;  // the journal files there before opening

  explicit JournalLinks(fs::path file) : db_file(std::move(file)) {
    for (const char* suffix : kJournalSuffixes) {
      fs::path original = db_file.string() + suffix;
      fs::path link = link_name(original);
      std::error_code ec;
      if (!fs::exists(original, ec)) continue;
      found.push_back(original);
      fs::create_hard_link(original, link, ec);
      if (!ec) links.emplace_back(std::move(original), std::move(link));
    }
  }
  ~JournalLinks() {
    for (const auto& [original, link] : links) {
      std::error_code ec;
      fs::remove(link, ec);
    }
  }
  bool existed(const fs::path& original) const {
    return std::find(found.begin(), found.end(), original) != found.end();
  }
  // The journal file as it was before opening: the original, or the link when it is gone.
  fs::path before_opening(const fs::path& original) {
    std::error_code ec;
    for (const auto& [o, link] : links)
      if (o == original && !fs::exists(original, ec)) return link;
    return original;
  }
};

// The file that replaces an unused one is made whole beside it, hidden, under the name the
// unused file will be kept as: ".<kept>.salvaging" while it is written, ".<kept>.salvaged"
// once committed and synced. Only then does the unused file move aside and the new one take
// its name, so a start killed anywhere leaves the unused file at its name (the next start
// makes the new file again) or a finished new file (the next start finishes the moves).
constexpr std::string_view kMakingEnd = ".salvaging";
constexpr std::string_view kMadeEnd = ".salvaged";

fs::path beside(const fs::path& kept, std::string_view end) {
  return kept.parent_path() / ("." + kept.filename().string() + std::string(end));
}

// The kept name inside ".<kept><end>", when it is one this open gives.
std::optional<std::string> kept_inside(std::string_view name, std::string_view end) {
  if (name.size() <= 1 + end.size() || name[0] != '.' || !name.ends_with(end)) return std::nullopt;
  const std::string_view kept = name.substr(1, name.size() - 1 - end.size());
  const bool ours = kept.starts_with(texts::kDamagedStem) || kept.starts_with(texts::kForeignStem) ||
                    kept.starts_with(texts::kNewerStem);
  if (!ours || !kept.ends_with(".db")) return std::nullopt;
  return std::string(kept);
}

// A file whose header bears our mark (application_id, bytes 68 to 71, big-endian).
bool has_our_mark(const fs::path& file) {
  unsigned char head[100] = {};
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const long id = (long{head[68]} << 24) | (long{head[69]} << 16) | (long{head[70]} << 8) | long{head[71]};
  return got == sizeof head && id == kApplicationId;
}

// The kept name a finished new file was made for, or none (not one of ours).
std::optional<fs::path> kept_name_of(const fs::path& made) {
  auto kept = kept_inside(made.filename().string(), kMadeEnd);
  if (!kept || !has_our_mark(made)) return std::nullopt;
  return made.parent_path() / *kept;
}

bool is_making_name(std::string_view name) {
  return kept_inside(name, kMakingEnd) || kept_inside(name, std::string(kMakingEnd) + "-journal");
}

// Moves the unused file and its journals still at their names to the kept names, then the
// finished new file into the database's name.
Status put_in_place(const fs::path& made, const fs::path& kept, const fs::path& db_file) {
  for (const char* suffix : kFileAndJournals) {
    const fs::path at_name = db_file.string() + suffix;
    const fs::path to = kept.string() + suffix;
    std::error_code ec;
    if (!fs::exists(at_name, ec) && !fs::is_symlink(at_name, ec)) continue;
    if (fs::exists(to, ec)) {
      // Moved already: what is at the name now is a journal SQLite made anew.
      if (*suffix == '\0') return Status::failure(std::string(texts::kKeptNameTaken) + to.filename().string());
      fs::remove(at_name, ec);
      continue;
    }
    if (auto st = move_durably(at_name, to); !st) return st;
  }
  return move_durably(made, db_file);
}

// A start killed before its new file had its name: partial new files go, a finished one is
// put in place.
Status finish_what_a_killed_start_left(const fs::path& folder) {
  std::vector<fs::path> finished;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    const std::string name = p.filename().string();
    std::error_code ignored;
    if (is_making_name(name)) fs::remove(p, ignored);
    if (kept_name_of(p)) finished.push_back(p);
  }
  std::sort(finished.begin(), finished.end());
  for (const auto& made : finished)
    if (auto st = put_in_place(made, *kept_name_of(made), folder / kDatabaseFileName); !st) return st;
  return ok_status();
}

// Writes the new file beside the unused one, under its partial name: our tables and mark,
// what still reads of a damaged file held open, and the notice. A rolled-back journal, each
// commit synced: no journal is left beside it once closed.
Status make_new_file(const fs::path& making, OpenFailure& failure, DamagedDatabase& damaged, const NoticeOf& notice_of,
                     std::chrono::system_clock::time_point now) {
  auto conn = sqlite::Connection::open(making.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return Status::failure(conn.error());
  if (auto st = conn->exec(kOpenBatch); !st) return st;
  if (auto st = conn->exec("PRAGMA journal_mode=DELETE;PRAGMA synchronous=FULL;"); !st) return st;
  if (auto st = conn->exec(mark_batch().c_str()); !st) return st;
  if (failure.held.is_open()) damaged.copied = copy_readable_rows(failure.held, *conn);
  salvage_step("copied");
  if (notice_of) {
    auto kept_notice = remember_startup_notices(*conn, {notice_of(damaged)}, json::format_rfc3339_utc(now));
    if (!kept_notice) return Status::failure(kept_notice.error());
  }
  return ok_status();
}

}  // namespace

Result<OpenedDatabase> open_database_keeping_damaged(const fs::path& folder, std::chrono::system_clock::time_point now,
                                                     const NoticeOf& notice_of) {
  using R = Result<OpenedDatabase>;
  const auto file = folder / kDatabaseFileName;
  OpenFailure failure;
  restore_opening_links(file);
  if (auto st = finish_what_a_killed_start_left(folder); !st) return R::failure(st.error());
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
  auto failed = [&](const std::string& error) { return R::failure(failure.text + " · " + error); };

  // The file and its journal files move aside together, under one name, once the file that
  // replaces it is whole.
  DamagedDatabase damaged{failure.text, {}, *failure.why, failure.schema, std::nullopt};
  const std::string_view stem = damaged.why == NotUsedBecause::Foreign ? texts::kForeignStem
                                : damaged.why == NotUsedBecause::Newer ? texts::kNewerStem
                                                                       : texts::kDamagedStem;
  const auto kept = unused_name(folder, stem, file_time_stamp(now), ".db");
  std::vector<std::pair<fs::path, fs::path>> moves;  // from, to
  for (const char* suffix : kFileAndJournals) {
    const fs::path original = file.string() + suffix;
    std::error_code ec;
    if (*suffix != '\0' && !journals.existed(original)) continue;
    const auto from = journals.before_opening(original);
    if (!fs::exists(from, ec)) continue;
    moves.emplace_back(from, kept.string() + suffix);
    damaged.kept.emplace_back(kept.string() + suffix);
  }

  const fs::path making = beside(kept, kMakingEnd);
  auto discard = [&] {
    std::error_code ignored;
    fs::remove(making, ignored);
    fs::remove(making.string() + "-journal", ignored);
  };
  discard();
  if (auto st = make_new_file(making, failure, damaged, notice_of, now); !st) {
    discard();
    return failed(st.error());
  }
  failure.held = sqlite::Connection{};  // closed, its log left as found
  // What this open made beside the file is not part of it; a journal that is its own is
  // left with one name (a second name put back by a later start would shadow the new file).
  for (const char* suffix : kJournalSuffixes) {
    const fs::path original = file.string() + suffix;
    std::error_code ec;
    if (!journals.existed(original) || journals.before_opening(original) != original)
      fs::remove(original, ec);
    else
      fs::remove(link_name(original), ec);
  }
  if (auto st = sync_path(making, O_RDONLY); !st) {
    discard();
    return failed(st.error());
  }
  const fs::path made = beside(kept, kMadeEnd);
  if (auto st = move_durably(making, made); !st) {
    discard();
    return failed(st.error());
  }
  salvage_step("made");
  for (const auto& [from, to] : moves) {
    if (auto st = move_durably(from, to); !st) return failed(st.error());
    salvage_step(std::string("moved aside ") + to.filename().string());
  }
  if (auto st = move_durably(made, file); !st) return failed(st.error());
  salvage_step("in place");
  auto fresh = open_at(folder);
  if (auto* f = std::get_if<OpenFailure>(&fresh)) return R::failure(f->text);
  return OpenedDatabase{Database(std::move(std::get<std::unique_ptr<DatabaseState>>(fresh))), std::move(damaged)};
}

}  // namespace kavel::persistence
