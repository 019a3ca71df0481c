/*
 * Checks what a start makes of the data an earlier run left behind: the active match, its audit
 * events, the backup file, the judges' configuration and the notices for the operator. Most tests
 * first write a match with store(), damage or alter the database or the backup, then call create()
 * and inspect the runtime it returns. The database opened for the preparation is closed before
 * create() opens its own. Results are read from the engine, the collected log, startup_notices and
 * the files left in the folder, where material that could not be used must survive byte for byte.
 */
#include <fstream>
#include <sstream>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rules.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "persistence/rows.hpp"
#include "runtime/publication.hpp"
#include "persistence/texts.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

using namespace kavel::runtime;
using namespace kavel::runtime::testing;
namespace me = kavel::match_engine;
namespace ptexts = kavel::persistence::texts;
namespace persistence = kavel::persistence;

namespace {

// Balanced brackets, so the text is well-formed JSON and depth is the one thing a reader can
// object to: a depth of 3 gives [[[]]].
std::string deep_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Reads the bytes as they are, without newline translation. A file that cannot be opened gives an
// empty string, the same as an empty file, so callers that need the file to exist check for that.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Restore : public RuntimeFixture {
 protected:
  // A match with two audit events, saved as the active match; `change` edits it first.
  template <class F>
  me::MatchEngine store(F change) {
    auto db = open();
    me::MatchEngine e = me::make_match_engine(clock, uuids);
    e.live_state.rojo.name = "Ana";
    e.live_state.azul.name = "Lucía";
    me::append_audit_event(e, "score_changed", "Rojo +2 (peto, manual)");
    me::append_audit_event(e, "gamjeom_changed", "Azul +1");
    change(e.live_state);
    auto st = persistence::save_active_match(db, e.live_state, e.audit_events, 1);
    EXPECT_TRUE(st.ok()) << st.error();
    return e;
  }
};

TEST_F(Restore, RestBetweenRoundsComesBackStoppedInTheSamePhase) {
  auto stored = store([](me::MatchState& s) {
    s.phase = me::MatchPhase::Descanso;
    s.currentRound = 2;
    s.remainingMs = 31500;
    // Saved as running, so the checks below show that the restore stops the clock instead of
    // counting on from a start instant that belonged to another process.
    s.running = true;
    s.rules.roundDurationMs = 999999999;  // out of range: normalised on restore
  });
  auto rt = create();
  const auto& e = rt->match_engine;
  EXPECT_EQ(e.live_state.matchId, stored.live_state.matchId);
  EXPECT_EQ(e.live_state.phase, me::MatchPhase::Descanso);
  EXPECT_EQ(e.live_state.currentRound, 2);
  EXPECT_EQ(e.live_state.remainingMs, 31500u);
  EXPECT_FALSE(e.live_state.running);
  EXPECT_FALSE(e.clock_started_at.has_value());
  // The base has to match the remaining time: with no start instant, it is what the clock has to
  // go on from.
  EXPECT_EQ(e.clock_base_ms, 31500u);
  // The expected rules come from the same normalising function, so the test holds whatever the
  // limits are.
  EXPECT_EQ(e.live_state.rules, me::normalize_match_rules(stored.live_state.rules));
  EXPECT_EQ(e.audit_events, stored.audit_events);
  EXPECT_EQ(e.live_state.rojo.name, "Ana");
  EXPECT_EQ(log, std::vector<std::string>{std::string(texts::kRestored)});
}

TEST_F(Restore, DecidedMatchStartsANewOneAndIsArchivedWhenTheArchiveLacksIt) {
  struct Case {
    const char* name;
    bool archived_before;
  };
  for (const Case c : {Case{"the archive has it", true}, Case{"killed before its archive row", false}}) {
    // The fixture gives one folder per test, so each case empties it along with the log; otherwise
    // the first case's archive row would be counted in the second.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    log.clear();
    auto stored = store([](me::MatchState& s) {
      s.phase = me::MatchPhase::Finished;
      s.winner = me::Side::Azul;
    });
    // With the row already written, the start must not add another. Without it, the start must add
    // it. Both cases therefore end with exactly one row.
    if (c.archived_before) {
      auto db = open();
      ASSERT_TRUE(persistence::archive_won_match(db, stored.live_state, stored.audit_events).ok());
    }
    auto rt = create();
    EXPECT_NE(rt->match_engine.live_state.matchId, stored.live_state.matchId) << c.name;
    EXPECT_EQ(rt->match_engine.live_state.rules, me::default_match_rules());
    EXPECT_EQ(rt->match_engine.live_state.sequence, 0u);
    EXPECT_TRUE(rt->match_engine.audit_events.empty());
    auto rows = persistence::history_list(rt->db).value();
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0]["matchId"], me::uuid_to_string(stored.live_state.matchId));
    EXPECT_EQ(rows[0]["winner"], "azul");
    EXPECT_EQ(rows[0]["audit"].size(), stored.audit_events.size());
    // The archived head is the hash of the last event, which ties the row to the end of the audit
    // chain that was stored.
    EXPECT_EQ(rows[0]["auditHead"], stored.audit_events.back().eventHash);
    if (c.archived_before) {
      EXPECT_TRUE(log.empty()) << c.name;
      EXPECT_TRUE(rt->startup_notices.empty());
    } else {
      // The score is 0 – 0 although an event says Rojo +2: store() only records the event's text
      // and gives no points. The same line goes to the log and to the notices.
      const std::string line = std::string(texts::kDecidedArchived) + "Ana 0 – 0 Lucía";
      EXPECT_EQ(log, std::vector<std::string>{line});
      EXPECT_EQ(rt->startup_notices, std::vector<std::string>{line});
    }
  }
}

