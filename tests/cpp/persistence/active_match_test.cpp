// The active-match save, its stale-write guard, the backup file and the
// restore readers, against real database files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/match_engine/records_json.hpp"
#include "fixture.hpp"
#include "match_support.hpp"
#include "persistence/active_match.hpp"

namespace kavel::persistence {
namespace {

using match_engine::uuid_to_string;
using match_engine::write_match_event_json;
using match_engine::write_match_state_json;
using testing::bare_state;
using testing::StoreTest;
using testing::TestMatch;

// Bytes are read unchanged, so the text comparisons below see the file exactly as written. A file
// that can't be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ActiveMatchTest : public StoreTest {
 protected:
  // Each call takes a fresh number from the fixture's counter, so saves made through this helper
  // are in snapshot order. Tests that need a copy to arrive late call save_active_match directly
  // with a number they took earlier.
  Status save(const MatchState& state, const std::vector<MatchEventRecord>& events = {}) {
    return save_active_match(db(), state, events, snapshots_.take());
  }
  // Parsing throws when the file is missing or isn't valid JSON, so a test that calls this also
  // proves the file is complete.
  nlohmann::json backup() { return nlohmann::json::parse(read_file(db().folder() / kActiveMatchBackupFile)); }
  // The table name is joined into the SQL because a name can't be bound as a parameter. Rows of
  // every match are returned together, and the session stays locked until the function returns.
  std::vector<std::int64_t> stored_sequences(const char* table) {
    std::vector<std::int64_t> out;
    auto session = db().lock();
    auto stmt = session.connection().prepare(std::string("SELECT sequence FROM ") + table + " ORDER BY sequence");
    while (*stmt->step()) out.push_back(stmt->column_int(0));
    return out;
  }
  // Both ends are included: range(1, 3) gives 1, 2, 3. A first above last gives an empty list.
  static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (auto i = first; i <= last; ++i) out.push_back(i);
    return out;
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper. The
  // calling test carries on with the table still under its old name.
  void rename_table(const char* from, const char* to) {
    auto session = db().lock();
    ASSERT_TRUE(session.connection().exec((std::string("ALTER TABLE ") + from + " RENAME TO " + to).c_str()).ok());
  }

  // The counter belongs to the fixture and not to the database, so its numbers keep rising across
  // reopen().
  SnapshotCounter snapshots_;
};

TEST_F(ActiveMatchTest, SaveWritesRowEveryEventAndTheBackupFile) {
  TestMatch match;
  // 300 events is more than the 200 the backup file holds, so this one save shows that the tables
  // keep the full log while the file keeps only the newest part.
  match.events(300);
  ASSERT_TRUE(save(match.state(), match.log()).ok());

  const auto id = uuid_to_string(match.state().matchId);
  EXPECT_EQ(cell("SELECT match_id || '|' || sequence || '|' || updated_utc FROM active_match WHERE slot=1"),
            id + "|300|" + match.state().updatedUtc);
  EXPECT_EQ(cell("SELECT payload FROM active_match"), write_match_state_json(match.state()));
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 300));
  EXPECT_EQ(stored_sequences("match_event"), range(1, 300));
  // Sequences start at 1 and the log index at 0, so index 41 is sequence 42. Its monotonic_ns of
  // 42000000 is 42 steps of one millisecond, one for each event.
  const auto& e = match.log()[41];
  EXPECT_EQ(cell("SELECT payload FROM match_event_v2 WHERE sequence=42"), write_match_event_json(e));
  EXPECT_EQ(cell("SELECT match_id||'|'||kind||'|'||detail||'|'||monotonic_ns||'|'||utc FROM match_event "
                 "WHERE sequence=42"),
            id + "|score_changed|" + e.detail + "|42000000|" + e.utc);

  const auto file = backup();
  EXPECT_EQ(file["schema"], 2);
  // This time comes from the fixture's clock, which advance() moves. It is separate from the
  // updatedUtc that the state carries.
  EXPECT_EQ(file["savedUtc"], "2026-06-01T10:00:00+00:00");
  EXPECT_EQ(file["state"], match_engine::match_state_to_value(match.state()));
  // History runs from newest to oldest, so index i holds sequence 300 - i: index 0 is 300 and
  // index 199 is 101. Sequences 1 to 100 are left out of the file.
  ASSERT_EQ(file["history"].size(), 200u);
  EXPECT_EQ(file["history"][0]["sequence"], 300);
  EXPECT_EQ(file["history"][199]["sequence"], 101);
  // Two-space indentation, keys in ascending order.
  const auto text = read_file(db().folder() / kActiveMatchBackupFile);
  // rfind with position 0 can match only at the start of the text, which makes this a prefix check
  // without searching the whole file.
  EXPECT_EQ(text.rfind("{\n  \"history\": [\n    {\n      \"actor\"", 0), 0u) << text.substr(0, 80);
  EXPECT_FALSE(std::filesystem::exists(db().folder() / kActiveMatchBackupTempFile));
}

