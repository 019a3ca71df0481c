/*
 * Saves the live match to SQLite and to a readable backup file, and loads it again. commit_match
 * uses the session's memory to decide what is due, and attempt_commit writes the state row, the
 * new events and, when asked, the archive row in one transaction. That memory holds the last
 * snapshot, the event high water and the archived snapshots, which move forward only after a
 * commit. save_active_match adds the backup file once the rows hold the copy. Events go into two
 * tables, and reading prefers the one with the whole JSON.
 */
#include "persistence/active_match.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json/int128.hpp"
#include "core/json/rfc3339.hpp"
#include "core/match_engine/records_json.hpp"
#include "persistence/archive.hpp"
#include "persistence/kept_files.hpp"

namespace kavel::persistence {

// Walks back from the newest event, so the cost follows the number of new events. The log has to
// be in rising sequence order: with sequences 5, 6, 7, 8 and a mark of 6, the walk stops at index
// 2 and 7 and 8 are returned.
std::span<const MatchEventRecord> events_after(std::span<const MatchEventRecord> events,
                                               std::optional<std::uint64_t> high_water) {
  if (!high_water) return events;
  std::size_t first = events.size();
  while (first > 0 && events[first - 1].sequence > *high_water) --first;
  return events.subspan(first);
}

namespace {

using match_engine::match_event_from_json;
using match_engine::match_event_to_value;
using match_engine::match_state_from_json;
using match_engine::match_state_to_value;
using match_engine::uuid_to_string;
using match_engine::write_match_event_json;
using match_engine::write_match_state_json;

// The stored row of slot 1, as the guard needs it.
struct StoredHead {
  std::string match_id;
  std::uint64_t sequence = 0;
  std::string updated_utc;
};

// An empty optional means the slot holds no row yet, and the save may go ahead; a failure is a
// database error and ends the attempt.
Result<std::optional<StoredHead>> read_stored_head(sqlite::Connection& conn) {
  using R = Result<std::optional<StoredHead>>;
  auto stmt = conn.prepare("SELECT match_id,sequence,updated_utc FROM active_match WHERE slot=1");
  if (!stmt) return R::failure(stmt.error());
  auto row = stmt->step();
  if (!row) return R::failure(row.error());
  if (!*row) return std::optional<StoredHead>();
  return std::optional<StoredHead>(StoredHead{stmt->column_text(0),
                                              static_cast<std::uint64_t>(stmt->column_int(1)),
                                              stmt->column_text(2)});
}

// True when the incoming copy must not overwrite what is stored.
bool is_stale(const StoredHead& stored, const MatchState& state, const std::string& match_id, bool first_save) {
  // Sequences are compared within one match only, since another match counts its own. With 12
  // stored, an incoming 11 is stale, while an equal 12 is written again.
  if (stored.match_id == match_id && stored.sequence > state.sequence) return true;
  if (!first_save) return false;
  // Before this process has written anything, the wall clock is the only
  // order there is between the stored row and the incoming copy.
  auto stored_time = json::parse_rfc3339(stored.updated_utc);
  auto state_time = json::parse_rfc3339(state.updatedUtc);
  // Both times must parse and the stored one must be strictly later; an unreadable or equal time
  // lets the save through.
  return stored_time.ok() && state_time.ok() && *stored_time > *state_time;
}

// Finds where the stored log of a match ends, for a session whose memory does not already hold
// that match's mark.
Result<std::optional<std::uint64_t>> stored_event_high_water(sqlite::Connection& conn, const std::string& match_id) {
  using R = Result<std::optional<std::uint64_t>>;
  auto stmt = conn.prepare("SELECT max(sequence) FROM match_event_v2 WHERE match_id=?1");
  if (!stmt) return R::failure(stmt.error());
  if (auto st = stmt->bind(1, std::string_view(match_id)); !st) return R::failure(st.error());
  auto row = stmt->step();
  if (!row) return R::failure(row.error());
  // max() over no rows still yields one row, holding NULL. The null test therefore tells "no
  // events stored" apart from a highest sequence of 0.
  if (!*row || stmt->column_is_null(0)) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(stmt->column_int(0)));
}

// Writes each event twice. The reduced row is inserted with IGNORE, so one already there stays as
// it was; the whole JSON is inserted with REPLACE, so the latest text wins. It opens no
// transaction of its own: the caller's keeps the two tables in step when an event fails halfway.
Status write_events(sqlite::Connection& conn, const std::string& match_id,
                    std::span<const MatchEventRecord> events) {
  if (events.empty()) return ok_status();
  auto reduced = conn.prepare(
      "INSERT OR IGNORE INTO match_event(match_id,sequence,kind,detail,monotonic_ns,utc) "
      "VALUES(?1,?2,?3,?4,?5,?6)");
  if (!reduced) return Status::failure(reduced.error());
  auto whole = conn.prepare("INSERT OR REPLACE INTO match_event_v2(match_id,sequence,payload) VALUES(?1,?2,?3)");
  if (!whole) return Status::failure(whole.error());
  for (const auto& event : events) {
    // The time has 128 bits and a SQLite integer has 64, so it is stored as decimal text, which
    // legacy_nanoseconds turns back into a number.
    const auto ns = json::u128_to_string(event.monotonicNs);
    if (auto st = reduced->bind_all(match_id, event.sequence, event.kind, event.detail, ns, event.utc); !st) return st;
    if (auto done = reduced->run(); !done) return Status::failure(done.error());
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // event depends on this.
    if (auto st = reduced->reset(); !st) return st;
    const auto payload = write_match_event_json(event);
    if (auto st = whole->bind_all(match_id, event.sequence, payload); !st) return st;
    if (auto done = whole->run(); !done) return Status::failure(done.error());
    if (auto st = whole->reset(); !st) return st;
  }
  return ok_status();
}

// Legacy monotonic_ns text: decimal digits with an optional "+"; anything else is 0.
json::u128 legacy_nanoseconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return json::u128_from_digits(text).value_or(0);
}