TEST_F(Restore, GamjeomTotalNeverBelowTheCount) {
  store([](me::MatchState& s) {
    // Rojo's total of 0 is below its count of 3 and is raised to 3. Azul's total of 4 already
    // covers its count of 1 and stays.
    s.rojo.gamjeoms = 3;
    s.rojo.totalGamjeoms = 0;
    s.azul.gamjeoms = 1;
    s.azul.totalGamjeoms = 4;
  });
  auto rt = create();
  EXPECT_EQ(rt->match_engine.live_state.rojo.totalGamjeoms, 3u);
  EXPECT_EQ(rt->match_engine.live_state.azul.totalGamjeoms, 4u);
}

TEST_F(Restore, ResolutionSnapshotBecomesThePendingResolution) {
  auto stored = store([](me::MatchState& s) {
    // Copied before the snapshot field is filled, so the snapshot does not contain another
    // snapshot.
    me::MatchState snap = s;
    snap.currentRound = 1;
    s.resolutionSnapshot = snap;
  });
  auto rt = create();
  ASSERT_TRUE(rt->match_engine.pending_resolution.has_value());
  EXPECT_EQ(*rt->match_engine.pending_resolution, *stored.live_state.resolutionSnapshot);
}

TEST_F(Restore, OlderAuditRowsStandInWhenTheCurrentTableHasNone) {
  auto stored = store([](me::MatchState&) {});
  const std::string id = me::uuid_to_string(stored.live_state.matchId);
  {
    auto db = open();
    // Both tables are emptied, so the two rows inserted next are the only events the restore can
    // find.
    exec(db, "DELETE FROM match_event_v2");
    exec(db, "DELETE FROM match_event");
    exec(db, "INSERT INTO match_event VALUES('" + id +
                 "',1,'score_changed','Rojo +2 (peto, manual)','1500','2026-06-01T10:00:01+00:00')");
    exec(db, "INSERT INTO match_event VALUES('" + id +
                 "',2,'timer_started','Cronómetro iniciado','2500','2026-06-01T10:00:02+00:00')");
  }
  auto rt = create();
  const auto& events = rt->match_engine.audit_events;
  // The rows carry no actor, so the restored events are given "legacy". The time is stored as text
  // and comes back as a 128-bit number.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sequence, 1u);
  EXPECT_EQ(events[1].kind, "timer_started");
  EXPECT_EQ(events[1].monotonicNs, static_cast<me::u128>(2500));
  EXPECT_EQ(events[0].actor, "legacy");
}

