// The installation's order: busy flag, live-match refusal, second check, backup, events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "fixtures.hpp"
#include "persistence/sqlite.hpp"
#include "updates/backup.hpp"
#include "updates/progress.hpp"
#include "updates/texts.hpp"
#include "updates/updates.hpp"

namespace u = kavel::updates;
namespace t = kavel::updates::texts;
namespace me = kavel::match_engine;
using kavel::Result;
using kavel::Status;
using u::testing::TempDir;
using njson = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The steps at which an installation can break, in the order they are reached. Build is acted on
// by the fixture's service factory, the others by FakeService; None lets the installation finish.
enum class FailAt { None, Build, Check, NoUpdate, Download };

// The update service with a failure placed at one step.
struct FakeService final : u::UpdateService {
  FailAt fail;
  // Byte count of each chunk and the announced total, replayed in order by download_and_install.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
  explicit FakeService(FailAt f, decltype(chunks) c) : fail(f), chunks(std::move(c)) {}
  Result<std::optional<u::AvailableUpdate>> check() override {
    if (fail == FailAt::Check) return Result<std::optional<u::AvailableUpdate>>::failure("sin red");
    // Having nothing to offer is a successful check with an empty optional; it is
    // run_update_install that turns it into the kUpToDate failure.
    if (fail == FailAt::NoUpdate) return std::optional<u::AvailableUpdate>{};
    return std::optional<u::AvailableUpdate>(u::AvailableUpdate{"2.5.0", "Notas", {"https://x/p.zip", ""}});
  }
  Status download_and_install(const u::AvailableUpdate&, const u::ChunkReport& on_chunk,
                              const std::function<void()>& on_downloaded) override {
    // Chunks are reported before the failure is decided, so a failed download has already shown
    // progress but never reaches on_downloaded.
    for (auto [n, total] : chunks) on_chunk(n, total);
    if (fail == FailAt::Download) return Status::failure("firma inválida");
    on_downloaded();
    return kavel::ok_status();
  }
};

class InstallFlow : public ::testing::Test {
 protected:
  // Declared before `db` so that it is destroyed after it: the database closes before its folder
  // is removed.
  TempDir dir;
  kavel::persistence::Database db = std::move(kavel::persistence::open_database(dir.path())).value();
  std::atomic<bool> busy{false};
  me::MatchState match;
  std::vector<std::pair<std::string, std::string>> events;
  FailAt fail = FailAt::None;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks{{10, 20}, {10, 20}};

  void SetUp() override {
    // The fixed time is 2026-10-15T10:15:00Z, which makes the folder names and manifest dates in
    // these tests exact.
    db.set_wall_clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1792059300)); });
  }

  // The host points into the fixture and its lambdas read the members when called, so a test may
  // change `fail`, `match` or `chunks` after or between calls. `cancel` is not set here; the stop
  // test adds its own.
  u::UpdateHost host() {
    u::UpdateHost h;
    h.busy = &busy;
    h.snapshot = [this] { return match; };
    h.db = &db;
    h.emit = [this](const std::string& e, const std::string& p) { events.emplace_back(e, p); };
    h.current_version = "2.4.9";
    h.service = [this](std::chrono::milliseconds) -> Result<std::unique_ptr<u::UpdateService>> {
      // Fails before any service exists, which sets a broken updater apart from a check that
      // fails.
      if (fail == FailAt::Build) return Result<std::unique_ptr<u::UpdateService>>::failure("clave rota");
      return std::unique_ptr<u::UpdateService>(std::make_unique<FakeService>(fail, chunks));
    };
    return h;
  }
  std::vector<std::string> payloads(const std::string& name) {
    std::vector<std::string> out;
    for (auto& [e, p] : events)
      if (e == name) out.push_back(p);
    return out;
  }
};

