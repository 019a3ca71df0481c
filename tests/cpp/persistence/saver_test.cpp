// The saver thread: failures held and reported, retries until the write succeeds,
// the newest copy wins, nothing handed over is lost, and a save waits for another
// program's lock instead of failing.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "match_support.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "persistence/saver.hpp"

namespace kavel::persistence {
namespace {

using match_engine::Side;
using match_engine::uuid_to_string;
using testing::StoreTest;
using testing::TestMatch;
using namespace std::chrono_literals;

class SaverTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Retries only when the test asks: no test waits for the interval.
    saver_.emplace(db(), [this](const PersistenceStatus& s) {
      std::lock_guard l(m_);
      reports_.push_back(persistence_status_value(s).dump());
    }, std::chrono::hours(1));
  }
  void TearDown() override { saver_.reset(); }

  MatchCopy copy(const TestMatch& m, bool archive = false) {
    return MatchCopy{m.state(), m.log(), snapshots_.take(), archive};
  }
  std::vector<std::string> reports() {
    std::lock_guard l(m_);
    return reports_;
  }
  // The backup file's name taken by a folder that cannot be removed: the save's last step fails.
  void block_backup() {
    std::filesystem::create_directories(db().folder() / kActiveMatchBackupFile / "x");
  }
  void unblock_backup() { std::filesystem::remove_all(db().folder() / kActiveMatchBackupFile); }
  void rename_archive(const char* from, const char* to) {
    ASSERT_TRUE(db().lock().connection().exec(
        (std::string("ALTER TABLE ") + from + " RENAME TO " + to).c_str()).ok());
  }
  ActiveMatchSaver& saver() { return *saver_; }

  SnapshotCounter snapshots_;
  std::mutex m_;
  std::vector<std::string> reports_;
  std::optional<ActiveMatchSaver> saver_;
};

TEST_F(SaverTest, FailedSaveIsReportedRetriedAndLosesNothing) {
  TestMatch m;
  m.events(3);
  block_backup();
  saver().submit(copy(m));
  saver().wait_idle();
  const auto failed = saver().status();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.what, "save");
  EXPECT_EQ(failed.error, "Is a directory");
  EXPECT_EQ(failed.pending, 1u);
  EXPECT_EQ(reports(), (std::vector<std::string>{R"({"ok":false,"what":"save","error":"Is a directory","pending":1})"}));

  // More answered changes while it fails: each copy holds every event since the last save.
  m.events(4);
  saver().submit(MatchCopy{m.state(), m.log(), snapshots_.take(), false});
  saver().wait_idle();
  EXPECT_EQ(reports().size(), 1u) << "the same failure is reported once";

  unblock_backup();
  saver().retry_now();
  saver().wait_idle();
  EXPECT_TRUE(saver().status().ok);
  EXPECT_EQ(reports().back(), R"({"ok":true})");
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "7");
  EXPECT_EQ(cell("SELECT count(*) FROM match_event_v2"), "7");
  auto backup = nlohmann::json::parse(std::ifstream(db().folder() / kActiveMatchBackupFile));
  EXPECT_EQ(backup["state"]["sequence"], 7);
}

TEST_F(SaverTest, FailedArchiveWaitsForItsRetryAcrossTheNextMatch) {
  TestMatch won(1);
  won.events(2);
  won.engine.live_state.winner = Side::Azul;
  rename_archive("match_archive", "match_archive_away");
  saver().submit(copy(won, true));
  saver().wait_idle();
  EXPECT_EQ(saver().status().what, "archive");
  EXPECT_EQ(saver().status().error, "no such table: match_archive");

  // The next match is saved; the decided one still waits for its archive.
  TestMatch next(100);
  next.events(1);
  saver().submit(copy(next));
  saver().wait_idle();
  EXPECT_EQ(cell("SELECT match_id FROM active_match"), uuid_to_string(next.state().matchId));
  EXPECT_EQ(saver().status(), (PersistenceStatus{false, "archive", "no such table: match_archive", 1}));

  rename_archive("match_archive_away", "match_archive");
  saver().retry_now();
  saver().wait_idle();
  EXPECT_TRUE(saver().status().ok);
  auto rows = history_list(db()).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["matchId"], uuid_to_string(won.state().matchId));
  EXPECT_EQ(rows[0]["audit"].size(), 2u);
  saver().retry_now();  // nothing waits: no second write
  saver().wait_idle();
  EXPECT_EQ(history_list(db()).value().size(), 1u);
}

