// The archive of decided matches and the history operations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <string>
#include <vector>

#include "core/match_engine/records_json.hpp"
#include "fixture.hpp"
#include "match_support.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "persistence/canonical_json.hpp"
#include "persistence/texts.hpp"
#include "test_deadline.hpp"

namespace kavel::persistence {
namespace {

using match_engine::match_event_to_value;
using match_engine::MatchEventRecord;
using match_engine::MatchState;
using match_engine::match_state_to_value;
using match_engine::Side;
using match_engine::uuid_to_string;
using nlohmann::json;
using testing::StoreTest;
using testing::TestMatch;

// A decided match: `events` audit events, then the winner.
TestMatch decided(std::uint64_t first_id, std::size_t events, Side winner, const char* reason = "Puntos") {
  // The same first_id gives the same match id on each call. Tests rely on this: decided(1, 2, ...)
  // and decided(1, 5, ...) are two states of one match, while ids such as 1 and 100 stand for two
  // different matches.
  TestMatch m(first_id);
  m.events(events);
  // The winner is set straight in the state and adds no audit event, so the log has exactly
  // `events` entries. With 0 the match is decided and its log is empty.
  m.engine.live_state.winner = winner;
  m.engine.live_state.finishReason = reason;
  return m;
}

json log_value(const std::vector<MatchEventRecord>& log) {
  // Starting from an explicit array makes an empty log give [] and not null, which is what the
  // payload checks compare with. The order of the log is kept.
  auto out = json::array();
  for (const auto& e : log) out.push_back(match_event_to_value(e));
  return out;
}

// Runs on the store that StoreTest provides. The helpers read and write match_archive with plain
// SQL, so a test of the writer does not depend on the list, and a test of the list can meet rows
// that the writer would not make.
class ArchiveTest : public StoreTest {
 protected:
  // A fatal assertion in a helper leaves the helper and not the test, so after a failure here the
  // test goes on and its later checks may fail as well.
  void archive(const TestMatch& m) { ASSERT_TRUE(archive_won_match(db(), m.state(), m.log()).ok()); }
  json payload_of(const MatchState& s) {
    // Finds the row by the match id alone and parses its payload, so comparisons made on the
    // result ignore spacing and key order. It is meant for rows with readable JSON: parse throws
    // on a text such as "{not json".
    return json::parse(cell("SELECT payload FROM match_archive WHERE match_id='" + uuid_to_string(s.matchId) + "'"));
  }
  // Puts a row in place without going through the archive or the import, so the payload can be
  // text that is not JSON. The winner column holds 'Azul' whatever the payload says, and the
  // reason is empty.
  void insert_raw(const std::string& id, const std::string& finished, const std::string& payload) {
    // The session is a temporary: it lives until the insert has finished and gives the store's
    // lock back before the helper returns.
    ASSERT_TRUE(sqlite::execute(db().lock().connection(),
                                "INSERT INTO match_archive(match_id,finished_utc,winner,reason,payload) "
                                "VALUES(?1,?2,'Azul','',?3)",
                                id, finished, payload)
                    .ok());
  }
  // The number comes back as text, so tests compare it with "0" or "1" and not with an integer.
  std::string count() { return cell("SELECT count(*) FROM match_archive"); }
};

TEST_F(ArchiveTest, OnlyADecidedMatchGetsARow) {
  TestMatch open;
  open.events(3);
  // The phase says finished but no winner is set. The row depends on the winner, so this match
  // must still leave the archive empty.
  open.engine.live_state.phase = match_engine::MatchPhase::Finished;
  // Having nothing to archive is a success and not an error; the check on the count is what shows
  // that no row was written.
  ASSERT_TRUE(archive_won_match(db(), open.state(), open.log()).ok());
  EXPECT_EQ(count(), "0");

  auto won = decided(1, 4, Side::Azul, "Superioridad");
  archive(won);
  // The columns are filled from the state: the finish time is its updatedUtc, and the winner is
  // written by name with a capital, "Azul".
  EXPECT_EQ(cell("SELECT match_id||'|'||finished_utc||'|'||winner||'|'||reason FROM match_archive"),
            uuid_to_string(won.state().matchId) + "|" + won.state().updatedUtc + "|Azul|Superioridad");
  const auto text = cell("SELECT payload FROM match_archive");
  // Checked on the raw text because parsing would hide the key order. "audit" comes first in the
  // payload and "actor" first in each event, with no spaces: this is the compact form that the
  // list can answer from without building a tree.
  EXPECT_EQ(text.rfind("{\"audit\":[{\"actor\":", 0), 0u) << text.substr(0, 40);
  const auto payload = json::parse(text);
  // The whole object is compared, so an extra member would fail too. In particular a match
  // archived here has no restoredFromBackup mark, which the import adds.
  EXPECT_EQ(payload, (json{{"audit", log_value(won.log())},
                           {"auditHead", won.log().back().eventHash},
                           {"state", match_state_to_value(won.state())}}));
}

TEST_F(ArchiveTest, EmptyLogHasEmptyHeadAndNoReasonIsEmptyText) {
  auto won = decided(1, 0, Side::Rojo);
  // The reason is optional in the state, but its column is NOT NULL, so a match without one has to
  // be stored with empty text.
  won.engine.live_state.finishReason.reset();
  archive(won);
  // An empty log gives an empty text as its head. That differs from an import without an audit
  // head, where the stored head is null.
  EXPECT_EQ(payload_of(won.state())["auditHead"], "");
  EXPECT_EQ(payload_of(won.state())["audit"], json::array());
  // In SQL, joining with NULL gives NULL, so getting "Rojo|" also proves that the reason is empty
  // text and not NULL.
  EXPECT_EQ(cell("SELECT winner || '|' || reason FROM match_archive"), "Rojo|");
}

TEST_F(ArchiveTest, LaterPublicationRewritesTheOneRow) {
  auto won = decided(1, 5, Side::Rojo);
  archive(won);
  // The clock moves before the extra event so that the state's updatedUtc differs from the one
  // first archived; otherwise the check on finished_utc could not tell a rewritten row from the
  // old one.
  won.clock->advance(std::chrono::seconds(30));
  won.events(1);  // a correction after the decision
  archive(won);
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(cell("SELECT finished_utc FROM match_archive"), won.state().updatedUtc);
  // Five events at the decision and one correction make six: the rewrite replaces the whole
  // payload, log included, and not just the columns.
  EXPECT_EQ(payload_of(won.state())["audit"].size(), 6u);
  EXPECT_EQ(payload_of(won.state())["auditHead"], won.log().back().eventHash);
}

TEST_F(ArchiveTest, ListNewestFirstWithRowsBuiltFromColumnsAndPayload) {
  auto older = decided(1, 2, Side::Rojo);
  auto newer = decided(100, 3, Side::Azul);
  // Five minutes later than the other match, so this one must be listed first although its ids
  // have no bearing on the order.
  newer.clock->advance(std::chrono::minutes(5));
  newer.events(1);
  archive(older);
  archive(newer);
  // The payload is an object without a "state" member. The list then takes the whole payload as
  // the state, with an empty audit and a null head, as checked at index 2 below.
  insert_raw("bare", "2026-06-01T09:00:00+00:00", R"({"matchId":"bare","sequence":1})");
  // The three raw rows are timed 09:00, 08:00 and 07:00, so they come after both archived matches
  // and in this order, at indexes 2, 3 and 4.
  insert_raw("broken", "2026-06-01T08:00:00+00:00", "{not json");
  insert_raw("number", "2026-06-01T07:00:00+00:00", "42");

  auto list = history_list(db());
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 5u);
  const auto& first = (*list)[0];
  // The row joins the columns with the payload: id, finish time, reason and winner come from the
  // columns, the rest from the payload. The winner is lower-cased on the way, "Azul" in the table
  // and "azul" in the list.
  EXPECT_EQ(first, (json{{"audit", log_value(newer.log())},
                         {"auditHead", newer.log().back().eventHash},
                         {"finishedUtc", newer.state().updatedUtc},
                         {"matchId", uuid_to_string(newer.state().matchId)},
                         {"reason", "Puntos"},
                         {"state", match_state_to_value(newer.state())},
                         {"winner", "azul"}}));
  EXPECT_EQ((*list)[1]["winner"], "rojo");
  EXPECT_EQ((*list)[2]["state"], (json{{"matchId", "bare"}, {"sequence", 1}}));
  EXPECT_EQ((*list)[2]["audit"], json::array());
  EXPECT_TRUE((*list)[2]["auditHead"].is_null());
  // A payload that cannot be parsed does not drop the row or fail the list: the match stays
  // visible with a null state, an empty audit and a null head.
  EXPECT_TRUE((*list)[3]["state"].is_null());
  EXPECT_EQ((*list)[3]["audit"], json::array());
  EXPECT_TRUE((*list)[3]["auditHead"].is_null());
  // Valid JSON that is not an object is treated like an object without a state: the value itself,
  // 42, becomes the state.
  EXPECT_EQ((*list)[4]["state"], 42);
}

TEST_F(ArchiveTest, ListOfAnEmptyTableAndDatabaseErrors) {
  EXPECT_EQ(history_list(db()).value(), json::array());
  // Taking the table away is a simple way to make each operation fail inside SQLite. Each must
  // hand back SQLite's own text as its error.
  ASSERT_TRUE(db().lock().connection().exec("DROP TABLE match_archive").ok());
  EXPECT_EQ(history_list(db()).error(), "no such table: match_archive");
  EXPECT_EQ(history_delete(db(), "x").error(), "no such table: match_archive");
  // The list to import is empty and the call still fails, so the import reaches the table even
  // when it has no rows to write.
  EXPECT_EQ(import_match_history(db(), json::array()).error(), "no such table: match_archive");
}

TEST_F(ArchiveTest, DeleteAnswersOkAlsoForAMissingIdAndKeepsEvents) {
  auto won = decided(1, 2, Side::Rojo);
  archive(won);
  // An event row of the same match in another table. Deleting from the history must leave it
  // alone, which the last check of the test confirms.
  ASSERT_TRUE(sqlite::execute(db().lock().connection(),
                              "INSERT INTO match_event_v2(match_id,sequence,payload) VALUES(?1,1,'{}')",
                              uuid_to_string(won.state().matchId))
                  .ok());
  const auto id = uuid_to_string(won.state().matchId);
  // The id is taken as given: no trimming or case folding.
  EXPECT_EQ(history_delete(db(), " " + id).value(), (json{{"matchId", " " + id}, {"ok", true}}));
  // The id with a leading space matched no row: the answer was ok, yet the archived match is still
  // there.
  EXPECT_EQ(count(), "1");
  // The first round removes the row and the second finds nothing, with the same answer both times,
  // so a caller may repeat a deletion without harm.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(history_delete(db(), id).value(), (json{{"matchId", id}, {"ok", true}}));
  EXPECT_EQ(count(), "0");
  EXPECT_EQ(cell("SELECT count(*) FROM match_event_v2"), "1");
}

TEST_F(ArchiveTest, DecidedMatchGoesToTheActiveRowAndTheArchiveInOneCommit) {
  auto won = decided(1, 4, Side::Azul);
  const auto id = uuid_to_string(won.state().matchId);
  {
    // commit_match works on a session that the caller already holds. The block ends before the
    // checks, which gives the lock back first.
    auto session = db().lock();
    // The commit is the only write: a failure inside leaves neither row.
    ASSERT_TRUE(session.connection().exec(
        "CREATE TRIGGER refuse AFTER INSERT ON match_archive BEGIN SELECT RAISE(ABORT,'lleno'); END").ok());
    // The trigger aborts the insert into match_archive, so this commit meets a failure in the
    // archive half while the active row can still be written.
    auto refused = commit_match(session, won.state(), won.log(), 1, BusyWait::Never, true);
    // Only the archive row failed: the save went alone, the archive waits for its retry.
    EXPECT_TRUE(refused.saved.ok());
    // The archive result is optional. Having a value here shows that the archive was attempted and
    // failed, which is different from not being attempted.
    ASSERT_TRUE(refused.archived.has_value());
    // The text raised by the trigger arrives unchanged as the error of the archive half, separate
    // from the result of the save.
    EXPECT_EQ(refused.archived->error, std::optional<std::string>("lleno"));
    ASSERT_TRUE(session.connection().exec("DROP TRIGGER refuse").ok());
  }
  // State after the refused archive: the active match is saved and the archive is still empty. The
  // next commit has to fill that gap.
  EXPECT_EQ(cell("SELECT match_id FROM active_match"), id);
  EXPECT_EQ(count(), "0");
  {
    auto session = db().lock();
    // With the trigger gone, committing the same state again writes the archive row that failed
    // before, and both halves report success.
    auto done = commit_match(session, won.state(), won.log(), 2, BusyWait::Never, true);
    EXPECT_TRUE(done.saved.ok() && done.saved.current);
    EXPECT_TRUE(done.archived && done.archived->ok());
  }
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(payload_of(won.state())["audit"], log_value(won.log()));
}

TEST_F(ArchiveTest, ArchiveAtStartWritesOnlyWhatTheArchiveLacksOrHoldsOlder) {
  auto won = decided(1, 3, Side::Rojo);
  // The value tells whether a row was written, not whether the call worked: true here because the
  // archive is empty, false below when there is nothing to add.
  EXPECT_TRUE(archive_if_missing(db(), won.state(), won.log()).value());
  EXPECT_FALSE(archive_if_missing(db(), won.state(), won.log()).value()) << "the same state again";
  // Built from the same first id, so it is the same match with two events against the three
  // stored. It stands for a state older than the archived one.
  auto older = decided(1, 2, Side::Rojo);
  EXPECT_FALSE(archive_if_missing(db(), older.state(), older.log()).value()) << "an earlier state never replaces it";
  EXPECT_EQ(payload_of(won.state())["audit"].size(), 3u);
  // Five events against the stored three: the newer state replaces the payload, and the count at
  // the end shows that it is still the same single row.
  auto later = decided(1, 5, Side::Rojo);
  EXPECT_TRUE(archive_if_missing(db(), later.state(), later.log()).value());
  EXPECT_EQ(payload_of(won.state())["audit"].size(), 5u);
  // No winner, so nothing is written. The answer is false with no error, as for a row that is
  // already up to date.
  TestMatch open(50);
  EXPECT_FALSE(archive_if_missing(db(), open.state(), open.log()).value());
  EXPECT_EQ(count(), "1");
}

TEST_F(ArchiveTest, DeleteAlsoClearsTheActiveRowOfThatDecidedMatchOnly) {
  // A deletion must clear the active row only when that row is the same match and is decided;
  // otherwise a match in progress or another result would be lost. The first case meets both
  // conditions, and each of the other two breaks one.
  struct Case {
    const char* name;
    bool decided_active;
    bool same_match;
    bool row_stays;
  };
  for (const Case c : {Case{"decided, same match", true, true, false}, Case{"reopened, same match", false, true, true},
                       Case{"decided, another match", true, false, true}}) {
    // The cases share one database, so both tables are emptied first; a row left by the case
    // before would falsify the counts.
    ASSERT_TRUE(db().lock().connection().exec("DELETE FROM active_match; DELETE FROM match_archive").ok());
    auto won = decided(1, 2, Side::Rojo);
    archive(won);
    // A copy of the archived match keeps its id, while first id 100 gives another match.
    TestMatch active = c.same_match ? won : decided(100, 1, Side::Azul);
    // Clearing the winner gives the active row the look of a match reopened after it was archived,
    // which has to survive the deletion.
    if (!c.decided_active) active.engine.live_state.winner.reset();
    {
      auto session = db().lock();
      ASSERT_TRUE(commit_active_match(session, active.state(), active.log(), 1000, BusyWait::Never).ok());
      // SaveMemory goes back to its default value, so nothing that this save left there is carried
      // into the deletion or the next case.
      session.memory() = SaveMemory{};
    }
    ASSERT_TRUE(history_delete(db(), uuid_to_string(won.state().matchId)).ok());
    EXPECT_EQ(count(), "0") << c.name;
    // The archive row is gone in all three cases; what varies is the active row, "0" in the first
    // case and "1" in the other two.
    EXPECT_EQ(cell("SELECT count(*) FROM active_match"), c.row_stays ? "1" : "0") << c.name;
  }
}

// The import, as a table of lists of rows.
json history_element(const TestMatch& m) {
  // One row as the import receives it. The id and winner beside the state are filler: the import
  // takes both from the state, and ImportTable compares the stored ids with the state's own.
  return json{{"state", match_state_to_value(m.state())},
              {"audit", log_value(m.log())},
              {"auditHead", m.log().empty() ? "" : m.log().back().eventHash},
              {"matchId", "ignored"},
              {"winner", "ignored"}};
}

TEST_F(ArchiveTest, ImportTable) {
  const auto a = decided(1, 3, Side::Rojo);
  const auto b = decided(100, 2, Side::Azul);
  auto undecided = decided(200, 1, Side::Rojo);
  undecided.engine.live_state.winner.reset();

  // Turns each event into a plain list of its twelve values. Here position replaces the key, so
  // the order of the values must match what the import expects of this older form.
  auto legacy = history_element(b);
  legacy["audit"] = json::array();
  for (const auto& e : b.log()) {
    legacy["audit"].push_back(json::array({e.eventId, e.matchId, e.sequence, e.round, e.kind, e.detail, e.actor,
                                           e.rulePackId, e.previousHash, e.eventHash,
                                           static_cast<std::uint64_t>(e.monotonicNs), e.utc}));
  }
  auto short_list = legacy;
  // Removes the last of the twelve values, utc at index 11, from the second event. Eleven remain,
  // which is the number in the expected error.
  short_list["audit"][1].erase(11);
  auto no_audit = history_element(a);
  // Leaving the audit out is accepted and stores an empty log, while an audit that is present but
  // null, built next, is refused. The two must not be treated alike.
  no_audit.erase("audit");
  no_audit.erase("auditHead");
  auto null_audit = history_element(a);
  null_audit["audit"] = nullptr;
  auto bad_state = history_element(a);
  // The value is a whole number but is written as a float, and the reader of the state refuses it
  // as the wrong type and does not convert it.
  bad_state["state"]["currentRound"] = 2.0;
  auto short_event = history_element(a);
  // In the keyed form a lost member is reported by its name, whereas the list form above can only
  // report a wrong length.
  short_event["audit"][0].erase("utc");

  struct Case {
    const char* name;
    json rows;
    std::uint64_t imported;  // when `error` is empty
    std::string error;       // exact text, or a part of it when `partial`
    bool partial;
    std::string stored;  // the archive's match ids afterwards, "|"-joined
  };
  const auto id_a = uuid_to_string(a.state().matchId);
  const auto id_b = uuid_to_string(b.state().matchId);
  // The rows with no winner and with a plain text put a valid match first and still expect an
  // empty archive: one bad row refuses the whole list, and the good rows before it are not kept. A
  // duplicate is no error; the second copy is skipped, so the count is 1.
  const Case cases[] = {
      {"valid rows", json::array({history_element(a), history_element(b)}), 2, "", false, id_a + "|" + id_b},
      {"empty list", json::array(), 0, "", false, ""},
      {"duplicate in the list", json::array({history_element(a), history_element(a)}), 1, "", false, id_a},
      {"legacy event arrays", json::array({legacy}), 1, "", false, id_b},
      {"audit absent", json::array({no_audit}), 1, "", false, id_a},
      {"no winner", json::array({history_element(a), history_element(undecided)}), 0, texts::kImportWithoutWinner,
       false, ""},
      {"not an object", json::array({history_element(a), "texto"}), 0, texts::kImportWithoutState, false, ""},
      {"no state", json::array({json{{"audit", json::array()}}}), 0, texts::kImportWithoutState, false, ""},
      {"state not a state", json::array({json{{"state", json{{"matchId", id_a}}}}}), 0, "missing field", true, ""},
      {"state unreadable", json::array({bad_state}), 0, "invalid type", true, ""},
      {"audit null", json::array({null_audit}), 0, "invalid type: null", true, ""},
      {"legacy event list too short", json::array({short_list}), 0,
       "invalid length 11, expected struct MatchEventRecord with 12 elements", false, ""},
      {"event without utc", json::array({short_event}), 0, "missing field `utc`", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each case because the import skips ids it already finds; rows from the case
    // before would change both the count and the stored ids.
    ASSERT_TRUE(db().lock().connection().exec("DELETE FROM match_archive").ok());
    auto result = import_match_history(db(), c.rows);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, c.imported);
    } else {
      ASSERT_FALSE(result.ok());
      // The partial texts are looked for anywhere in the error, since the full message may say
      // more around them.
      if (c.partial) { EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error(); }
      else EXPECT_EQ(result.error(), c.error);
    }
    // The inner query sorts the ids so that the joined text does not depend on insertion order. On
    // an empty table group_concat gives NULL, which is read here as empty text and matches the
    // refused cases.
    EXPECT_EQ(cell("SELECT group_concat(match_id,'|') FROM (SELECT match_id FROM match_archive ORDER BY match_id)"),
              c.stored);
  }
}