// The file's text is the object written with two-space indentation, also when the event
// texts come from the previous write.
TEST_F(ActiveMatchTest, BackupTextIsTheIndentedObjectWithOrWithoutKeptEventTexts) {
  // One cache serves all three sizes, so texts kept from one log are still in it when the next log
  // is written. They must not leak into that output.
  BackupEventTexts kept;
  // The sizes cover an empty history, a single entry, and a log longer than the limit of 200.
  for (std::size_t events : {0u, 1u, 250u}) {
    TestMatch match(1 + events);
    match.events(events);
    auto log = match.log();
    // An accented letter, a line break and quotes make the escaping matter. The newest event is
    // the one changed because it is in the history at any size. The log is a copy, so the match
    // itself keeps its own text.
    if (!log.empty()) log.back().detail = "línea\n\"dos\"";
    auto history = nlohmann::json::array();
    // Builds the expected history from the end of the log. With 250 events it takes index 249 down
    // to 50, and the oldest 50 are dropped.
    for (std::size_t i = 0; i < std::min<std::size_t>(log.size(), 200); ++i)
      history.push_back(match_engine::match_event_to_value(log[log.size() - 1 - i]));
    // nlohmann::json keeps object keys sorted, so dump(2) gives the ascending key order that the
    // hand-assembled text has to match.
    const nlohmann::json whole = {{"history", history}, {"savedUtc", "t"}, {"schema", 2},
                                  {"state", match_engine::match_state_to_value(match.state())}};
    const auto expected = whole.dump(2);
    EXPECT_EQ(active_match_backup_text(match.state(), log, "t"), expected) << events;
    EXPECT_EQ(active_match_backup_text(match.state(), log, "t", &kept), expected) << events;
    // The repeated call runs with the texts the previous call has just kept for this same log, so
    // it covers the reuse path.
    EXPECT_EQ(active_match_backup_text(match.state(), log, "t", &kept), expected) << events << " kept";
  }
}

TEST_F(ActiveMatchTest, LaterSavesWriteOnlyTheNewEvents) {
  TestMatch match;
  match.events(10);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  // A stored row that a later save would rewrite if it wrote the whole log again.
  {
    // The inner block ends the session before the next save uses the database.
    auto session = db().lock();
    ASSERT_TRUE(session.connection().exec("UPDATE match_event_v2 SET payload='kept' WHERE sequence=3").ok());
  }
  match.events(5);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 15));
  EXPECT_EQ(cell("SELECT payload FROM match_event_v2 WHERE sequence=3"), "kept");
  // The high-water mark is the last sequence stored, 10 + 5 = 15. A save needs to write only the
  // events above it.
  EXPECT_EQ(saved_event_high_water(db())->sequence, std::optional<std::uint64_t>(15));

  // The caller may pass only the tail after the high-water mark.
  match.events(2);
  // The last two entries are sequences 16 and 17, directly after the mark of 15. A tail that began
  // later would leave a gap.
  std::vector<MatchEventRecord> tail(match.log().end() - 2, match.log().end());
  ASSERT_TRUE(save(match.state(), tail).ok());
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 17));
}

TEST_F(ActiveMatchTest, RunOfFailedSavesLeavesNoHole) {
  TestMatch match;
  match.events(10);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  // With match_event gone, a save fails partway. The whole transaction has to roll back, including
  // what it wrote to active_match and match_event_v2.
  rename_table("match_event", "match_event_away");
  for (int i = 0; i < 30; ++i) {
    match.events(10);
    auto failed = save(match.state(), match.log());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no such table: match_event");
  }
  rename_table("match_event_away", "match_event");
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "10");  // rolled back each time
  // Only sequences 1 to 10 were stored before the failures, and 30 rounds of 10 bring the log to
  // 310. If a failed save had moved the high-water mark, this save would skip the events of that
  // round and leave a hole.
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 310));
  EXPECT_EQ(stored_sequences("match_event"), range(1, 310));
}

