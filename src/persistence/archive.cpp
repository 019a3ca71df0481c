/*
 * Keeps decided matches in match_archive and lists, exports, deletes and imports them.
 * write_archive_row stores a match as columns plus a JSON payload with its state and audit;
 * for_each_history_row walks the rows newest first, and history_row or append_history_row_text
 * turns each into the shape shown outside. Exports test rows with the reader the import uses, so
 * both sides agree on what a usable match is. Writes use the session's locked connection, while
 * long reads normally open their own through ArchiveReader.
 */
#include "persistence/archive.hpp"

#include <iterator>

#include <sqlite3.h>
#include <optional>
#include <vector>

#include "core/json/fields.hpp"
#include "core/json/rfc3339.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/match_engine/records_json.hpp"
#include "persistence/canonical_json.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/sqlite.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {

namespace {

using match_engine::MatchEventRecord;
using match_engine::MatchState;

constexpr int kReaderBusyTimeoutMs = 5000;

nlohmann::json events_value(std::span<const MatchEventRecord> events) {
  auto audit = nlohmann::json::array();
  for (const auto& event : events) audit.push_back(match_engine::match_event_to_value(event));
  return audit;
}

// Reads the winner without a test, so the state must be decided; write_archive_row and
// read_import_element check that first.
std::string winner_label(const MatchState& state) { return match_engine::side_label(*state.winner); }

// Time texts ending in "Z" are kept in the backend's "+00:00" form, so that
// the text order of finished_utc stays the time order.
std::string backend_time_text(const std::string& text) {
  // finished_utc is sorted as text, where "+" comes before "." and "Z" after it. So 10:00:00Z
  // would sort after 10:00:00.5Z, while 10:00:00+00:00 sorts before 10:00:00.5+00:00. Text that
  // does not end in Z, or does not parse, is returned unchanged.
  if (text.empty() || (text.back() != 'Z' && text.back() != 'z')) return text;
  auto parsed = json::parse_rfc3339(text);
  if (!parsed) return text;
  return json::format_rfc3339_utc(*parsed);
}

// Changes A to Z only, whatever the locale; the bytes of other UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Older exports wrote an event as the list of its twelve values in
// declaration order.
Result<MatchEventRecord> event_from_list(const nlohmann::json& values) {
  // The order is the format: value i of the list gets key i, so reordering these names would
  // misread older exports.
  static constexpr const char* kKeys[] = {"eventId", "matchId",  "sequence",     "round",     "kind",        "detail",
                                          "actor",   "rulePackId", "previousHash", "eventHash", "monotonicNs", "utc"};
  constexpr std::size_t kCount = std::size(kKeys);
  if (values.size() != kCount) {
    return Result<MatchEventRecord>::failure("invalid length " + std::to_string(values.size()) +
                                             ", expected struct MatchEventRecord with 12 elements");
  }
  // Once named, the values go through the same reader as an event written as an object, so both
  // forms meet the same checks.
  nlohmann::json object = nlohmann::json::object();
  for (std::size_t i = 0; i < kCount; ++i) object[kKeys[i]] = values[i];
  return match_engine::match_event_from_value(object);
}

// The JSON reader's text for a value where a list belongs.
std::string not_a_list(const nlohmann::json& value) {
  const auto doc = json::from_tree(value);
  return doc.ok() ? json::invalid_type(doc.value(), "a sequence") : doc.error();
}

// One bad event fails the whole audit. Each item is judged by itself, so lists and objects may be
// mixed in one audit.
Result<std::vector<MatchEventRecord>> read_audit(const nlohmann::json& audit) {
  using R = Result<std::vector<MatchEventRecord>>;
  if (!audit.is_array()) return R::failure(not_a_list(audit));
  std::vector<MatchEventRecord> events;
  events.reserve(audit.size());
  for (const auto& item : audit) {
    auto event = item.is_array() ? event_from_list(item) : match_engine::match_event_from_value(item);
    if (!event) return R::failure(event.error());
    events.push_back(std::move(event.value()));
  }
  return events;
}

// One element of an import, read as the import takes it.
struct ImportRow {
  MatchState state;
  std::vector<MatchEventRecord> events;
  nlohmann::json audit_head;
};

// Sets the terms for an import: an object with a readable state that has a winner. A missing audit
// means no events, but one that is present must be a list, so null is refused. The audit head is
// taken as it stands, and is null when absent.
Result<ImportRow> read_import_element(const nlohmann::json& element) {
  using R = Result<ImportRow>;
  if (!element.is_object() || !element.contains("state")) return R::failure(texts::kImportWithoutState);
  auto state = match_engine::match_state_from_value(element.at("state"));
  if (!state) return R::failure(state.error());
  if (!state->winner) return R::failure(texts::kImportWithoutWinner);
  ImportRow row{std::move(state.value()), {}, nullptr};
  if (auto it = element.find("audit"); it != element.end()) {
    auto audit = read_audit(*it);
    if (!audit) return R::failure(audit.error());
    row.events = std::move(audit.value());
  }
  if (auto it = element.find("auditHead"); it != element.end()) row.audit_head = *it;
  return row;
}

}  // namespace