TEST_F(ArchiveTest, ImportedPayloadIsTheStandardFormMarkedRestored) {
  auto b = decided(100, 2, Side::Azul, "Abandono");
  b.engine.live_state.sourceContext = json{{"pesoRojo", 54.3}, {"pesoAzul", 57}};  // a weight with a fraction
  auto element = history_element(b);
  // The head is kept as it came, whatever its JSON type; it is neither checked nor worked out
  // again from the log.
  element["auditHead"] = json{{"any", "value"}};
  // The state is read into its type and written out again, so a key it does not know disappears:
  // the expected payload has the plain state without it.
  element["state"]["unknownKey"] = 1;
  ASSERT_EQ(import_match_history(db(), json::array({element})).value(), 1u);
  EXPECT_EQ(payload_of(b.state()), (json{{"audit", log_value(b.log())},
                                          {"auditHead", json{{"any", "value"}}},
                                          {"restoredFromBackup", true},
                                          {"state", match_state_to_value(b.state())}}));
  EXPECT_EQ(cell("SELECT finished_utc||'|'||winner||'|'||reason FROM match_archive"),
            b.state().updatedUtc + "|Azul|Abandono");
  // Stored in the writer's compact form, so the list answers it from the stored text.
  EXPECT_TRUE(canonical_members(cell("SELECT payload FROM match_archive")).has_value());

  auto no_audit = history_element(decided(1, 1, Side::Rojo));
  no_audit.erase("audit");
  no_audit.erase("auditHead");
  // history_import gives the same count as import_match_history, wrapped in an object for the
  // caller.
  ASSERT_EQ(history_import(db(), json::array({no_audit})).value(), (json{{"imported", 1}}));
  // Building the match again gives the same id, which is all that payload_of uses to find the row.
  const auto stored = payload_of(decided(1, 1, Side::Rojo).state());
  EXPECT_EQ(stored["audit"], json::array());
  EXPECT_TRUE(stored["auditHead"].is_null());
}