TEST_F(ActiveMatchTest, HighWaterOfAMatchStoredByAnEarlierRunIsLookedUp) {
  TestMatch match;
  match.events(20);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  {
    auto session = db().lock();
    ASSERT_TRUE(session.connection().exec("UPDATE match_event_v2 SET payload='kept' WHERE sequence=20").ok());
  }
  reopen();
  // The mark is held in memory and is empty after reopening. The next save has to find it from the
  // stored rows; the marker text on sequence 20 shows that it did so and didn't write the log
  // again.
  EXPECT_FALSE(saved_event_high_water(db()).has_value());
  match.events(1);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  EXPECT_EQ(cell("SELECT payload FROM match_event_v2 WHERE sequence=20"), "kept");
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 21));
}

TEST_F(ActiveMatchTest, SameStateTwiceRewritesTheRow) {
  TestMatch match;
  match.events(3);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  // The match doesn't change between the two saves, so the new savedUtc is what proves that an
  // equal sequence is still written.
  advance(std::chrono::seconds(5));
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  EXPECT_EQ(backup()["savedUtc"], "2026-06-01T10:00:05+00:00");
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 3));
}

// The guard, as a table of copies arriving after a stored one.
struct Copy {
  // A small number from which bare_state makes the match id; equal numbers mean the same match.
  std::uint64_t match;
  std::uint64_t sequence;
  const char* utc;
};

struct GuardCase {
  const char* name;
  Copy stored;
  bool restart;            // the incoming copy is the first save of a new process
  // Null leaves the time as the save wrote it.
  const char* stored_utc;  // overrides the stored updated_utc text when set
  Copy incoming;
  bool older_snapshot;     // the incoming copy was taken before the stored one
  // False means the stored copy must survive in both the row and the backup file.
  bool written;
};

// The three times are ordered kEarlier, T0, kLater. kLater is half a second after T0.
constexpr const char* T0 = "2026-06-01T10:00:00.500+00:00";
constexpr const char* kEarlier = "2026-06-01T09:00:00+00:00";
constexpr const char* kLater = "2026-06-01T10:00:01+00:00";

// A copy with an older snapshot number loses whatever its match or sequence. Within one match a
// lower sequence loses and an equal one is written. Time matters only on the first save after a
// start: another match at 09:00 loses to a stored 10:00:00.500, yet is written when no restart
// came before. If either time can't be read, the time check is passed over, but the sequence check
// still holds.
const GuardCase kGuardCases[] = {
    {"same match, lower sequence", {1, 5, T0}, false, nullptr, {1, 4, kLater}, false, false},
    {"same match, equal sequence", {1, 5, T0}, false, nullptr, {1, 5, T0}, false, true},
    {"same match, higher sequence", {1, 5, T0}, false, nullptr, {1, 6, kLater}, false, true},
    {"other match, lower sequence", {1, 5, T0}, false, nullptr, {2, 0, kLater}, false, true},
    {"copy taken before the stored one", {1, 5, T0}, false, nullptr, {1, 6, kLater}, true, false},
    {"other match taken before the stored one", {1, 5, T0}, false, nullptr, {2, 9, kLater}, true, false},
    {"clock stepped back, same match", {1, 5, T0}, false, nullptr, {1, 6, kEarlier}, false, true},
    {"clock stepped back, new match", {1, 5, T0}, false, nullptr, {2, 0, kEarlier}, false, true},
    {"first save after start, earlier time", {1, 5, T0}, true, nullptr, {2, 0, kEarlier}, false, false},
    {"first save after start, same time", {1, 5, T0}, true, nullptr, {1, 5, T0}, false, true},
    {"first save after start, lower sequence", {1, 5, T0}, true, nullptr, {1, 4, kLater}, false, false},
    {"unreadable stored time, first save", {1, 5, T0}, true, "garbage", {2, 0, kEarlier}, false, true},
    {"unreadable stored time, lower sequence", {1, 5, T0}, true, "garbage", {1, 4, kLater}, false, false},
    {"unreadable incoming time, first save", {1, 5, T0}, true, nullptr, {2, 0, "ayer"}, false, true},
};

