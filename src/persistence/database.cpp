#include "persistence/database.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <variant>

#include "core/json/rfc3339.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/schema.hpp"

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
}

namespace {

// What opening failed with; `damaged` when SQLite says the file itself is broken.
struct OpenFailure {
  std::string text;
  bool damaged = false;
};

bool is_damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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
  if (auto st = conn->exec(kOpenBatch); !st) return OpenFailure{st.error(), is_damage_code(conn->last_error_code())};
  // The start reads the active match first: a damaged page there is found now. Any other
  // failure of this read is left to the reads themselves.
  if (auto st = conn->exec(kOpenProbe); !st && is_damage_code(conn->last_error_code()))
    return OpenFailure{st.error(), true};
  state->connection = std::move(conn.value());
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

  explicit JournalLinks(std::filesystem::path file) : db_file(std::move(file)) {
    for (const char* suffix : kJournalSuffixes) {
      std::filesystem::path original = db_file.string() + suffix;
      std::filesystem::path link = original.string() + ".opening";
      std::error_code ec;
      std::filesystem::remove(link, ec);
      if (!std::filesystem::exists(original, ec)) continue;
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
    failure = OpenFailure{sqlite3_errstr(SQLITE_NOTADB), true};
  } else {
    auto opened = open_at(folder);
    if (auto* db = std::get_if<std::unique_ptr<DatabaseState>>(&opened))
      return OpenedDatabase{Database(std::move(*db)), std::nullopt};
    failure = std::get<OpenFailure>(opened);
    if (!failure.damaged) return R::failure(failure.text);
  }

  // The damaged file and its journal files move aside together, under one name.
  DamagedDatabase damaged{failure.text, {}};
  const auto kept = unused_name(folder, "kavel-dorun-damaged-", file_time_stamp(now), ".db");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path original = file.string() + suffix;
    const auto from = journals.before_opening(original);
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) continue;
    const auto to = kept.string() + suffix;
    std::filesystem::rename(from, to, ec);
    if (ec) return R::failure(failure.text + " · " + ec.message());
    if (from != original) std::filesystem::remove(original, ec);  // what SQLite made anew
    damaged.kept.emplace_back(to);
  }
  auto fresh = open_at(folder);
  if (auto* f = std::get_if<OpenFailure>(&fresh)) return R::failure(f->text);
  return OpenedDatabase{Database(std::move(std::get<std::unique_ptr<DatabaseState>>(fresh))), std::move(damaged)};
}

}  // namespace kavel::persistence