TEST_F(ArchiveTest, ImportNeverOverwritesAnExistingRow) {
  auto won = decided(1, 2, Side::Rojo);
  archive(won);
  const auto before = cell("SELECT payload FROM match_archive");
  auto changed = history_element(won);
  changed["state"]["finishReason"] = "Otro";
  // The id is already there, so the row is skipped. The call succeeds with a count of 0, and the
  // changed reason does not reach the archive.
  EXPECT_EQ(import_match_history(db(), json::array({changed})).value(), 0u);
  EXPECT_EQ(cell("SELECT payload FROM match_archive"), before);
}

TEST_F(ArchiveTest, ImportedZuluTimesAreStoredInTheBackendForm) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Only a time ending in Z or z is rewritten. Its fraction is kept, except that a fraction of
  // zeros is dropped: ".123Z" becomes ".123+00:00" and ".000Z" becomes "+00:00". Times with
  // another offset, and text that is not a time, pass through as given.
  const Case cases[] = {
      {"2026-06-01T10:00:00.123Z", "2026-06-01T10:00:00.123+00:00"},
      {"2026-06-01T10:00:00.000Z", "2026-06-01T10:00:00+00:00"},
      {"2026-06-01T10:00:05z", "2026-06-01T10:00:05+00:00"},
      {"2026-06-01T10:00:00.5+00:00", "2026-06-01T10:00:00.5+00:00"},  // not "Z": as given
      {"2026-06-01T12:00:00+02:00", "2026-06-01T12:00:00+02:00"},
      {"no es una hora Z", "no es una hora Z"},
  };
  std::uint64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto m = decided(id, 0, Side::Rojo);
    // Each case needs a match of its own, because the import would skip an id stored by an earlier
    // case and the count of 1 would fail.
    id += 10;
    auto element = history_element(m);
    element["state"]["updatedUtc"] = c.given;
    ASSERT_EQ(import_match_history(db(), json::array({element})).value(), 1u);
    const auto where = " WHERE match_id='" + uuid_to_string(m.state().matchId) + "'";
    EXPECT_EQ(cell("SELECT finished_utc FROM match_archive" + where), c.stored);
    // The new form goes into the column alone, which the list sorts by. The state inside the
    // payload keeps the time as it was given.
    EXPECT_EQ(json::parse(cell("SELECT payload FROM match_archive" + where))["state"]["updatedUtc"], c.given);
  }
}