// An undecided state is a success with nothing written, so an ok status alone does not prove that
// a row exists.
Status write_archive_row(sqlite::Connection& conn, const MatchState& state, std::span<const MatchEventRecord> events,
                         ArchiveWrite mode) {
  if (!state.winner) return ok_status();
  // history_row and read_import_element look these members up by name, so the names are part of
  // the stored format. Without events the audit head is an empty text.
  const nlohmann::json payload = {
      {"audit", events_value(events)},
      {"auditHead", events.empty() ? std::string() : events.back().eventHash},
      {"state", match_engine::match_state_to_value(state)},
  };
  const auto text = json::dump_compact(payload);
  const auto reason = state.finishReason.value_or(std::string());
  // In the second form, a stored sequence of 30 gives way to 31, but 31 does not give way to 31. A
  // payload that is not valid JSON, or has no sequence, yields NULL; the comparison is then not
  // true and the stored row stays. The json_valid test comes first because json_extract raises an
  // error on malformed text.
  const char* sql = mode == ArchiveWrite::Replace
                        ? "INSERT OR REPLACE INTO match_archive(match_id,finished_utc,winner,reason,payload) "
                          "VALUES(?1,?2,?3,?4,?5)"
                        // Only over a row of an earlier state of the match (or none).
                        : "INSERT INTO match_archive(match_id,finished_utc,winner,reason,payload) "
                          "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(match_id) DO UPDATE SET "
                          "finished_utc=excluded.finished_utc,winner=excluded.winner,reason=excluded.reason,"
                          "payload=excluded.payload WHERE CASE WHEN json_valid(match_archive.payload) THEN "
                          "json_extract(match_archive.payload,'$.state.sequence') END < ?6";
  // Two calls, because the Replace text has no sixth parameter and SQLite refuses a binding beyond
  // the last one.
  auto done = mode == ArchiveWrite::Replace
                  ? sqlite::execute(conn, sql, match_engine::uuid_to_string(state.matchId), state.updatedUtc,
                                    winner_label(state), reason, text)
                  : sqlite::execute(conn, sql, match_engine::uuid_to_string(state.matchId), state.updatedUtc,
                                    winner_label(state), reason, text, state.sequence);
  if (!done) return Status::failure(done.error());
  return ok_status();
}

// With a snapshot number, a copy no newer than the one archived for this match is skipped as a
// success. Without one, the row is replaced each time and the memory is neither read nor changed.
WriteOutcome archive_won_match(Database::Session& session, const MatchState& state,
                               std::span<const MatchEventRecord> events, std::optional<std::uint64_t> snapshot,
                               BusyWait wait) {
  if (!state.winner) return {};
  const auto match_id = match_engine::uuid_to_string(state.matchId);
  auto& archived = session.memory().archived_snapshot;
  if (snapshot) {
    if (auto it = archived.find(match_id); it != archived.end() && it->second >= *snapshot) return {};
  }
  auto& conn = session.connection();
  BusyWaitScope no_wait(conn, wait);
  if (auto st = write_archive_row(conn, state, events, ArchiveWrite::Replace); !st) return write_failure(conn, st.error());
  // Recorded after the write, so a failed snapshot is still due when it is passed again.
  if (snapshot) archived[match_id] = *snapshot;
  return {};
}