TEST_F(ActiveMatchTest, GuardTable) {
  for (const auto& c : kGuardCases) {
    SCOPED_TRACE(c.name);
    // Removing the row and reopening clears both the stored copy and what the store remembers in
    // memory, so no case depends on the one before it.
    ASSERT_TRUE(sqlite::execute(db().lock().connection(), "DELETE FROM active_match").ok());
    reopen();
    SnapshotCounter counter;
    // Taken before the number used for the stored copy, so passing it later makes the incoming
    // copy the older one.
    const auto early = counter.take();
    const auto stored = bare_state(c.stored.match, c.stored.sequence, c.stored.utc);
    ASSERT_TRUE(save_active_match(db(), stored, {}, counter.take()).ok());
    // Only the column is changed and the payload stays as saved, so the final payload comparison
    // still works for these cases.
    if (c.stored_utc != nullptr) {
      ASSERT_TRUE(
          sqlite::execute(db().lock().connection(), "UPDATE active_match SET updated_utc=?1", c.stored_utc).ok());
    }
    if (c.restart) reopen();
    const auto incoming = bare_state(c.incoming.match, c.incoming.sequence, c.incoming.utc);
    // A refused copy isn't an error: the save returns ok and leaves the stored one in place. The
    // status alone can't tell whether anything was written.
    ASSERT_TRUE(save_active_match(db(), incoming, {}, c.older_snapshot ? early : counter.take()).ok());
    const auto& expected = c.written ? incoming : stored;
    EXPECT_EQ(cell("SELECT payload FROM active_match"), write_match_state_json(expected));
    EXPECT_EQ(backup()["state"], match_engine::match_state_to_value(expected));
  }
}

TEST_F(ActiveMatchTest, ClockSteppedBackKeepsSavingTheMatch) {
  TestMatch match;
  match.events(5);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  // The clock goes from 10:00 back to 08:00, and three events of one millisecond each end at
  // 08:00:00.003. The sequence still rises from 5 to 8, and that is what decides for the same
  // match in a running process.
  match.clock->set_utc(testing::base_utc() - std::chrono::hours(2));
  for (int i = 0; i < 3; ++i) {
    match.events(1);
    ASSERT_TRUE(save(match.state(), match.log()).ok());
  }
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "8");
  EXPECT_EQ(cell("SELECT updated_utc FROM active_match"), "2026-06-01T08:00:00.003+00:00");
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 8));
}

TEST_F(ActiveMatchTest, FirstSaveSkippedByTimeDoesNotBlockTheNext) {
  ASSERT_TRUE(save(bare_state(1, 5, kLater)).ok());
  reopen();
  // This is the first save after reopening and its time is before the stored one, so it is skipped
  // although it returns ok.
  ASSERT_TRUE(save(bare_state(2, 0, kEarlier)).ok());
  EXPECT_EQ(cell("SELECT match_id FROM active_match"), uuid_to_string(match_engine::SequenceUuidSource::make(1)));
  // The skipped save has used up the first-save time check. This copy has the same early time but
  // is written, otherwise a clock set back would block the new match for good.
  ASSERT_TRUE(save(bare_state(2, 1, kEarlier)).ok());
  EXPECT_EQ(cell("SELECT match_id || '/' || sequence FROM active_match"),
            uuid_to_string(match_engine::SequenceUuidSource::make(2)) + "/1");
}

// The command tail and the publisher both copy under the engine lock and save
// afterwards, so copies reach the store out of order; the newest must win.
TEST_F(ActiveMatchTest, CopiesSavedFromTwoThreadsEndWithTheNewest) {
  TestMatch match;
  std::mutex engine_lock;
  SnapshotCounter counter;
  auto writer = [&](int changes) {
    for (int i = 0; i < changes; ++i) {
      MatchState state;
      std::vector<MatchEventRecord> log;
      std::uint64_t snapshot = 0;
      {
        // State, log and snapshot number must be taken under one lock, so that a higher number
        // always means a longer log. Taken apart, an older state could carry a newer number and
        // win.
        std::lock_guard lock(engine_lock);
        match.events(1);
        state = match.state();
        log = match.log();
        snapshot = counter.take();
      }
      // Saving happens outside the engine lock, so the other thread can overtake here. A refused
      // copy loses nothing, because the newer one carries the full log.
      ASSERT_TRUE(save_active_match(db(), state, log, snapshot).ok());
    }
  };
  std::thread tail(writer, 60);
  std::thread publisher(writer, 60);
  tail.join();
  publisher.join();
  // Two threads with 60 changes each give 120, whichever of them saves last.
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "120");
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 120));
  EXPECT_EQ(backup()["state"]["sequence"], 120);
}