TEST_F(ArchiveTest, ImportedZuluRowsSortAmongNativeRows) {
  auto native = decided(1, 0, Side::Rojo);
  native.engine.live_state.updatedUtc = "2026-06-01T10:00:00.500+00:00";
  archive(native);
  auto imported = decided(100, 0, Side::Azul);
  auto element = history_element(imported);
  // Stored as "10:00:00+00:00" beside the native "10:00:00.500+00:00". The texts first differ at
  // "+" against ".", and "+" sorts lower, so comparing texts puts the earlier instant below the
  // later one, as it should.
  element["state"]["updatedUtc"] = "2026-06-01T10:00:00.000Z";  // earlier instant
  ASSERT_EQ(import_match_history(db(), json::array({element})).value(), 1u);
  auto list = history_list(db()).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["matchId"], uuid_to_string(native.state().matchId));
}

TEST_F(ArchiveTest, ListImportRoundTrip) {
  std::vector<TestMatch> matches;
  // Gives first ids 1, 101 and 201 with two, three and four events, and winners Rojo, Azul, Rojo,
  // so no two rows are alike and a mix-up between them would show.
  for (std::uint64_t i = 0; i < 3; ++i) matches.push_back(decided(1 + 100 * i, 2 + i, i % 2 ? Side::Azul : Side::Rojo));
  for (const auto& m : matches) archive(m);
  const auto exported = history_list(db()).value();

  // Into the same database: nothing new.
  EXPECT_EQ(history_import(db(), exported).value(), (json{{"imported", 0}}));
  // Importing what is already there changes no row: the list after it equals the one taken before.
  EXPECT_EQ(history_list(db()).value(), exported);

  // Into an empty one: every row, marked as restored, listed as before.
  testing::TempFolder other_folder;
  auto other = open_database(other_folder.path());
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(history_import(*other, exported).value(), (json{{"imported", 3}}));
  auto relisted = history_list(*other).value();
  ASSERT_EQ(relisted.size(), exported.size());
  // The imported payloads carry a mark that the originals lack, yet the rows are equal, so the
  // list does not show the mark. That is why the stored texts are read directly below.
  for (std::size_t i = 0; i < exported.size(); ++i) EXPECT_EQ(relisted[i], exported[i]) << i;
  auto session = other->lock();
  auto stmt = session.connection().prepare("SELECT payload FROM match_archive");
  // Counted so that the loop cannot pass by reading no rows at all.
  int rows = 0;
  while (*stmt->step()) {
    EXPECT_EQ(json::parse(stmt->column_text(0))["restoredFromBackup"], true);
    ++rows;
  }
  EXPECT_EQ(rows, 3);
}