Result<bool> archive_if_missing(Database& db, const MatchState& state, std::span<const MatchEventRecord> events) {
  auto session = db.lock();
  auto& conn = session.connection();
  if (auto st = write_archive_row(conn, state, events, ArchiveWrite::IfNewer); !st) return Result<bool>::failure(st.error());
  // The winner is tested first because changes() reports the last completed insert, update or
  // delete: for an undecided state nothing ran here, and the count would belong to an earlier
  // statement. The session lock keeps other users of this connection from running one in between.
  return state.winner.has_value() && conn.changes() > 0;
}

Status archive_won_match(Database& db, const MatchState& state, std::span<const MatchEventRecord> events) {
  auto session = db.lock();
  auto done = archive_won_match(session, state, events, std::nullopt, BusyWait::Timeout);
  return done.ok() ? ok_status() : Status::failure(*done.error);
}

// Builds the outward form of one row. A payload that does not parse still gives a row, with a null
// state, a null audit head and an empty audit, so a damaged match stays visible in the list.
nlohmann::json history_row(std::string match_id, std::string finished_utc, std::string_view winner,
                           std::string reason, std::string_view payload) {
  auto parsed = json::read_tree(payload).value;
  nlohmann::json state;
  nlohmann::json audit_head;
  auto audit = nlohmann::json::array();
  if (!parsed.is_discarded()) {
    const bool has_state = parsed.is_object() && parsed.contains("state");
    if (parsed.is_object()) {
      // Moved out only when the payload itself is not the state.
      auto take = [&](const char* key, nlohmann::json& out) {
        // When the payload itself is the state, it is used whole further down, and moving a member
        // out would leave a null in it; hence the copy.
        if (auto it = parsed.find(key); it != parsed.end()) out = has_state ? std::move(*it) : *it;
      };
      take("auditHead", audit_head);
      take("audit", audit);
    }
    // Without a member "state" the whole payload stands for the state.
    state = has_state ? std::move(parsed["state"]) : std::move(parsed);
  }
  nlohmann::json row = nlohmann::json::object();
  row["audit"] = std::move(audit);
  row["auditHead"] = std::move(audit_head);
  row["finishedUtc"] = std::move(finished_utc);
  row["matchId"] = std::move(match_id);
  row["reason"] = std::move(reason);
  row["state"] = std::move(state);
  row["winner"] = ascii_lower(winner);
  return row;
}

namespace {

// The archive's rows, newest first. The order is taken over the times alone and each row is
// then read by itself, in one read transaction: no sort carries the payloads.
template <class OnRow>
Status for_each_history_row(sqlite::Connection& conn, OnRow&& on_row, std::size_t* total = nullptr) {
  // The list of row ids and the reads that follow share this transaction, so a delete through
  // another connection cannot come between them.
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return Status::failure(tx.error());
  std::vector<std::int64_t> order;
  auto listed = sqlite::for_each_row(conn, "SELECT rowid FROM match_archive ORDER BY finished_utc DESC",
                                     [&](const sqlite::Statement& row) { order.push_back(row.column_int(0)); });
  if (!listed) return listed;
  // Set before the first row is handed out, so the callback can already read the total through its
  // own reference.
  if (total) *total = order.size();
  auto stmt = conn.prepare("SELECT match_id,finished_utc,winner,reason,payload FROM match_archive WHERE rowid=?1");
  if (!stmt) return Status::failure(stmt.error());
  for (const auto id : order) {
    if (auto bound = stmt->bind(1, id); !bound) return bound;
    auto row = stmt->step();
    if (!row) return Status::failure(row.error());
    // Text views taken from the row point into the statement's memory and end with the reset
    // below, so on_row must use or copy them before it returns.
    if (*row) on_row(static_cast<const sqlite::Statement&>(*stmt));
    if (auto st = stmt->reset(); !st) return st;
  }
  return tx->commit();
}

}  // namespace