TEST_F(ActiveMatchTest, BackupFileErrorComesAfterTheCommit) {
  // A directory at the temporary file's path makes writing that file fail, while the database is
  // untouched.
  std::filesystem::create_directories(db().folder() / kActiveMatchBackupTempFile);
  TestMatch match;
  match.events(2);
  auto saved = save(match.state(), match.log());
  // The failed status covers only the backup file, since the row and events are already committed.
  // A caller must not take a failure to mean that nothing was stored.
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "2");
  EXPECT_EQ(stored_sequences("match_event_v2"), range(1, 2));
}

TEST_F(ActiveMatchTest, BackupFileIsReplacedWhole) {
  TestMatch match;
  match.events(250);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  TestMatch other(1000);
  other.events(1);
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(save(other.state(), other.log()).ok());
  const auto file = backup();
  // One entry, where the earlier save had 200: nothing of the longer file or the other match
  // remains.
  ASSERT_EQ(file["history"].size(), 1u);
  EXPECT_EQ(file["state"]["matchId"], uuid_to_string(other.state().matchId));
}

// A process that saves and dies without closing anything; the next process
// restores the same match and log through the real reader.
TEST_F(ActiveMatchTest, CrashAfterSaveRestoresSameStateAndLog) {
  const auto folder = db().folder();
  // The database is closed before the fork because an SQLite connection must not be carried into a
  // child process. The folder is copied first, while db() can still be used.
  db_.reset();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto opened = open_database(folder);
    // The child reports through exit codes and not through assertions, since a failed assertion
    // would return into the test runner inside the child. Codes 2, 3 and 4 tell which step failed.
    if (!opened) _exit(2);
    TestMatch match;
    match.events(120);
    SnapshotCounter counter;
    if (!save_active_match(*opened, match.state(), match.log(), counter.take())) _exit(3);
    match.events(7);
    if (!save_active_match(*opened, match.state(), match.log(), counter.take())) _exit(4);
    _exit(0);  // no destructor runs: the connection is never closed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  reopen();
  // The parent can't see the child's match, so it builds its own with 120 + 7 = 127 events. The
  // comparison depends on TestMatch giving the same ids, times and hashes on each run.
  TestMatch expected;
  expected.events(127);
  auto read = read_active_match(db());
  ASSERT_TRUE(read.outcome.ok()) << read.outcome.error();
  ASSERT_TRUE(read.outcome->has_value());
  EXPECT_EQ(read.payload, std::optional<std::string>(write_match_state_json(expected.state())));
  EXPECT_EQ((*read.outcome)->state, expected.state());
  const auto& events = (*read.outcome)->events;
  ASSERT_EQ(events.size(), expected.log().size());
  for (std::size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i], expected.log()[i]) << i;
  // An empty result means that each event still links to the one before it after the round trip.
  EXPECT_FALSE(match_engine::first_broken_link((*read.outcome)->events).has_value());
}

TEST_F(ActiveMatchTest, AbandonedConnectionKeepsCommittedSave) {
  TestMatch match;
  match.events(4);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  db().abandon_connection();
  db_.reset();
  reopen();
  auto read = read_active_match(db());
  ASSERT_TRUE(read.outcome.ok()) << read.outcome.error();
  EXPECT_EQ((*read.outcome)->events, match.log());
}

TEST_F(ActiveMatchTest, RestoreWithNothingStored) {
  auto read = read_active_match(db());
  ASSERT_TRUE(read.outcome.ok());
  // Nothing stored is a success with an empty value, distinct from a failed read. Callers must
  // check both before using the state.
  EXPECT_FALSE(read.outcome->has_value());
  EXPECT_FALSE(read.payload.has_value());
}

