/*
 * Reads and writes small records by key, through one shared upsert and one shared single-value
 * read that each hold the database session while they run. Startup notices and inbox items have no
 * table of their own: both live in app_metadata, the notices as one JSON array under a fixed key,
 * the inbox as one row per item under a key prefix. Notices pile up until they are forgotten;
 * inbox items are kept, listed and then dropped by id. The order of the inbox rests on rowid, so
 * an update must not replace the row.
 */
#include "persistence/rows.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {

namespace {

using OptionalText = Result<std::optional<std::string>>;

// Arguments bind in order to ?1, ?2 and so on, so their order must follow the numbers in the SQL.
template <class... Args>
Status upsert(Database& db, std::string_view sql, const Args&... args) {
  auto session = db.lock();
  auto done = sqlite::execute(session.connection(), sql, args...);
  if (!done) return Status::failure(done.error());
  return ok_status();
}

// Answers the first column of the first row. A query without a row is a success that holds none,
// which keeps "not stored" apart from a failed read. The statement is declared after the session,
// so it is destroyed before the session is.
template <class... Args>
OptionalText read_text(Database& db, std::string_view sql, const Args&... args) {
  auto session = db.lock();
  auto stmt = session.connection().prepare(sql);
  if (!stmt) return OptionalText::failure(stmt.error());
  if (auto bound = stmt->bind_all(args...); !bound) return OptionalText::failure(bound.error());
  auto row = stmt->step();
  if (!row) return OptionalText::failure(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

}  // namespace

Status put_app_metadata(Database& db, std::string_view key, std::string_view value) {
  const auto now = db.now_utc();
  return upsert(db,
                "INSERT INTO app_metadata(key,value,updated_utc) VALUES(?1,?2,?3) "
                "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_utc=excluded.updated_utc",
                key, value, now);
}

OptionalText read_app_metadata(Database& db, std::string_view key) {
  return read_text(db, "SELECT value FROM app_metadata WHERE key=?1", key);
}

// The slot is the constant 1, so a second save meets the conflict and overwrites the one row that
// read_input_config looks up.
Status save_input_config(Database& db, std::string_view payload) {
  const auto now = db.now_utc();
  return upsert(db,
                "INSERT INTO input_config(slot,updated_utc,payload) VALUES(1,?1,?2) "
                "ON CONFLICT(slot) DO UPDATE SET updated_utc=excluded.updated_utc,payload=excluded.payload",
                now, payload);
}

OptionalText read_input_config(Database& db) {
  return read_text(db, "SELECT payload FROM input_config WHERE slot=1");
}

// The name is stored beside the payload as a column of its own; both are replaced together, so the
// caller must pass a name that fits the payload.
Status upsert_tournament_document(Database& db, std::string_view tournament_id, std::string_view name,
                                  std::string_view payload) {
  const auto now = db.now_utc();
  return upsert(db,
                "INSERT INTO tournament_document(tournament_id,name,updated_utc,payload) VALUES(?1,?2,?3,?4) "
                "ON CONFLICT(tournament_id) DO UPDATE SET name=excluded.name,"
                "updated_utc=excluded.updated_utc,payload=excluded.payload",
                tournament_id, name, now, payload);
}

OptionalText read_tournament_document(Database& db, std::string_view tournament_id) {
  return read_text(db, "SELECT payload FROM tournament_document WHERE tournament_id=?1", tournament_id);
}

namespace {

// A missing row or a value that is not an array counts as no notices, and items that are not
// strings are passed over, so a spoiled value does not stop the start.
std::vector<std::string> notices_from(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  auto parsed = json::read_tree(*text).value;
  if (!parsed.is_array()) return out;
  for (const auto& item : parsed)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

// Takes no lock itself: for a connection of a Database the caller must hold the session, as the
// overload below does.
Result<std::vector<std::string>> remember_startup_notices(sqlite::Connection& conn, const std::vector<std::string>& fresh,
                                                          const std::string& now_utc) {
  using R = Result<std::vector<std::string>>;
  std::optional<std::string> stored;
  auto read = sqlite::for_each_row(
      conn, "SELECT value FROM app_metadata WHERE key=?1", [&](const sqlite::Statement& row) { stored = row.column_text(0); },
      std::string_view(kPendingNoticesKey));
  if (!read) return R::failure(read.error());
  auto all = notices_from(stored);
  const auto before = all.size();
  // The search covers what this loop has already added, so repeats within fresh drop out too:
  // stored a, b with fresh b, c, c gives a, b, c.
  for (const auto& line : fresh)
    if (std::find(all.begin(), all.end(), line) == all.end()) all.push_back(line);
  // The list only grows here, so an equal size means nothing new, and the row with its time stays
  // untouched.
  if (all.size() != before) {
    // The replace handler puts a substitute character where a notice is not valid UTF-8; the
    // default one would throw.
    auto done = sqlite::execute(conn,
                                "INSERT INTO app_metadata(key,value,updated_utc) VALUES(?1,?2,?3) "
                                "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_utc=excluded.updated_utc",
                                std::string_view(kPendingNoticesKey),
                                nlohmann::json(all).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), now_utc);
    if (!done) return R::failure(done.error());
  }
  return all;
}

Result<std::vector<std::string>> remember_startup_notices(Database& db, const std::vector<std::string>& fresh) {
  const auto now = db.now_utc();
  // One session spans the read and the write, so two callers cannot both start from the same old
  // list and lose a notice.
  auto session = db.lock();
  return remember_startup_notices(session.connection(), fresh, now);
}

// Leaves the row in place with an empty array, which notices_from reads as no notices.
Status forget_startup_notices(Database& db) { return put_app_metadata(db, kPendingNoticesKey, "[]"); }

namespace {

// Inbox items are app_metadata rows under "tournament_inbox/" + kind + "/" + id.
std::string inbox_prefix(std::string_view kind) { return "tournament_inbox/" + std::string(kind) + "/"; }

}  // namespace

Status keep_inbox_item(Database& db, std::string_view kind, std::string_view id, std::string_view payload,
                       std::size_t cap) {
  const auto now = db.now_utc();
  const std::string prefix = inbox_prefix(kind);
  const std::string key = prefix + std::string(id);
  auto session = db.lock();
  // The SELECT yields one row or none, so the cap check and the write are one statement. With a
  // cap of 500 and 500 rows kept, a new id fails both conditions, while a known id passes by
  // EXISTS and gets only its value changed, keeping its rowid and its first time. The prefix is
  // compared with substr because LIKE would take its underscores as wildcards.
  auto changed = sqlite::execute(
      session.connection(),
      "INSERT INTO app_metadata(key,value,updated_utc) SELECT ?1,?2,?3 "
      "WHERE EXISTS(SELECT 1 FROM app_metadata WHERE key=?1) "
      "OR (SELECT count(*) FROM app_metadata WHERE substr(key,1,length(?4))=?4) < ?5 "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
      key, payload, now, prefix, static_cast<std::int64_t>(cap));
  if (!changed) return Status::failure(changed.error());
  // No row changed means the WHERE held the item back, not that the database failed.
  if (*changed == 0) return Status::failure(texts::kInboxFull);
  return ok_status();
}

Result<std::vector<InboxItem>> inbox_items(Database& db, std::string_view kind) {
  using R = Result<std::vector<InboxItem>>;
  const std::string prefix = inbox_prefix(kind);
  std::vector<InboxItem> out;
  auto session = db.lock();
  // The prefix tournament_inbox/weigh_in/ has 26 characters, so the id is cut from character 27
  // on. Ordering by rowid leaves an item with a renewed payload in its old place.
  Status st = sqlite::for_each_row(
      session.connection(),
      "SELECT substr(key,length(?1)+1),value FROM app_metadata WHERE substr(key,1,length(?1))=?1 ORDER BY rowid",
      [&](const sqlite::Statement& row) { out.push_back({row.column_text(0), row.column_text(1)}); }, prefix);
  if (!st) return R::failure(st.error());
  return out;
}

Status drop_inbox_items(Database& db, std::string_view kind, const std::vector<std::string>& ids) {
  const std::string prefix = inbox_prefix(kind);
  auto session = db.lock();
  // All the ids go in one transaction, and the commit is reached only when each DELETE has
  // succeeded.
  auto tx = sqlite::Transaction::begin(session.connection());
  if (!tx) return Status::failure(tx.error());
  for (const auto& id : ids)
    if (auto done = sqlite::execute(session.connection(), "DELETE FROM app_metadata WHERE key=?1", prefix + id); !done)
      return Status::failure(done.error());
  return tx->commit();
}

}  // namespace kavel::persistence