TEST_F(Restore, JudgeSlotsAreAlwaysTwo) {
  struct Case {
    std::string payload;
    std::vector<std::optional<std::string>> want;
  };
  // A third assignment is cut off and a missing one becomes an empty slot, while a null keeps its
  // place so that "b" stays second. A mapping of 7 is accepted, but 70000 makes the whole
  // configuration unusable: both slots end empty although the assignments themselves were
  // readable.
  const Case cases[] = {
      // Nested past the strict reader's depth: not read at all.
      {R"({"assignments":["a","b"],"mappings":{},"x":)" + deep_array(30000) + "}", {std::nullopt, std::nullopt}},
      {R"({"assignments":["a","b","c"],"mappings":{"a":{"rojo_peto":7}}})", {"a", "b"}},
      {R"({"assignments":["a"],"mappings":{}})", {"a", std::nullopt}},
      {R"({"assignments":[null,"b"],"mappings":{}})", {std::nullopt, "b"}},
      {R"({"assignments":["a","b"],"mappings":{"a":{"rojo_peto":70000}}})", {std::nullopt, std::nullopt}},
      {R"(no es json)", {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    {
      // The folder is kept between cases, so each payload has to replace the previous one. The
      // inner scope closes this database before create() opens another.
      auto db = open();
      ASSERT_TRUE(persistence::save_input_config(db, c.payload).ok());
    }
    auto rt = create();
    // The label is cut to 60 characters because the deeply nested payload has some 60,000.
    EXPECT_EQ(rt->input_manager.assignments, c.want) << c.payload.substr(0, 60);
    EXPECT_EQ(rt->input_manager.backend_message, kInputStarting);
    EXPECT_FALSE(rt->input_manager.backend_ready);
  }
  // The last case is still stored, so this start reads text that is not JSON.
  auto rt = create();
  EXPECT_EQ(rt->input_manager.mappings.size(), 0u);  // the unreadable text left nothing
}

TEST_F(Restore, UnreadablePayloadIsKeptAsideAndANewMatchStarts) {
  // Broken text, and text nested past the strict reader's depth.
  for (const std::string& broken : {std::string("{\"matchId\":\"roto"), "{\"matchId\":" + deep_array(30000) + "}"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    log.clear();
    store([](me::MatchState&) {});
    // Read before the start, which sets the file aside. The check for content also rules out a
    // missing file, which would read as empty.
    const std::string backup_before = read_file(dir / persistence::kActiveMatchBackupFile);
    ASSERT_FALSE(backup_before.empty());
    {
      auto db = open();
      // Writing the row directly leaves the backup as store() wrote it, so only the payload is
      // unreadable. The broken texts hold no single quote and can stand inside the SQL string.
      exec(db, "UPDATE active_match SET payload='" + broken + "' WHERE slot=1");
    }
    auto rt = create();
    // The stored match was at sequence 2, so 0 together with an empty audit list means a new
    // match.
    EXPECT_EQ(rt->match_engine.live_state.sequence, 0u);
    EXPECT_TRUE(rt->match_engine.audit_events.empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(std::string(texts::kRestoreFailed), 0), 0u) << log[0];

    // The kept files are found by how their names begin, and the single log line must then contain
    // both full names, so the operator can find them.
    std::vector<std::filesystem::path> payloads, backups;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
      const std::string name = f.path().filename().string();
      if (name.rfind(std::string(ptexts::kUnreadablePayloadFile), 0) == 0) payloads.push_back(f.path());
      if (name.rfind(std::string(ptexts::kUnreadableBackupFile), 0) == 0) backups.push_back(f.path());
    }
    ASSERT_EQ(payloads.size(), 1u);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(payloads[0]), broken);
    EXPECT_EQ(read_file(backups[0]), backup_before);
    EXPECT_NE(log[0].find(payloads[0].filename().string()), std::string::npos);
    EXPECT_NE(log[0].find(backups[0].filename().string()), std::string::npos);
  }
}

TEST_F(Restore, BackupOfAMatchTheDatabaseLacksIsKeptAsideBeforeTheFirstSave) {
  // How the database and the backup file are made to disagree after a normal save; None leaves
  // them equal.
  enum class Loss { Truncated, LaterChange, OtherMatch, Garbled, Deep, None };
  struct Case {
    const char* name;
    Loss loss;
    std::string_view stem;  // of the kept file; empty when nothing is kept
    std::string lead;       // the notice before the kept file's name
  };
  // When the database lacks the backup's match altogether, the notice says just that the backup
  // was kept. When it has the same match at an earlier point, the notice also counts the changes
  // it is behind. A backup that cannot be read gets the other file stem and its own notice.
  const Case cases[] = {
      {"database truncated to nothing", Loss::Truncated, ptexts::kBackupAheadFile, std::string(ptexts::kBackupKeptAside)},
      {"later change lost with the log", Loss::LaterChange, ptexts::kBackupAheadFile,
       std::string(ptexts::kRestoredFromOlderCopy) + "1" + std::string(ptexts::kChangesBehind) +
           std::string(ptexts::kNewerCopyKept)},
      {"another match in the database", Loss::OtherMatch, ptexts::kBackupAheadFile, std::string(ptexts::kBackupKeptAside)},
      {"a garbled file beside an intact database", Loss::Garbled, ptexts::kUnreadableBackupFile,
       std::string(ptexts::kBackupUnreadable)},
      {"a file nested 30 000 deep", Loss::Deep, ptexts::kUnreadableBackupFile, std::string(ptexts::kBackupUnreadable)},
      {"the same match as stored", Loss::None, "", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    log.clear();
    auto saved = store([](me::MatchState&) {});
    const auto backup = dir / persistence::kActiveMatchBackupFile;
    if (c.loss == Loss::Truncated) {
      // SQLite can hold committed pages in the -wal file, so all three files go; what is left is a
      // backup with no database.
      for (const char* f : {"kavel-dorun.db", "kavel-dorun.db-wal", "kavel-dorun.db-shm"}) std::filesystem::remove(dir / f);
    } else if (c.loss == Loss::LaterChange) {
      auto j = nlohmann::json::parse(read_file(backup));
      // The database stays at sequence 2 and the file says 3, which gives the "1" in the expected
      // notice.
      j["state"]["sequence"] = 3;
      std::ofstream(backup) << j.dump(2);
    } else if (c.loss == Loss::OtherMatch) {
      auto db = open();
      // The id is changed in the payload and in the column, so the row agrees with itself and
      // differs only from the backup. SQL evaluates both assignments on the old row, so replace()
      // still looks for the old id.
      exec(db, "UPDATE active_match SET payload=replace(payload, match_id, '00000000-0000-4000-8000-00000000abcd'),"
               " match_id='00000000-0000-4000-8000-00000000abcd'");
    } else if (c.loss == Loss::Garbled) {
      std::ofstream(backup, std::ios::trunc) << "{\"history\": [ \x01";
    } else if (c.loss == Loss::Deep) {
      std::ofstream(backup, std::ios::trunc) << "{\"schema\":2,\"state\":" + deep_array(30000) + "}";
    }
    // Taken after the damage and before the start: the kept file must hold these bytes, broken or
    // not.
    const std::string before = read_file(backup);
    auto rt = create();
    std::vector<std::filesystem::path> kept;
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (!c.stem.empty() && f.path().filename().string().rfind(std::string(c.stem), 0) == 0) kept.push_back(f.path());
    // An empty stem would be a prefix of any name, so this case collects no files and checks the
    // notices alone.
    if (c.stem.empty()) {
      EXPECT_TRUE(rt->startup_notices.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(kept.size(), 1u) << c.name;
    EXPECT_EQ(read_file(kept[0]), before) << c.name;
    const std::string line = c.lead + kept[0].filename().string();
    // Just the first log line is fixed, as other lines may follow it, but the notices must hold
    // this one and no more.
    EXPECT_EQ(log.front(), line) << c.name;
    EXPECT_EQ(rt->startup_notices, std::vector<std::string>{line}) << c.name;
    // Here only the file was damaged, so the database is still the full source of the match.
    if (c.loss == Loss::Garbled || c.loss == Loss::Deep) {
      EXPECT_EQ(rt->match_engine.live_state.matchId, saved.live_state.matchId) << "the stored match is restored whole";
      EXPECT_EQ(rt->match_engine.audit_events, saved.audit_events);
    }
    // The first save writes a new backup file; the kept one stays as it was.
    publish_match_state(*rt);
    // The backup file is written by the saver, so its existence can be checked only when the saver
    // is idle.
    rt->saver->wait_idle();
    EXPECT_TRUE(std::filesystem::exists(backup)) << c.name;
    EXPECT_EQ(read_file(kept[0]), before) << c.name;
  }
}

TEST_F(Restore, NoticesStayAcrossStartsUntilTheOperatorConfirmsThem) {
  store([](me::MatchState&) {});
  {
    auto db = open();
    exec(db, "UPDATE active_match SET payload='{\"matchId\":\"roto' WHERE slot=1");
  }
  std::vector<std::string> first;
  {
    auto rt = create();
    ASSERT_EQ(rt->startup_notices.size(), 1u);
    EXPECT_EQ(rt->startup_notices[0].rfind(std::string(texts::kRestoreRefused), 0), 0u) << rt->startup_notices[0];
    EXPECT_NE(rt->startup_notices[0].find(std::string(ptexts::kUnreadablePayloadFile)), std::string::npos);
    first = rt->startup_notices;
    publish_match_state(*rt);  // the new match's first save replaces the unreadable row
    rt->saver->wait_idle();
  }
  // Killed before the page showed it: the next start still tells it.
  auto again = create();
  // The row is readable by now, so this start finds nothing wrong itself; the notice can only come
  // from what the earlier start stored.
  EXPECT_EQ(again->startup_notices, first);
  ASSERT_TRUE(persistence::forget_startup_notices(again->db).ok());
  // Releases this runtime before the next one opens the same database.
  again.reset();
  EXPECT_TRUE(create()->startup_notices.empty());
}

TEST_F(Restore, NothingStoredStartsCleanWithoutALogLine) {
  auto rt = create();
  EXPECT_EQ(rt->match_engine.live_state.phase, me::MatchPhase::Configuring);
  EXPECT_EQ(rt->match_engine.live_state.rules, me::default_match_rules());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(rt->lan_port, 5500);
  EXPECT_EQ(rt->lan_broadcast->capacity(), 256u);
  EXPECT_EQ(rt->lan_broadcast->receiver_count(), 0u);
}

}  // namespace