Result<nlohmann::json> history_list(Database& db) {
  using R = Result<nlohmann::json>;
  auto rows = nlohmann::json::array();
  // The session stays locked until each row has been read and parsed, so saves wait meanwhile;
  // history_list_text normally avoids this with its own connection.
  auto session = db.lock();
  auto done = for_each_history_row(session.connection(), [&](const sqlite::Statement& row) {
    rows.push_back(
        history_row(row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3), row.column_text(4)));
  });
  if (!done) return R::failure(done.error());
  return rows;
}

namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The history row's text straight from the stored texts when the payload is in the compact
// form; otherwise read and written again.
void append_history_row_text(std::string& out, std::string match_id, std::string finished_utc,
                             std::string_view winner, std::string reason, std::string_view payload,
                             HistoryAudit with_audit) {
  // The quick path copies the stored JSON without building a tree. Its result has to match what
  // history_row and json_text give on the other path, so a change to the row's shape belongs in
  // both.
  auto members = canonical_members(payload);
  if (!members) {
    auto row = history_row(std::move(match_id), std::move(finished_utc), winner, std::move(reason), payload);
    if (with_audit == HistoryAudit::Left) row.erase("audit");
    out += json_text(row);
    return;
  }
  // The values for absent members, the same as in history_row: an empty audit, a null head and the
  // whole payload as the state.
  std::string_view audit = "[]", audit_head = "null", state = payload;
  for (const auto& m : *members) {
    if (m.key == "audit") audit = m.value;
    if (m.key == "auditHead") audit_head = m.value;
    if (m.key == "state") state = m.value;
  }
  // Members are written in alphabetical order, as the tree would be dumped. Leaving out the audit
  // also moves the opening brace to the next member.
  if (with_audit == HistoryAudit::Included) {
    out += R"({"audit":)";
    out += audit;
    out += R"(,"auditHead":)";
  } else {
    out += R"({"auditHead":)";
  }
  out += audit_head;
  out += R"(,"finishedUtc":)";
  // The columns hold plain text and need quoting and escaping; the audit, its head and the state
  // are JSON already and go in as stored.
  out += json_text(finished_utc);
  out += R"(,"matchId":)";
  out += json_text(match_id);
  out += R"(,"reason":)";
  out += json_text(reason);
  out += R"(,"state":)";
  out += state;
  out += R"(,"winner":)";
  out += json_text(ascii_lower(winner));
  out += '}';
}

}  // namespace

namespace {

// The connection an archive read goes through: a read-only one of its own, so a long read
// never holds the connection the saves use; once the file is no longer at its name (its
// folder deleted or moved), the connection that still holds it, locked for the read.
class ArchiveReader {
 public:
  static Result<ArchiveReader> open(Database& db) {
    using R = Result<ArchiveReader>;
    ArchiveReader reader;
    // Opening by path would miss the file once it has moved, so the open connection is used
    // instead. Its lock lasts as long as the reader lives.
    if (!db.file_at_its_name()) {
      reader.session_.emplace(db.lock());
      return reader;
    }
    // With NOMUTEX, SQLite does no locking on the connection itself, so a reader must not be used
    // by two threads at once.
    auto own = sqlite::Connection::open(db.file_path().string(),
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!own) return R::failure(own.error());
    // A new SQLite connection has no busy time-out and would fail at once on a locked database;
    // this one waits up to 5000 ms.
    if (auto st = own->set_busy_timeout(kReaderBusyTimeoutMs); !st) return R::failure(st.error());
    reader.own_ = std::move(own.value());
    return reader;
  }
  sqlite::Connection& connection() { return session_ ? session_->connection() : own_; }

 private:
  std::optional<Database::Session> session_;
  sqlite::Connection own_;
};

}  // namespace

