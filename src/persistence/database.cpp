#include "persistence/database.hpp"

#include <sqlite3.h>

#include <system_error>

#include "core/json/rfc3339.hpp"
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

void Database::abandon_connection() {
  auto session = lock();
  session.connection().abandon();
}

Result<Database> open_database(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Result<Database>::failure(ec.message());
  // An absolute path never reads as a "file:" URI name.
  auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) return Result<Database>::failure(ec.message());

  auto state = std::make_unique<DatabaseState>();
  state->folder = absolute.lexically_normal();
  const auto path = (state->folder / kDatabaseFileName).string();
  auto conn = sqlite::Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return Result<Database>::failure(conn.error());
  if (auto st = conn->set_busy_timeout(kBusyTimeoutMs); !st) return Result<Database>::failure(st.error());
  if (auto st = conn->exec(kOpenBatch); !st) return Result<Database>::failure(st.error());
  state->connection = std::move(conn.value());
  return Database(std::move(state));
}

}  // namespace kavel::persistence