TEST_F(InstallFlow, EveryFailureClearsTheFlagAndNamesItsStep) {
  struct Case {
    const char* what;
    FailAt fail;
    bool live;
    std::string error;
    bool backup;
  };
  // The download is the only failure here that comes after the backup, so it alone expects a
  // backup folder and a backup event. Where a cause exists, the error is the step's text, a colon
  // and that cause, as in kCannotRecheck + ": sin red".
  const std::vector<Case> cases = {
      {"live match", FailAt::None, true, std::string(t::kMatchActive), false},
      {"updater not built", FailAt::Build, false, std::string(t::kCannotStart) + ": clave rota", false},
      {"second check fails", FailAt::Check, false, std::string(t::kCannotRecheck) + ": sin red", false},
      {"nothing offered now", FailAt::NoUpdate, false, std::string(t::kUpToDate), false},
      {"download or signature", FailAt::Download, false, std::string(t::kInstallFailed) + ": firma inválida", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fail = c.fail;
    // The cases share one fixture, so match, events and backup folder are reset each time; a
    // folder left from another case would make the exists() check below meaningless.
    match = {};
    match.running = c.live;
    events.clear();
    fs::remove_all(dir.path() / u::kBackupsFolder);
    Status s = u::run_update_install(host());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_FALSE(busy.load());
    EXPECT_EQ(fs::exists(dir.path() / u::kBackupsFolder), c.backup);
    EXPECT_EQ(payloads("kavel:update-backup").size(), c.backup ? 1u : 0u);
  }
}

// The flag belongs to the installation already running. If the refused call cleared it, a third
// one could start beside the first.
TEST_F(InstallFlow, ASecondInstallIsRefusedAndLeavesTheFlagSet) {
  busy = true;
  Status s = u::run_update_install(host());
  EXPECT_EQ(s.error(), t::kBusy);
  EXPECT_TRUE(busy.load());
  EXPECT_TRUE(events.empty());
}

TEST_F(InstallFlow, TheStopReachesOnlyARunningInstallation) {
  std::atomic<bool> stop{false};
  auto h = host();
  h.cancel = &stop;
  // With `busy` false there is nothing to stop, and the request must not leave the flag raised
  // either.
  EXPECT_EQ(u::stop_update_install(h).error(), t::kNothingToStop);
  EXPECT_FALSE(stop.load());
  // A stop left from an earlier installation does not reach the next one.
  stop = true;
  // Starts as true so that the check after the run also fails if the service factory is never
  // called.
  bool stop_seen_in_download = true;
  // The factory runs inside the installation, while `busy` is set, which makes it the place to
  // look at the flag and to ask for a stop.
  h.service = [&](std::chrono::milliseconds) -> Result<std::unique_ptr<u::UpdateService>> {
    // Must be read before the stop request on the next line, which sets the same flag.
    stop_seen_in_download = stop.load();
    EXPECT_TRUE(u::stop_update_install(h).ok()) << "running: the stop is taken";
    return std::unique_ptr<u::UpdateService>(std::make_unique<FakeService>(FailAt::None, chunks));
  };
  // Succeeds despite the stop because FakeService never looks at the flag; only the flag's
  // handling is under test.
  ASSERT_TRUE(u::run_update_install(h).ok());
  EXPECT_FALSE(stop_seen_in_download);
  // The flag is still up after the end, so it is cleared when a run starts and not when it
  // finishes.
  EXPECT_TRUE(stop.load());
  EXPECT_FALSE(busy.load());
}

TEST_F(InstallFlow, ABackupFailureStopsBeforeAnyEvent) {
  // A plain file takes the name of the backups folder, so the folder cannot be created.
  u::testing::write_file(dir.path() / u::kBackupsFolder, "no es una carpeta");
  Status s = u::run_update_install(host());
  EXPECT_TRUE(s.error().starts_with(std::string(t::kBackupFailed) + ": " + std::string(t::kBackupFolder))) << s.error();
  // Not even the "starting" stage may be announced when no backup could be made.
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(busy.load());
}

TEST_F(InstallFlow, SuccessEmitsBackupThenEveryStageInOrder) {
  // The chunks add up to 25 of 20 bytes: the first gives 50 percent, and the second would give 125
  // but is held at 100, while downloadedBytes still reports 25.
  chunks = {{10, 20}, {15, 20}};
  ASSERT_TRUE(u::run_update_install(host()).ok());
  EXPECT_FALSE(busy.load());
  const std::string folder = (dir.path() / u::kBackupsFolder / "pre-2.5.0-20261015T101500Z").string();
  // Payloads are compared as text, so key order counts. The backup payload goes through dump(),
  // which sorts keys and escapes the path; the progress payloads have a fixed order that starts
  // with "stage".
  std::vector<std::pair<std::string, std::string>> want = {
      {"kavel:update-backup", njson{{"path", folder}, {"stage", "backup-ready"}, {"version", "2.5.0"}}.dump()},
      {"kavel:update-progress", R"({"stage":"starting","version":"2.5.0","downloadedBytes":0,"totalBytes":null,"percent":0})"},
      {"kavel:update-progress", R"({"stage":"downloading","version":"2.5.0","downloadedBytes":10,"totalBytes":20,"percent":50})"},
      {"kavel:update-progress", R"({"stage":"downloading","version":"2.5.0","downloadedBytes":25,"totalBytes":20,"percent":100})"},
      {"kavel:update-progress", R"({"stage":"installing","version":"2.5.0","downloadedBytes":0,"totalBytes":null,"percent":100})"},
      {"kavel:update-progress", R"({"stage":"installed","version":"2.5.0","downloadedBytes":0,"totalBytes":null,"percent":100})"},
  };
  EXPECT_EQ(events, want);
}

TEST(MatchActivity, LivePhasesAndUnfinishedLaterRoundsBlockTheInstall) {
  struct Case {
    const char* what;
    me::MatchPhase phase;
    bool running;
    std::uint8_t round;
    std::uint64_t sequence;
    bool decided;
    bool active;
  };
  using P = me::MatchPhase;
  // A running clock blocks in any phase, and so do fight, rest and medical time with the clock
  // stopped. Ready depends on the round: round 2 blocks because the match is under way, while
  // round 1 does not, even when the sequence shows earlier events.
  const std::vector<Case> cases = {
      {"running clock", P::Ready, true, 1, 3, false, true},
      {"fight", P::Pelea, false, 1, 3, false, true},
      {"rest", P::Descanso, false, 1, 3, false, true},
      {"medical time", P::Kyeshi, false, 2, 9, false, true},
      {"round 2 prepared", P::Ready, false, 2, 9, false, true},
      {"decided match", P::Finished, false, 3, 20, true, false},
      {"fresh round 1", P::Ready, false, 1, 0, false, false},
      {"round 1 after events", P::Ready, false, 1, 4, false, false},
  };
  for (const auto& c : cases) {
    me::MatchState s;
    s.phase = c.phase;
    s.running = c.running;
    s.currentRound = c.round;
    s.sequence = c.sequence;
    if (c.decided) s.winner = me::Side::Rojo;
    EXPECT_EQ(u::match_activity(s), c.active) << c.what;
  }
}

TEST(Progress, PercentOfChunksSaturatesAndNeedsATotal) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded;
    std::optional<std::uint8_t> percent;
  };
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // The percentage is downloaded * 100 / total, rounded down and held at 100, with no value when
  // the total is absent or zero. Both steps saturate at the largest 64-bit number: max / 50 of max
  // / 10 is about 20 percent, but the product stops at max, and max divided by max / 10 gives 10.
  // Likewise a full count of max out of max gives 1, not 100.
  const std::vector<Case> cases = {
      {"two chunks", {300, 200}, 1000, 500, 50},
      {"rounds down", {999}, 1000, 999, 99},
      {"overshoot", {600, 600}, 1000, 1200, 100},
      {"no total", {100}, std::nullopt, 100, std::nullopt},
      {"zero total", {100}, 0, 100, std::nullopt},
      // The product saturates before the division, as the rule says.
      {"count saturates", {max, 5}, max, max, 1},
      {"product saturates", {max / 50}, max / 10, max / 50, 10},
  };
  for (const auto& c : cases) {
    u::DownloadCounter counter;
    for (auto n : c.chunks) counter.add(n);
    // The sum is kept even when no percentage can be given, and it may pass the total.
    EXPECT_EQ(counter.downloaded, c.downloaded) << c.what;
    EXPECT_EQ(counter.percent(c.total), c.percent) << c.what;
  }
}