Result<std::string> history_list_text(Database& db, HistoryAudit audit) {
  using R = Result<std::string>;
  auto reader = ArchiveReader::open(db);
  if (!reader) return R::failure(reader.error());
  std::string out = "[";
  auto done = for_each_history_row(reader->connection(), [&](const sqlite::Statement& row) {
    // The text starts as "[", so a size above 1 means a row is already in it and a comma is due.
    if (out.size() > 1) out += ',';
    append_history_row_text(out, row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                            row.column_view(4), audit);
  });
  if (!done) return R::failure(done.error());
  out += ']';
  return out;
}

Result<nlohmann::json> history_export(Database& db) {
  using R = Result<nlohmann::json>;
  auto reader = ArchiveReader::open(db);
  if (!reader) return R::failure(reader.error());
  auto matches = nlohmann::json::array();
  std::uint64_t omitted = 0;
  auto done = for_each_history_row(reader->connection(), [&](const sqlite::Statement& row) {
    auto r = history_row(row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                         row.column_text(4));
    // A row the import would refuse, such as one whose payload does not parse, is counted instead
    // of listed: of 10 rows with 2 such, 8 are in `matches` and `omitted` is 2.
    if (read_import_element(r)) {
      matches.push_back(std::move(r));
    } else {
      ++omitted;
    }
  });
  if (!done) return R::failure(done.error());
  return nlohmann::json{{"matches", std::move(matches)}, {"omitted", omitted}};
}

namespace {

// 1 << 20 is 1,048,576 bytes. It is the point at which the buffer is written out, not a limit: the
// row that crosses it is added whole first.
constexpr std::size_t kExportPieceBytes = 1 << 20;

// `text` with every line after its first indented by `indent` (a JSON text's strings hold
// no raw line break).
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::size_t at = 0;;) {
    const auto end = text.find('\n', at);
    out.append(text.substr(at, end == std::string_view::npos ? end : end - at + 1));
    if (end == std::string_view::npos) return;
    out.append(indent);
    at = end + 1;
  }
}

}  // namespace

// Streams the archive into one indented JSON file. `out` is a buffer that starts with the header,
// is emptied whenever it reaches kExportPieceBytes, and ends with the closing brackets. The counts
// are returned only if both reading and writing succeed.
Result<HistoryExportCount> write_history_export(Database& db, const std::filesystem::path& path,
                                                std::string_view exported_at, const ExportProgress& progress) {
  using R = Result<HistoryExportCount>;
  auto reader = ArchiveReader::open(db);
  if (!reader) return R::failure(reader.error());
  HistoryExportCount count;
  auto written = write_file_whole_by(
      path,
      [&](const PutText& put) {
        std::string out = "{\n  \"product\": " + json_text(texts::kExportProduct) + ",\n  \"exportedAt\": " +
                          json_text(std::string(exported_at)) + ",\n  \"matches\": [";
        Status put_done = ok_status();
        std::size_t total = 0, seen = 0;
        auto read = for_each_history_row(
            reader->connection(),
            [&](const sqlite::Statement& row) {
              // The walk cannot be stopped from inside the callback, so after a failed write the
              // remaining rows are passed over and the first error is kept.
              if (!put_done) return;
              auto r = history_row(row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                                   row.column_text(4));
              if (read_import_element(r)) {
                // The count is tested before it is raised, so the first exported row gets no
                // comma, even if omitted rows came before it.
                out += count.exported++ ? ",\n    " : "\n    ";
                append_indented(out, r.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), "    ");
              } else {
                ++count.omitted;
              }
              // Written as it goes: the file's whole text is never held.
              if (out.size() >= kExportPieceBytes) {
                put_done = put(out);
                out.clear();
              }
              // `seen` counts exported and omitted rows alike: with 8 exported and 2 omitted it
              // reaches the total of 10.
              if (progress) progress(++seen, total);
            },
            &total);
        // An error from either side returns before the closing brackets are added, so the text is
        // not completed; a read error is reported ahead of a write error.
        if (!read) return read;
        if (!put_done) return put_done;
        // With nothing exported, the bracket closes right after the opening one, giving an empty
        // list.
        out += count.exported ? "\n  ]\n}" : "]\n}";
        return put(out);
      },
      {}, true);
  if (!written) return R::failure(written.error());
  return count;
}

