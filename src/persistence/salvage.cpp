#include "persistence/salvage.hpp"

#include <set>

namespace kavel::persistence {

namespace {

// Our tables and their columns, as the open's batch makes them.
struct TableColumns {
  const char* table;
  const char* columns;
  int count;
};
constexpr TableColumns kTables[] = {
    {"app_metadata", "key,value,updated_utc", 3},
    {"active_match", "slot,match_id,sequence,updated_utc,payload", 5},
    {"match_event", "match_id,sequence,kind,detail,monotonic_ns,utc", 6},
    {"match_event_v2", "match_id,sequence,payload", 3},
    {"match_archive", "match_id,finished_utc,winner,reason,payload", 5},
    {"input_config", "slot,updated_utc,payload", 3},
    {"tournament_document", "tournament_id,name,updated_utc,payload", 4},
};

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// The rowids a scan yields before it meets a damaged page (or its end).
void collect_rowids(sqlite::Connection& conn, const std::string& sql, std::set<std::int64_t>& out) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) return;
    out.insert(stmt->column_int(0));
  }
}

std::set<std::int64_t> readable_rowids(sqlite::Connection& conn, const char* table) {
  std::set<std::int64_t> ids;
  const std::string from = std::string(" FROM ") + table;
  collect_rowids(conn, "SELECT rowid" + from + " NOT INDEXED ORDER BY rowid", ids);
  collect_rowids(conn, "SELECT rowid" + from + " NOT INDEXED ORDER BY rowid DESC", ids);
  std::vector<std::string> indexes;
  (void)sqlite::for_each_row(
      conn, "SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name=?1",
      [&](const sqlite::Statement& row) { indexes.push_back(row.column_text(0)); }, table);
  for (const auto& index : indexes) collect_rowids(conn, "SELECT rowid" + from + " INDEXED BY " + quoted(index), ids);
  return ids;
}

}  // namespace

std::size_t CopiedRows::of(std::string_view table) const {
  for (const auto& [name, n] : tables)
    if (name == table) return n;
  return 0;
}

CopiedRows copy_readable_rows(sqlite::Connection& damaged, sqlite::Connection& fresh) {
  CopiedRows out;
  auto failed = [&](std::string error) {
    out = CopiedRows{};
    for (const auto& t : kTables) out.tables.emplace_back(t.table, 0);
    out.error = std::move(error);
    return out;
  };
  auto tx = sqlite::Transaction::begin(fresh, sqlite::Transaction::Mode::Immediate);
  if (!tx) return failed(tx.error());
  for (const auto& t : kTables) {
    std::size_t copied = 0;
    const auto ids = readable_rowids(damaged, t.table);
    auto read = damaged.prepare(std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE rowid=?1");
    std::string params;
    for (int i = 1; i <= t.count; ++i) params += (i > 1 ? ",?" : "?") + std::to_string(i);
    auto write = fresh.prepare(std::string("INSERT OR IGNORE INTO ") + t.table + "(" + t.columns + ") VALUES(" +
                               params + ")");
    if (!write) return failed(write.error());
    // A table the damaged file lacks (an earlier version's) has nothing to copy.
    for (const auto id : read ? ids : std::set<std::int64_t>{}) {
      if (!read->bind(1, id)) {
        ++out.unreadable;
        continue;
      }
      auto row = read->step();
      if (!row || !*row) {
        if (!row) ++out.unreadable;
        (void)read->reset();
        continue;
      }
      for (int c = 0; c < t.count; ++c)
        if (auto st = write->bind_column(c + 1, *read, c); !st) return failed(st.error());
      auto done = write->run();
      if (!done) return failed(done.error());
      copied += static_cast<std::size_t>(*done);
      if (auto st = write->reset(); !st) return failed(st.error());
      (void)read->reset();
    }
    out.tables.emplace_back(t.table, copied);
  }
  if (auto st = tx->commit(); !st) return failed(st.error());
  return out;
}

}  // namespace kavel::persistence