TEST(Backup, NameSanitisesTheVersionOnly) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1792059300));
  EXPECT_EQ(u::backup_folder_name("2.5.0 beta/1", at), "pre-2.5.0_beta_1-20261015T101500Z");
  // Replacement goes byte by byte: "+" becomes one underscore and "ñ", two bytes in UTF-8, becomes
  // two. Letters, digits, dots and hyphens stay.
  EXPECT_EQ(u::sanitize_version("v2.5-rc.1+ñ"), "v2.5-rc.1___");
}

class BackupFolder : public InstallFlow {};

TEST_F(BackupFolder, CopiesTheDatabaseAndWritesTheManifest) {
  {
    // The block releases the session's lock before the backup works on the same database. The
    // inserted row is what later proves that the copy holds data.
    auto session = db.lock();
    ASSERT_TRUE(kavel::persistence::sqlite::execute(session.connection(),
                                                    "INSERT INTO app_metadata(key, value, updated_utc) VALUES (?1, ?2, ?3)",
                                                    "k", "v", "2026-10-15T10:15:00+00:00").ok());
  }
  auto folder = u::make_pre_update_backup(db, "2.5.0 beta/1");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->filename(), "pre-2.5.0_beta_1-20261015T101500Z");
  const auto manifest = njson::parse(u::testing::read_file(*folder / u::kBackupManifestFile));
  // The manifest keeps the version as it was given, with its space and slash; only the folder name
  // is sanitised.
  EXPECT_EQ(manifest, (njson{{"backupType", "pre-update"},
                             {"createdUtc", "2026-10-15T10:15:00+00:00"},
                             {"database", "kavel-dorun.db"},
                             {"product", "KAVEL DORUN"},
                             {"targetVersion", "2.5.0 beta/1"}}));
  // Pins the exact text: two-space indentation, sorted keys and no newline at the end.
  EXPECT_EQ(u::testing::read_file(*folder / u::kBackupManifestFile), manifest.dump(2));
  std::string value;
  {
    sqlite3* raw = nullptr;
    // Opened read-only with plain SQLite, so a missing copy is an error and not a new empty file,
    // and the copy must be readable without the program's own database code.
    ASSERT_EQ(sqlite3_open_v2((*folder / "kavel-dorun.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT value FROM app_metadata WHERE key='k'", -1, &st, nullptr);
    // If the row is missing, `value` stays empty and the comparison below fails.
    if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  EXPECT_EQ(value, "v");
  // A retry in the same second replaces that second's copy.
  auto again = u::make_pre_update_backup(db, "2.5.0 beta/1");
  ASSERT_TRUE(again.ok()) << again.error();
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(*folder)) files.insert(e.path().filename().string());
  // The exact set also rules out leftover temporary or journal files.
  EXPECT_EQ(files, (std::set<std::string>{"kavel-dorun.db", "backup-manifest.json"}));
}

TEST_F(BackupFolder, RetentionKeepsTheNewFolderAndTheNewestByTime) {
  const fs::path backups = dir.path() / u::kBackupsFolder;
  // Seven older attempts; "2.10.0" sorts low by name but is the newest by time.
  const std::vector<std::string> old = {
      "pre-2.4.1-20260101T000000Z", "pre-2.4.2-20260201T000000Z", "pre-2.4.3-20260301T000000Z",
      "pre-2.4.4-20260401T000000Z", "pre-2.4.5-20260501T000000Z", "pre-2.4.6-20260601T000000Z",
      "pre-2.10.0-20260901T000000Z"};
  for (const auto& n : old) fs::create_directories(backups / n);
  // The link points to the oldest backup, which is due for removal; the link itself must stay,
  // even with its target gone.
  fs::create_directory_symlink(backups / old[0], backups / "zz-link");
  u::testing::write_file(backups / "notas.txt", "x");
  // The new backup's version sorts lowest of all by name.
  auto folder = u::make_pre_update_backup(db, "10.0.0");
  ASSERT_TRUE(folder.ok()) << folder.error();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(backups)) left.insert(e.path().filename().string());
  // Five backups remain: the new one and the four newest by the time in their names. The three
  // oldest, January to March, are gone, while the link and the text file are neither counted nor
  // removed.
  EXPECT_EQ(left, (std::set<std::string>{"pre-10.0.0-20261015T101500Z", "pre-2.10.0-20260901T000000Z",
                                         "pre-2.4.6-20260601T000000Z", "pre-2.4.5-20260501T000000Z",
                                         "pre-2.4.4-20260401T000000Z", "zz-link", "notas.txt"}));
}

}  // namespace