TEST_F(ArchiveTest, ExportLeavesOutWhatTheImportRefusesAndCountsIt) {
  TestMatch undecided = decided(500, 1, Side::Rojo);
  undecided.engine.live_state.winner.reset();
  const auto good = decided(1, 2, Side::Azul);
  archive(good);
  insert_raw("unreadable", "2026-06-01T11:00:00+00:00", "{not json");
  // The column says 'Azul' but the state has no winner. The import judges by the state, so the
  // export has to leave this row out too.
  insert_raw("no-winner", "2026-06-01T12:00:00+00:00", json{{"state", match_state_to_value(undecided.state())}}.dump());
  insert_raw("bad-audit", "2026-06-01T13:00:00+00:00",
             json{{"state", match_state_to_value(good.state())}, {"audit", 5}}.dump());
  // The list still shows all four rows. Leaving out is done by the export alone, which must hold
  // just what an import would take.
  ASSERT_EQ(history_list(db()).value().size(), 4u);

  auto exported = history_export(db()).value();
  EXPECT_EQ(exported["omitted"], 3);
  ASSERT_EQ(exported["matches"].size(), 1u);
  // The three raw rows are timed later than the good match, so in the list, newest first, the good
  // one is last, at index 3.
  EXPECT_EQ(exported["matches"][0], history_list(db()).value()[3]);

  // What it holds imports back in full.
  testing::TempFolder other_folder;
  auto other = open_database(other_folder.path());
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(history_import(*other, exported["matches"]).value(), (json{{"imported", 1}}));
}