Result<std::vector<MatchEventRecord>> read_events(sqlite::Connection& conn, const MatchState& state,
                                                  const std::string& match_id) {
  using R = Result<std::vector<MatchEventRecord>>;
  std::vector<MatchEventRecord> events;
  auto whole = sqlite::for_each_row(
      conn, "SELECT payload FROM match_event_v2 WHERE match_id=?1 ORDER BY sequence",
      [&](const sqlite::Statement& row) {
        // An event that does not read is left out; the rest of the log stays.
        if (auto event = match_event_from_json(row.column_text(0))) events.push_back(std::move(event.value()));
      },
      match_id);
  if (!whole) return R::failure(whole.error());
  // The tables are not merged: one readable whole event is enough to leave the reduced rows
  // unread.
  if (!events.empty()) return events;

  auto reduced = sqlite::for_each_row(
      conn, "SELECT sequence,kind,detail,monotonic_ns,utc FROM match_event WHERE match_id=?1 ORDER BY sequence",
      [&](const sqlite::Statement& row) {
        MatchEventRecord event;
        event.matchId = match_id;
        event.sequence = static_cast<std::uint64_t>(row.column_int(0));
        // The reduced table has no columns for the round, actor or rule pack. Round is set to 0
        // and the rule pack comes from the match state; the event id and both hashes keep their
        // default values.
        event.round = 0;
        event.kind = row.column_text(1);
        event.detail = row.column_text(2);
        event.actor = "legacy";
        event.rulePackId = state.rules.rulePackId;
        event.monotonicNs = legacy_nanoseconds(row.column_text(3));
        event.utc = row.column_text(4);
        events.push_back(std::move(event));
      },
      match_id);
  if (!reduced) return R::failure(reduced.error());
  return events;
}

}  // namespace

namespace {

// Text written with two-space indentation, every line after the first moved right by `by`.
void append_indented(std::string& out, std::string_view text, std::size_t by) {
  // Each piece is copied with its line break and followed by the margin; the last piece has no
  // break and ends the loop. JSON escapes breaks inside strings, so only layout is shifted: "{\n}"
  // moved by 4 gets four spaces before the closing brace.
  for (std::size_t from = 0;;) {
    const auto nl = text.find('\n', from);
    out.append(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - from));
    if (nl == std::string_view::npos) return;
    out.append(by, ' ');
    from = nl + 1;
  }
}