// Removes the archive row and, if the same match is still in the active slot and decided, that row
// too, in one transaction. An unknown id deletes nothing and is answered as ok as well.
Result<nlohmann::json> history_delete(Database& db, std::string_view match_id) {
  using R = Result<nlohmann::json>;
  {
    auto session = db.lock();
    auto& conn = session.connection();
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
    if (!tx) return R::failure(tx.error());
    auto done = sqlite::execute(conn, "DELETE FROM match_archive WHERE match_id=?1", match_id);
    if (!done) return R::failure(done.error());
    // A decided match still in the active row would be archived again at the next start.
    auto active = sqlite::execute(conn,
                                  "DELETE FROM active_match WHERE slot=1 AND match_id=?1 AND CASE WHEN "
                                  "json_valid(payload) THEN json_extract(payload,'$.winner') END IS NOT NULL",
                                  match_id);
    if (!active) return R::failure(active.error());
    if (auto st = tx->commit(); !st) return R::failure(st.error());
  }
  return nlohmann::json{{"matchId", std::string(match_id)}, {"ok", true}};
}

// All or nothing: the first element that does not read ends the import before the database is
// touched, and a later insert error leaves the transaction uncommitted. Returns the number of rows
// added.
Result<std::uint64_t> import_match_history(Database& db, const nlohmann::json& rows) {
  using R = Result<std::uint64_t>;
  if (!rows.is_array()) return R::failure(not_a_list(rows));
  // Every row read and written again before the lock: the connection the saves use is held
  // only for the inserts.
  struct Row {
    std::string match_id, finished_utc, winner, reason, payload;
  };
  std::vector<Row> ready;
  ready.reserve(rows.size());
  for (const auto& element : rows) {
    auto read = read_import_element(element);
    if (!read) return R::failure(read.error());
    auto& [state, events, audit_head] = read.value();
    // The audit head comes from the import itself, where write_archive_row takes it from the last
    // event. restoredFromBackup sets these payloads apart from those written when a match was won.
    const nlohmann::json payload = {
        {"audit", events_value(events)},
        {"auditHead", std::move(audit_head)},
        {"restoredFromBackup", true},
        {"state", match_engine::match_state_to_value(state)},
    };
    ready.push_back({match_engine::uuid_to_string(state.matchId), backend_time_text(state.updatedUtc),
                     std::string(winner_label(state)), state.finishReason.value_or(std::string()),
                     json::dump_compact(payload)});
  }
  auto session = db.lock();
  auto& conn = session.connection();
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return R::failure(tx.error());
  // A match already in the archive is kept as it is, and of two elements with the same id the
  // first one wins.
  auto insert = conn.prepare(
      "INSERT OR IGNORE INTO match_archive(match_id,finished_utc,winner,reason,payload) VALUES(?1,?2,?3,?4,?5)");
  if (!insert) return R::failure(insert.error());
  std::uint64_t imported = 0;
  for (const auto& row : ready) {
    if (auto st = insert->bind_all(row.match_id, row.finished_utc, row.winner, row.reason, row.payload); !st)
      return R::failure(st.error());
    auto done = insert->run();
    if (!done) return R::failure(done.error());
    // An ignored row adds 0, so importing 5 matches of which 2 are already stored gives 3.
    imported += static_cast<std::uint64_t>(*done);
    if (auto st = insert->reset(); !st) return R::failure(st.error());
  }
  if (auto st = tx->commit(); !st) return R::failure(st.error());
  return imported;
}

Result<nlohmann::json> history_import(Database& db, const nlohmann::json& rows) {
  auto count = import_match_history(db, rows);
  if (!count) return Result<nlohmann::json>::failure(count.error());
  return nlohmann::json{{"imported", *count}};
}

}  // namespace kavel::persistence