// The export file written row by row is the export's rows in the page's form (two-space
// indentation, product, time, matches) byte for byte, imports back, and tells its progress;
// a file that cannot be written leaves nothing.
TEST_F(ArchiveTest, ExportFileIsTheExportWrittenOutAndImportsBack) {
  using ordered = nlohmann::ordered_json;
  const std::string at = "2026-06-01T14:00:00.123Z";
  // Builds the expected text in memory. The ordered type keeps product, exportedAt and matches in
  // the order written here, where the plain json type would sort them by name.
  auto expected = [&](const json& matches) {
    return ordered{{"product", "KAVEL DORUN"}, {"exportedAt", at}, {"matches", ordered(matches)}}.dump(2);
  };
  auto read_file = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  testing::TempFolder out;
  const auto empty_file = out.path() / "vacio.json";
  // An empty archive is no failure: the file is written with an empty list of matches.
  auto none = write_history_export(db(), empty_file, at);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(read_file(empty_file), expected(json::array()));

  // The line break and the quotes need escaping and the accent and the tick are several bytes
  // each, so the comparison byte for byte also covers how text is written.
  archive(decided(1, 2, Side::Azul, "Ganador por Puntos\n\"línea\" ✓"));
  archive(decided(100, 3, Side::Rojo));
  insert_raw("unreadable", "2026-06-01T11:00:00+00:00", "{not json");
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const auto file = out.path() / "historial.json";
  auto written = write_history_export(db(), file, at, [&](std::size_t d, std::size_t t) { told.emplace_back(d, t); });
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->exported, 2u);
  EXPECT_EQ(written->omitted, 1u);
  const auto exported = history_export(db()).value();
  EXPECT_EQ(read_file(file), expected(exported["matches"]));
  // Progress counts rows looked at, not rows written: the unreadable row counts too, so it runs to
  // 3 of 3 although two matches were exported.
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));

  testing::TempFolder other_folder;
  auto other = open_database(other_folder.path());
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(history_import(*other, json::parse(read_file(file))["matches"]).value(), (json{{"imported", 2}}));

  // The parent folder does not exist. The export must fail and must not create that folder.
  const auto nowhere = out.path() / "no-existe" / "historial.json";
  EXPECT_FALSE(write_history_export(db(), nowhere, at).ok());
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
}