std::string indented_text(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Assembles the text by hand so that event texts can come from the cache. The members stand in
// alphabetical order, as nlohmann's default object type writes them, and must stay so for the text
// to equal a plain dump. A cache belongs to one writer, because it is changed here without a lock.
std::string active_match_backup_text(const MatchState& state, std::span<const MatchEventRecord> events,
                                     const std::string& saved_utc, BackupEventTexts* cache) {
  // The same text as the object {history, savedUtc, schema, state} written with two-space
  // indentation, an event's text kept from one write to the next.
  const std::size_t count = std::min(events.size(), kBackupHistoryLimit);
  // The newest events are the tail of the log: of 250 events, 200 are taken, starting at index 50.
  const auto recent = events.subspan(events.size() - count);
  // The cache is keyed by sequence alone, and two matches can use the same numbers, so a change of
  // match empties it.
  if (cache && (recent.empty() || cache->match_id != recent.front().matchId)) {
    cache->texts.clear();
    if (!recent.empty()) cache->match_id = recent.front().matchId;
  }
  std::string out = "{\n  \"history\": [";
  for (std::size_t i = 0; i < count; ++i) {
    // Counts down from the end to list the newest first: with three events the indexes are 2, 1,
    // 0.
    const auto& event = recent[count - 1 - i];
    out += i == 0 ? "\n    " : ",\n    ";
    if (!cache) {
      append_indented(out, indented_text(match_event_to_value(event)), 4);
      continue;
    }
    auto& kept = cache->texts[event.sequence];
    // operator[] has just made an empty entry if the sequence was new, and its empty text forces
    // the first write. Later the text is reused while hash, time and match id agree, so a changed
    // event under the same sequence is written afresh.
    if (kept.text.empty() || kept.event_hash != event.eventHash || kept.utc != event.utc || kept.match_id != event.matchId) {
      kept = {event.matchId, event.eventHash, event.utc, indented_text(match_event_to_value(event))};
    }
    append_indented(out, kept.text, 4);
  }
  if (cache && !recent.empty()) {
    // Only the texts of this file are kept.
    auto& texts = cache->texts;
    // The map is ordered by sequence, so everything outside the listed range sits at its two ends.
    // With events 51 to 250 listed, entries up to 50 go here; the next line drops entries above
    // 250, left when the log went back to a lower sequence.
    texts.erase(texts.begin(), texts.lower_bound(recent.front().sequence));
    texts.erase(texts.upper_bound(recent.back().sequence), texts.end());
  }
  // With no events the bracket closes on the same line, as nlohmann writes an empty array.
  out += count == 0 ? "],\n" : "\n  ],\n";
  out += "  \"savedUtc\": ";
  out += nlohmann::json(saved_utc).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\n  \"schema\": 2,\n  \"state\": ";
  // The first line follows the key directly; the later ones move by 2 because the state sits one
  // level deep.
  append_indented(out, indented_text(match_state_to_value(state)), 2);
  out += "\n}";
  return out;
}

Status write_active_match_backup(const std::filesystem::path& folder, const MatchState& state,
                                 std::span<const MatchEventRecord> events, const std::string& saved_utc,
                                 BackupEventTexts* cache) {
  const auto text = active_match_backup_text(state, events, saved_utc, cache);
  // One rename over the old file: at every moment the name holds a whole copy, and a
  // failed write (a full disk) leaves no partial file behind.
  return write_file_whole(folder / kActiveMatchBackupFile, text, folder / kActiveMatchBackupTempFile);
}

namespace {

// One try at the rows: the save (when due and not stale) and the archive row (when asked),
// in one immediate transaction.
struct Attempt {
  std::optional<std::string> error;
  bool archive_failed = false;  // the error came from the archive row
  bool wrote_save = false;
  // Highest event sequence stored for the match after the save; none when no event is stored for
  // it.
  std::optional<std::uint64_t> high_water;
};

// Any exit before the commit leaves the transaction uncommitted, so the save, its events and the
// archive row stand or fall together. Of the session's memory only first_save_judged is changed
// here; commit_match records the rest once the commit has succeeded.
Attempt attempt_commit(sqlite::Connection& conn, SaveMemory& memory, const MatchState& state,
                       const std::string& match_id, std::span<const MatchEventRecord> events, bool save_due,
                       bool first_save, bool with_archive) {
  Attempt a;
  auto failed = [&](std::string error) {
    // The save may already have run inside this transaction, but without a commit it does not
    // count, so wrote_save is taken back.
    a.error = std::move(error);
    a.wrote_save = false;
    return a;
  };
  // As a writer from the start: a read first would fail at once, without waiting the
  // busy time-out, when another program writes between the read and the write.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return failed(tx.error());
  if (save_due) {
    auto stored = read_stored_head(conn);
    if (!stored) return failed(stored.error());
    // Set as soon as the stored row has been read, even if the attempt fails later: from the next
    // call on, times are no longer compared.
    memory.first_save_judged = true;
    if (!*stored || !is_stale(**stored, state, match_id, first_save)) {
      const auto payload = write_match_state_json(state);
      auto upsert = sqlite::execute(conn,
                                    "INSERT INTO active_match(slot,match_id,sequence,updated_utc,payload) "
                                    "VALUES(1,?1,?2,?3,?4) ON CONFLICT(slot) DO UPDATE SET "
                                    "match_id=excluded.match_id,sequence=excluded.sequence,"
                                    "updated_utc=excluded.updated_utc,payload=excluded.payload",
                                    match_id, state.sequence, state.updatedUtc, payload);
      if (!upsert) return failed(upsert.error());
      // The remembered mark spares a query, but it holds for one match only. After a change of
      // match, or in a new process, the table is asked.
      if (memory.events && memory.events->match_id == match_id) {
        a.high_water = memory.events->sequence;
      } else {
        auto found = stored_event_high_water(conn, match_id);
        if (!found) return failed(found.error());
        a.high_water = *found;
      }
      const auto fresh = events_after(events, a.high_water);
      if (auto st = write_events(conn, match_id, fresh); !st) return failed(st.error());
      // The log is in sequence order, so the last new event is the highest. With 40 stored and
      // events 38 to 43 passed in, 41 to 43 are written and the mark becomes 43; with nothing new
      // it stays, possibly none.
      if (!fresh.empty()) a.high_water = std::max(a.high_water.value_or(0), fresh.back().sequence);
      a.wrote_save = true;
    }
  }
  // Independent of the save above: the archive row is written even when the save was stale or not
  // due.
  if (with_archive) {
    if (auto st = write_archive_row(conn, state, events, ArchiveWrite::Replace); !st) {
      // Called for its effect on `a`; the copy it returns is dropped, because the flag still has
      // to be set before returning.
      failed(st.error());
      a.archive_failed = true;
      return a;
    }
  }
  if (!a.wrote_save && !with_archive) return a;  // a stale copy: nothing to commit
  if (auto st = tx->commit(); !st) return failed(st.error());
  return a;
}

}  // namespace

// Works out what is due, tries it in one transaction, and saves alone if only the archive part
// failed. The memory is updated after success, so the same snapshot stays due after a failure and
// can be passed again.
MatchCommit commit_match(Database::Session& session, const MatchState& state, std::span<const MatchEventRecord> events,
                         std::uint64_t snapshot, BusyWait wait, bool archive) {
  auto& memory = session.memory();
  const auto match_id = uuid_to_string(state.matchId);
  MatchCommit out;
  // With 7 written last, 6 and 7 are not due and 8 is. An equal number still reports `current`,
  // since the rows hold that very copy; a lower one does not.
  const bool save_due = !(memory.last_snapshot && snapshot <= *memory.last_snapshot);
  // Written before; an older copy is dropped.
  if (!save_due) out.saved.current = snapshot == *memory.last_snapshot;
  bool archive_due = false;
  if (archive && state.winner) {
    // Starts as a success, which stands when this snapshot or a later one is already archived; a
    // failure replaces it below.
    out.archived = WriteOutcome{};
    const auto it = memory.archived_snapshot.find(match_id);
    archive_due = it == memory.archived_snapshot.end() || it->second < snapshot;
  }
  if (!save_due && !archive_due) return out;

  auto& conn = session.connection();
  BusyWaitScope no_wait(conn, wait);
  // Read before the first attempt, which sets the flag. Both attempts get this value, so the one
  // without the archive still compares times if the first did.
  const bool first_save = !memory.first_save_judged;
  Attempt a = attempt_commit(conn, memory, state, match_id, events, save_due, first_save, archive_due);
  if (a.error && a.archive_failed) {
    // A failing archive never stops the save: the row goes alone, the archive waits for its
    // retry (and a start that finds the decided match without its archive row writes it).
    out.archived = write_failure(conn, *a.error);
    // Keeps the code below from replacing the failure just recorded or from marking this snapshot
    // as archived.
    archive_due = false;
    if (save_due) a = attempt_commit(conn, memory, state, match_id, events, save_due, first_save, false);
    else a = Attempt{};
  }
  if (a.error) {
    const auto failure = write_failure(conn, *a.error);
    if (save_due) out.saved = failure;
    if (archive_due) out.archived = failure;
    return out;
  }
  // A stale copy gets here without an error but leaves the memory alone, and `current` stays
  // false.
  if (a.wrote_save) {
    memory.last_snapshot = snapshot;
    memory.events = EventHighWater{match_id, a.high_water};
    out.saved.current = true;
  }
  if (archive_due) memory.archived_snapshot[match_id] = snapshot;
  return out;
}

WriteOutcome commit_active_match(Database::Session& session, const MatchState& state,
                                 std::span<const MatchEventRecord> events, std::uint64_t snapshot, BusyWait wait) {
  return commit_match(session, state, events, snapshot, wait, false).saved;
}

Status save_active_match(Database& db, const MatchState& state, std::span<const MatchEventRecord> events,
                         std::uint64_t snapshot) {
  auto session = db.lock();
  auto done = commit_active_match(session, state, events, snapshot, BusyWait::Timeout);
  if (!done.ok()) return Status::failure(*done.error);
  // A stale copy counts as success, but the backup file is left alone so that it does not fall
  // behind the rows.
  if (!done.current) return ok_status();
  // The session is still locked, so another save through it cannot slip in between the rows and
  // the file. A failure here is returned although the rows are committed; passing the same
  // snapshot again skips the rows and writes the file once more.
  return write_active_match_backup(session.folder(), state, events, db.now_utc());
}

std::optional<EventHighWater> saved_event_high_water(Database& db) {
  auto session = db.lock();
  return session.memory().events;
}

ActiveMatchRead read_active_match(Database& db) {
  ActiveMatchRead read;
  auto session = db.lock();
  auto& conn = session.connection();
  auto stmt = conn.prepare("SELECT payload FROM active_match WHERE slot=1");
  if (!stmt) return {std::nullopt, Result<std::optional<StoredMatch>>::failure(stmt.error())};
  auto row = stmt->step();
  if (!row) return {std::nullopt, Result<std::optional<StoredMatch>>::failure(row.error())};
  // No row is a success with nothing stored: the defaults of ActiveMatchRead say just that.
  if (!*row) return read;
  // Kept before it is parsed, so the caller has the raw text even when it does not read as a match
  // state.
  read.payload = stmt->column_text(0);
  auto state = match_state_from_json(*read.payload);
  if (!state) {
    read.outcome = Result<std::optional<StoredMatch>>::failure(state.error());
    return read;
  }
  auto events = read_events(conn, *state, uuid_to_string(state->matchId));
  if (!events) {
    read.outcome = Result<std::optional<StoredMatch>>::failure(events.error());
    return read;
  }
  read.outcome = std::optional<StoredMatch>(StoredMatch{std::move(state.value()), std::move(events.value())});
  return read;
}

}  // namespace kavel::persistence
