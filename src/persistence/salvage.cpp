/*
 * Rescues rows from a damaged database into a fresh one, table by table in the order of a fixed
 * list. For each table it first gathers rowids from several scans, then reads each row alone,
 * checks its texts and JSON, and inserts it. Trouble in the damaged file costs the row at hand,
 * while trouble in the fresh file ends the whole copy with zero counts and an error. A hook shared
 * through one static is told of each table as its copy begins.
 */
#include "persistence/salvage.hpp"

#include <set>

#include "core/json/utf8.hpp"
#include "core/json/value.hpp"

namespace kavel::persistence {

namespace {

// Our tables and their columns, as the open's batch makes them, with the column that holds
// JSON (none: -1). An app_metadata value is JSON but for the plain keys (the LAN keys): it
// is read as JSON when it begins as an object or a list does.
enum class Json { None, Always, WhenShaped };
// json_column counts from 0, and count must equal the number of names in columns: the insert's
// placeholders and the loops over a row are built from it.
struct TableColumns {
  const char* table;
  const char* columns;
  int count;
  int json_column;
  Json json;
};
constexpr TableColumns kTables[] = {
    {"app_metadata", "key,value,updated_utc", 3, 1, Json::WhenShaped},
    {"active_match", "slot,match_id,sequence,updated_utc,payload", 5, 4, Json::Always},
    {"match_event", "match_id,sequence,kind,detail,monotonic_ns,utc", 6, -1, Json::None},
    {"match_event_v2", "match_id,sequence,payload", 3, 2, Json::Always},
    {"match_archive", "match_id,finished_utc,winner,reason,payload", 5, 4, Json::Always},
    {"input_config", "slot,updated_utc,payload", 3, 2, Json::Always},
    {"tournament_document", "tournament_id,name,updated_utc,payload", 4, 3, Json::Always},
};

// Steps from one sequence to the next; a length of 0 marks bytes that form none. An empty text
// passes.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = json::utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The row read as the program reads it: every text UTF-8, the JSON column JSON.
bool reads_whole(const sqlite::Statement& row, const TableColumns& t) {
  for (int c = 0; c < t.count; ++c) {
    const std::string_view text = row.column_view(c);
    if (!is_utf8(text)) return false;
    if (c != t.json_column || t.json == Json::None) continue;
    // A plain value, or an empty one, is accepted as it is; only a text that starts like an object
    // or a list must parse.
    if (t.json == Json::WhenShaped && (text.empty() || (text.front() != '{' && text.front() != '['))) continue;
    if (!json::parse(text).ok()) return false;
  }
  return true;
}

SalvageStepHook& step_hook() {
  static SalvageStepHook hook;
  return hook;
}

// A name cannot be bound as a parameter, so it goes into the SQL in double quotes with inner ones
// doubled: a"b becomes "a""b".
std::string quoted_name(std::string_view name) {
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

// Say rows 40 to 60 of 100 sit on a damaged page: the scan upward yields 1 to 39, the one downward
// 100 to 61, and an index that still reads can add those between. The set drops the repeats and
// hands the ids out in ascending order.
std::set<std::int64_t> readable_rowids(sqlite::Connection& conn, const char* table) {
  std::set<std::int64_t> ids;
  const std::string from = std::string(" FROM ") + table;
  collect_rowids(conn, "SELECT rowid" + from + " NOT INDEXED ORDER BY rowid", ids);
  collect_rowids(conn, "SELECT rowid" + from + " NOT INDEXED ORDER BY rowid DESC", ids);
  std::vector<std::string> indexes;
  (void)sqlite::for_each_row(
      conn, "SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name=?1",
      [&](const sqlite::Statement& row) { indexes.push_back(row.column_text(0)); }, table);
  for (const auto& index : indexes) collect_rowids(conn, "SELECT rowid" + from + " INDEXED BY " + quoted_name(index), ids);
  return ids;
}

}  // namespace

// An empty function takes the hook away again.
void set_salvage_step_hook(SalvageStepHook hook) { step_hook() = std::move(hook); }

void salvage_step(std::string_view step) {
  if (step_hook()) step_hook()(step);
}

namespace {
std::size_t count_of(const std::vector<std::pair<std::string, std::size_t>>& counts, std::string_view table) {
  for (const auto& [name, n] : counts)
    if (name == table) return n;
  return 0;
}
}  // namespace

std::size_t CopiedRows::of(std::string_view table) const { return count_of(tables, table); }

std::size_t CopiedRows::unreadable_of(std::string_view table) const { return count_of(unreadable_tables, table); }

CopiedRows copy_readable_rows(sqlite::Connection& damaged, sqlite::Connection& fresh) {
  CopiedRows out;
  // Wipes the counts gathered so far, since without the commit none of those rows stay, but still
  // lists each table with 0.
  auto failed = [&](std::string error) {
    out = CopiedRows{};
    for (const auto& t : kTables) {
      out.tables.emplace_back(t.table, 0);
      out.unreadable_tables.emplace_back(t.table, 0);
    }
    out.error = std::move(error);
    return out;
  };
  // The write lock on the fresh file is asked for at the start, so a refusal shows before any row
  // is read.
  auto tx = sqlite::Transaction::begin(fresh, sqlite::Transaction::Mode::Immediate);
  if (!tx) return failed(tx.error());
  for (const auto& t : kTables) {
    salvage_step(std::string("copy ") + t.table);
    std::size_t copied = 0, unreadable = 0;
    const auto ids = readable_rowids(damaged, t.table);
    auto read = damaged.prepare(std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE rowid=?1");
    std::string params;
    // For three columns this gives ?1,?2,?3.
    for (int i = 1; i <= t.count; ++i) params += (i > 1 ? ",?" : "?") + std::to_string(i);
    // A row whose key the fresh table already holds is skipped and adds 0 to the copied count,
    // rather than ending the copy.
    auto write = fresh.prepare(std::string("INSERT OR IGNORE INTO ") + t.table + "(" + t.columns + ") VALUES(" +
                               params + ")");
    if (!write) return failed(write.error());
    // A table the damaged file lacks (an earlier version's) has nothing to copy.
    for (const auto id : read ? ids : std::set<std::int64_t>{}) {
      if (!read->bind(1, id)) {
        ++unreadable;
        continue;
      }
      auto row = read->step();
      if (!row || !*row || !reads_whole(*read, t)) {
        // An error or a row that fails the checks counts as unreadable. A rowid that finds no row,
        // as an index out of step with its table can give, counts as nothing.
        if (!row || *row) ++unreadable;
        (void)read->reset();
        continue;
      }
      for (int c = 0; c < t.count; ++c)
        if (auto st = write->bind_column(c + 1, *read, c); !st) return failed(st.error());
      // The insert runs before the read statement is reset, because SQLite keeps column values
      // valid only until the next step or reset.
      auto done = write->run();
      if (!done) return failed(done.error());
      copied += static_cast<std::size_t>(*done);
      if (auto st = write->reset(); !st) return failed(st.error());
      (void)read->reset();
    }
    out.tables.emplace_back(t.table, copied);
    out.unreadable_tables.emplace_back(t.table, unreadable);
    out.unreadable += unreadable;
  }
  // The counts hold only once this succeeds; a failed commit answers zeros like the failures
  // before it.
  if (auto st = tx->commit(); !st) return failed(st.error());
  return out;
}

}  // namespace kavel::persistence