// The answer written from the stored texts is the text of the list built as a tree, for
// payloads in the writer's compact form and for every kind of payload that is not.
TEST_F(ArchiveTest, ListTextIsTheListWrittenOutByteForByte) {
  archive(decided(1, 3, Side::Rojo));
  auto imported = decided(100, 2, Side::Azul, "Descalificación");
  // This row's id is already in the archive, so the import succeeds and adds nothing; it does not
  // count towards the three extra rows expected below.
  ASSERT_TRUE(import_match_history(db(), json::array({history_list(db()).value()[0]})).ok());  // rows of id 1 exist
  ASSERT_TRUE(import_match_history(db(), json::array({json{{"state", match_state_to_value(imported.state())},
                                                           {"audit", log_value(imported.log())},
                                                           {"auditHead", 7}}})).ok());
  // Some of these can be copied as stored, others have to be parsed and written again, and some
  // are not JSON. Whichever way a payload takes, the answer must be the bytes that the tree gives.
  // A new shortcut in the text path should get its own entry here.
  const char* payloads[] = {
      R"({"audit":[],"auditHead":"","state":{"a":1}})",
      R"({"state":{"b":[1,-2,0,true,false,null,"x"]},"audit":[]})",          // keys out of order
      R"( {"audit":[],"state":{}})",                                         // a space
      R"({"audit":[],"state":{"t":"caf\u00e9"}})",                          // escapes the writer does not make
      R"({"audit":[],"state":{"t":"a\/b"}})",
      R"({"audit":[],"state":{"t":"tab\t \u001f \" \\ é ✓ 😀 \u007f"}})",  // escapes the writer makes
      R"({"audit":[],"state":{"n":1.5}})",
      R"({"audit":[],"state":{"n":-0}})",
      R"({"audit":[],"state":{"n":18446744073709551615,"m":-9223372036854775808}})",
      R"({"audit":[],"state":{"m":-9223372036854775808,"n":18446744073709551615}})",
      R"({"audit":[],"state":{"n":18446744073709551616}})",
      R"({"audit":[],"state":{"n":1e3}})",
      R"({"audit":[],"state":{"n":54.3,"m":[-2.5,1.0,0.1,1e+20,-0.0]}})",  // the writer's own texts
      R"({"audit":[],"state":{"m":[-2.5,1.0,0.1,1e+20,-0.0],"n":54.3}})",
      R"({"audit":[],"state":{"n":54.30}})",
      R"({"audit":[],"state":{"n":1.}})",
      R"({"audit":[],"state":{"n":1E+20}})",
      R"({"audit":[],"state":{"n":100000000000000000000}})",
      R"({"audit":[],"state":{"n":1e400}})",
      R"({"audit":[],"state":{"n":0.1e1}})",
      R"({"audit":[],"state":1,"state":2})",
      R"({"auditHead":"h","audit":[1]})",
      R"({"audit":[{"k":1}],"auditHead":"h"})",                              // no state: the payload stands for it
      R"([1,2])",
      R"("texto")",
      R"(null)",
      R"({"audit":[],"state":{"t":"\ud83d\ude00"}})",
      R"({"audit":[],"state":{"t":"\u00E9"}})",
      R"({"audit":[],"state":{"t":"\u0008"}})",
      R"({"audit":[],"state":{"t":"\u000a"}})",
      "{\"audit\":[],\"state\":{\"t\":\"\x7f\"}}",
      "{\"audit\":[],\"state\":{\"t\":\"\xc3\x28\"}}",                     // not UTF-8
      "{\"audit\":[],\"state\":{\"t\":\"\xed\xa0\x80\"}}",                 // a surrogate
      "{\"audit\":[],\"state\":{\"t\":\"\xe0\x80\xaf\"}}",                 // overlong
      "{\"audit\":[],\"state\":{\"t\":\"\xf4\x90\x80\x80\"}}",             // above U+10FFFF
      R"({"audit":[],"state":{"t":"sin fin})",
      R"({"audit":[],"state":{}} x)",
      R"({"a\n":1,"state":{}})",
      // Long strings, with what ends a run of plain bytes deep inside them.
      R"({"audit":[],"state":{"t":"abcdefghijklmnopqrstuvw\"xyz0123456789 \\ abcdefgh é ijklmnop 😀"}})",
      "{\"audit\":[],\"state\":{\"t\":\"abcdefghijklmno\x01pqrstuvwxyz\"}}",
      "{\"audit\":[],\"state\":{\"t\":\"abcdefghijklmnop\xc3\x28qrstuvwxyzabcdef\"}}",
      "{\"audit\":[],\"state\":{\"t\":\"abcdefghijklmnopq\x7frstuvwxyzabcdef\"}}",
      R"({"audit":[],"state":{"t":"abcdefghijklmnopqrstuvwxyz)",
      "",
  };
  int n = 0;
  for (const char* p : payloads) {
    // Starting at 10 keeps the seconds two digits wide, so the rows sort by time in the order of
    // the table.
    insert_raw("raw-" + std::to_string(n), "2026-01-01T00:00:" + std::to_string(10 + n) + "+00:00", p);
    ++n;
  }
  // This row tests the columns and not the payload: quotes in the id, a control character in the
  // reason, and a winner in capitals, all of which the text path must escape or lower-case exactly
  // as the tree does.
  ASSERT_TRUE(sqlite::execute(db().lock().connection(),
                              "INSERT INTO match_archive(match_id,finished_utc,winner,reason,payload) "
                              "VALUES('\"id\" ✓','2027','ROJO','raz\xc3\xb3n \x01','{\"audit\":[],\"state\":{}}')")
                  .ok());
  const auto text = history_list_text(db());
  ASSERT_TRUE(text.ok()) << text.error();
  auto tree = history_list(db()).value();
  // The three rows besides the table are the match archived first, the imported one, and the one
  // inserted with SQL just above.
  ASSERT_EQ(tree.size(), std::size(payloads) + 3);
  // The replace handler writes the replacement character for bytes that are not UTF-8. The default
  // handler would throw on the first such payload.
  EXPECT_EQ(*text, tree.dump(-1, ' ', false, json::error_handler_t::replace));
  // The page's list: the same rows without their audit logs.
  for (auto& row : tree) row.erase("audit");
  const auto light = history_list_text(db(), HistoryAudit::Left);
  ASSERT_TRUE(light.ok()) << light.error();
  EXPECT_EQ(*light, tree.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The list reads over a connection of its own: a save holding the store's lock does not stop it.
TEST_F(ArchiveTest, ListTextDoesNotWaitForTheStoresLock) {
  archive(decided(1, 3, Side::Rojo));
  auto held = db().lock();
  // Runs on another thread because this one keeps the lock for the whole test. If the list needed
  // that lock, the future would not become ready within the time allowed.
  auto listed = std::async(std::launch::async, [&] { return history_list_text(db(), HistoryAudit::Left); });
  ASSERT_EQ(listed.wait_for(kavel::test_wait::scaled(std::chrono::seconds(20))), std::future_status::ready);
  auto text = listed.get();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(json::parse(*text).size(), 1u);
}

// The data folder deleted or moved under the running console: the list, the export and the
// export file still read the three matches through the connection that holds the file.
TEST_F(ArchiveTest, ListAndExportReadTheHeldFileOnceItsFolderIsGone) {
  struct Case {
    const char* name;
    void (*change)(const std::filesystem::path& folder);
  };
  const Case cases[] = {
      {"the folder deleted", [](const std::filesystem::path& f) { std::filesystem::remove_all(f); }},
      {"the folder renamed", [](const std::filesystem::path& f) { std::filesystem::rename(f, f.string() + "-movida"); }},
  };
  for (const Case& c : cases) {
    // The case before has pulled the folder from under its database, so each case begins with a
    // newly opened one.
    reopen();
    // A folder put back after a rename still holds the rows of its case; clearing them keeps the
    // expected count at three.
    ASSERT_TRUE(sqlite::execute(db().lock().connection(), "DELETE FROM match_archive").ok());
    archive(decided(1, 2, Side::Rojo));
    advance(std::chrono::seconds(1));
    archive(decided(100, 3, Side::Azul));
    advance(std::chrono::seconds(1));
    archive(decided(200, 1, Side::Rojo));
    const auto before = history_export(db()).value();
    ASSERT_EQ(before["matches"].size(), 3u);

    c.change(tmp_.path());
    EXPECT_FALSE(db().file_at_its_name()) << c.name;
    const auto listed = history_list_text(db(), HistoryAudit::Left);
    ASSERT_TRUE(listed.ok()) << c.name << ": " << listed.error();
    EXPECT_EQ(json::parse(*listed).size(), 3u) << c.name;
    const auto exported = history_export(db());
    ASSERT_TRUE(exported.ok()) << c.name << ": " << exported.error();
    EXPECT_EQ(*exported, before) << c.name;
    // The export file goes to a folder of its own, since the data folder is no longer there to
    // take it.
    testing::TempFolder out;
    const auto file = out.path() / "historial.json";
    const auto written = write_history_export(db(), file, "2026-06-01T14:00:00.000Z");
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
    EXPECT_EQ(written->exported, 3u) << c.name;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(json::parse(in)["matches"], before["matches"]) << c.name;

    // Put back for the next case and for the folder's own clean-up.
    std::error_code ec;
    // Serves both cases. Anything made at the old path meanwhile is removed so that the renamed
    // folder can return to it; after a deletion the rename fails, its error is ignored, and the
    // next call makes an empty folder.
    std::filesystem::remove_all(tmp_.path(), ec);
    std::filesystem::rename(tmp_.path().string() + "-movida", tmp_.path(), ec);
    std::filesystem::create_directories(tmp_.path(), ec);
  }
}

// A damaged page of the archive fails the list and the export with SQLite's text: never an
// empty or shortened history.
TEST_F(ArchiveTest, ADamagedArchivePageFailsTheReadsWithItsReason) {
  // Forty matches with their logs spread the table over several leaf pages, so one can be damaged
  // while others still read.
  for (std::uint64_t i = 0; i < 40; ++i) {
    archive(decided(1 + i * 100, 4, i % 2 ? Side::Rojo : Side::Azul));
    advance(std::chrono::seconds(1));
  }
  ASSERT_EQ(history_list(db()).value().size(), 40u);
  // Moves the pages from the write-ahead log into the main file. Without this the reads could take
  // the good copy from the log and not see the damage.
  ASSERT_TRUE(db().lock().connection().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  // OFFSET 1 takes the second leaf of the table by page number, so the damage does not sit on the
  // first leaf and a read may have gathered good rows before reaching it.
  const auto page = std::stoll(
      cell("SELECT pageno FROM dbstat WHERE name='match_archive' AND pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 1"));
  const auto page_size = std::stoll(cell("PRAGMA page_size"));
  {
    // Damaged under the running console, as a failing disk does it.
    std::fstream io(tmp_.path() / kDatabaseFileName, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are counted from 1: page 3 of 4096 bytes begins at byte 8192.
    io.seekp((page - 1) * page_size);
    io << std::string(static_cast<std::size_t>(page_size), 'g');
  }
  const std::string malformed = "database disk image is malformed";
  const auto listed = history_list_text(db(), HistoryAudit::Left);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), malformed);
  const auto exported = history_export(db());
  ASSERT_FALSE(exported.ok());
  EXPECT_EQ(exported.error(), malformed);
  testing::TempFolder out;
  const auto written = write_history_export(db(), out.path() / "historial.json", "2026-06-01T14:00:00.000Z");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), malformed);
  // The rows that read before the damaged page must not stay behind as a file that looks like a
  // full export.
  EXPECT_FALSE(std::filesystem::exists(out.path() / "historial.json"));
}

TEST_F(ArchiveTest, ImportOfSomethingOtherThanAList) {
  // An object is refused as a whole, even though it has a member called rows; its members are not
  // searched for a list.
  auto result = import_match_history(db(), json{{"rows", 1}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace kavel::persistence