TEST_F(SaverTest, SubmitNeverWaitsForAnotherProgramsLockAndTheNewestCopyIsSaved) {
  auto other = sqlite::Connection::open(db().file_path().string(), 0x6);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(other->exec("INSERT INTO app_metadata VALUES('k','v','t')").ok());
  TestMatch m;
  for (int i = 0; i < 20; ++i) {
    m.events(1);
    saver().submit(copy(m));  // returns at once while the saver waits for the lock
  }
  ASSERT_TRUE(other->exec("COMMIT").ok());
  saver().wait_idle();
  EXPECT_TRUE(saver().status().ok);
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "20");
  EXPECT_EQ(cell("SELECT count(*) FROM match_event_v2"), "20");
  EXPECT_EQ(saver().high_water()->sequence, 20u);
}

TEST_F(SaverTest, SaveWaitsForAWriterThatCommitsAfterItsFirstRead) {
  TestMatch m;
  m.events(1);
  ASSERT_TRUE(save_active_match(db(), m.state(), m.log(), snapshots_.take()).ok());
  // Another program writes and commits while the save waits: a save that read first
  // (a deferred transaction) fails at once on the changed snapshot.
  auto other = sqlite::Connection::open(db().file_path().string(), 0x6);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(other->exec("UPDATE active_match SET updated_utc=updated_utc").ok());
  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);  // the other program's own time, not a clock of ours
    (void)other->exec("COMMIT");
  });
  m.events(1);
  auto saved = save_active_match(db(), m.state(), m.log(), snapshots_.take());
  releaser.join();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "2");
}

TEST_F(SaverTest, TheTailsCommitAnswersBusyAtOnceAndTheSaverTakesTheCopyOver) {
  auto other = sqlite::Connection::open(db().file_path().string(), 0x6);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  TestMatch m;
  m.events(2);
  auto c = copy(m);
  {
    auto session = db().lock();
    auto tried = commit_active_match(session, c.state, c.events, c.snapshot, BusyWait::Never);
    EXPECT_TRUE(tried.busy);
    EXPECT_EQ(tried.error, "database is locked");
  }
  saver().submit(c);
  ASSERT_TRUE(other->exec("COMMIT").ok());
  saver().wait_idle();
  EXPECT_TRUE(saver().status().ok);
  EXPECT_EQ(reports(), std::vector<std::string>{}) << "a lock released within the wait is no failure";
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "2");
}

TEST_F(SaverTest, AnOlderCopyNeverReplacesANewerOneInTheRowsOrTheFile) {
  TestMatch m;
  m.events(2);
  auto older = copy(m);
  m.events(1);
  auto newer = copy(m);
  {
    auto session = db().lock();  // as the tail writes its change
    ASSERT_TRUE(commit_active_match(session, newer.state, newer.events, newer.snapshot, BusyWait::Never).ok());
  }
  saver().submit(newer);
  saver().wait_idle();
  saver().submit(older);  // handed over late by another thread
  saver().wait_idle();
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "3");
  auto backup = nlohmann::json::parse(std::ifstream(db().folder() / kActiveMatchBackupFile));
  EXPECT_EQ(backup["state"]["sequence"], 3);
  EXPECT_FALSE(std::filesystem::exists(db().folder() / kActiveMatchBackupTempFile));
}

// The data folder moved away under the saver: the status says so (no retry gets through
// until it is back), and once it is back at its name the held copy is saved.
TEST_F(SaverTest, AFolderMovedAwayIsToldAsGoneUntilItIsBack) {
  TestMatch m;
  m.events(2);
  const auto folder = db().folder();
  const auto away = std::filesystem::path(folder.string() + "-movida");
  std::filesystem::rename(folder, away);
  saver().submit(copy(m));
  saver().wait_idle();
  const auto gone = saver().status();
  EXPECT_FALSE(gone.ok);
  EXPECT_TRUE(gone.folder_gone) << gone.error;
  EXPECT_TRUE(nlohmann::json::parse(reports().back()).value("folderGone", false)) << reports().back();

  std::filesystem::rename(away, folder);
  saver().retry_now();
  saver().wait_idle();
  EXPECT_TRUE(saver().status().ok) << saver().status().error;
  EXPECT_EQ(reports().back(), R"({"ok":true})");
  EXPECT_EQ(cell("SELECT sequence FROM active_match"), "2");
}

TEST(PersistenceStatusValue, OkAloneOrTheWholeFailure) {
  EXPECT_EQ(persistence_status_value({}).dump(), R"({"ok":true})");
  EXPECT_EQ(persistence_status_value({false, "archive", "disk I/O error", 2}).dump(),
            R"({"ok":false,"what":"archive","error":"disk I/O error","pending":2})");
}

}  // namespace
}  // namespace kavel::persistence