TEST_F(ActiveMatchTest, RestoreOfAnUnreadablePayloadGivesTheReaderTextAndThePayload) {
  ASSERT_TRUE(save(bare_state(1, 0, T0)).ok());
  // The text is valid JSON but matchId has the wrong type, so it fails when the state is read and
  // not in parsing. The raw payload is still handed back beside the error.
  ASSERT_TRUE(sqlite::execute(db().lock().connection(), "UPDATE active_match SET payload='{\"matchId\":7}'").ok());
  auto read = read_active_match(db());
  ASSERT_FALSE(read.outcome.ok());
  EXPECT_NE(read.outcome.error().find("invalid type"), std::string::npos) << read.outcome.error();
  EXPECT_EQ(read.payload, std::optional<std::string>("{\"matchId\":7}"));
}

TEST_F(ActiveMatchTest, RestoreSkipsAnUnreadableEvent) {
  TestMatch match;
  match.events(3);
  ASSERT_TRUE(save(match.state(), match.log()).ok());
  // An empty object parses but isn't an event. Only that row is dropped, so index 1 of the result
  // is sequence 3.
  ASSERT_TRUE(
      sqlite::execute(db().lock().connection(), "UPDATE match_event_v2 SET payload='{}' WHERE sequence=2").ok());
  auto read = read_active_match(db());
  ASSERT_TRUE(read.outcome.ok()) << read.outcome.error();
  ASSERT_EQ((*read.outcome)->events.size(), 2u);
  EXPECT_EQ((*read.outcome)->events[0], match.log()[0]);
  EXPECT_EQ((*read.outcome)->events[1], match.log()[2]);
}

TEST_F(ActiveMatchTest, RestoreFallsBackToReducedRows) {
  TestMatch match;
  // Saving without events leaves match_event_v2 empty for this match, which makes the reader turn
  // to the match_event rows.
  ASSERT_TRUE(save(match.state(), {}).ok());
  const auto id = uuid_to_string(match.state().matchId);
  struct Row {
    int sequence;
    const char* ns;
    match_engine::u128 expected;
  };
  // The rows are inserted out of order to show that the reader sorts them. A leading plus is
  // accepted, while trailing letters or an empty text give 0. The largest 128-bit value is kept,
  // and one more than that gives 0 instead of wrapping.
  const Row rows[] = {{3, "+123", 123},
                      {1, "987654321", 987654321},
                      {2, "12a", 0},
                      {4, "", 0},
                      {5, "340282366920938463463374607431768211456", 0},
                      {6, "340282366920938463463374607431768211455", ~match_engine::u128{0}}};
  for (const auto& r : rows) {
    ASSERT_TRUE(sqlite::execute(db().lock().connection(),
                                "INSERT INTO match_event(match_id,sequence,kind,detail,monotonic_ns,utc) "
                                "VALUES(?1,?2,'score_changed','Rojo +1',?3,?4)",
                                id, r.sequence, r.ns, T0)
                    .ok());
  }
  // Rows of another match are not read.
  ASSERT_TRUE(sqlite::execute(db().lock().connection(),
                              "INSERT INTO match_event(match_id,sequence,kind,detail,monotonic_ns,utc) "
                              "VALUES('other',1,'k','d','1','t')")
                  .ok());
  auto read = read_active_match(db());
  ASSERT_TRUE(read.outcome.ok()) << read.outcome.error();
  const auto& events = (*read.outcome)->events;
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    EXPECT_EQ(e.sequence, i + 1);
    EXPECT_EQ(e.matchId, id);
    // The reduced rows have no columns for actor, round, ids or hashes, so the reader fills in
    // fixed values. Empty hashes mean these events form no chain.
    EXPECT_EQ(e.actor, "legacy");
    EXPECT_EQ(e.round, 0);
    EXPECT_EQ(e.eventId, "");
    EXPECT_EQ(e.previousHash, "");
    EXPECT_EQ(e.eventHash, "");
    EXPECT_EQ(e.rulePackId, "WT-KYORUGI-2026-06-01");
    EXPECT_EQ(e.kind, "score_changed");
    EXPECT_EQ(e.detail, "Rojo +1");
    EXPECT_EQ(e.utc, T0);
  }
  // The rows are in insertion order and the events in sequence order, so they are paired by
  // sequence: the first row, sequence 3, belongs to events[2].
  for (const auto& r : rows) EXPECT_TRUE(events[r.sequence - 1].monotonicNs == r.expected) << r.ns;
}

}  // namespace
}  // namespace kavel::persistence
