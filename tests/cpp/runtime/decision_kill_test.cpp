// Matches of 30 to 2 500 answered points, each decided by the operator in a child process
// that is killed at the first write-ahead-log write after the deciding command (before the
// write, or just after the first commit reached the log): after the next start every
// decided match is in the history with its winner, every answered point and an unbroken
// audit chain.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/records_json.hpp"
#include "persistence/archive.hpp"
#include "child_runtime.hpp"
#include "run_command.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/publication.hpp"

namespace {

namespace rt = kavel::runtime;
namespace me = kavel::match_engine;
namespace persistence = kavel::persistence;

// ---- a SQLite file layer that kills the process at a write-ahead-log write

enum class KillAt : int { Never, BeforeFirstWrite, AfterFirstCommit };
std::atomic<int> g_kill_at{static_cast<int>(KillAt::Never)};
bool g_commit_header_seen = false;

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

struct KillFile {
  sqlite3_file base;
  bool wal;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
KillFile* kf(sqlite3_file* f) { return reinterpret_cast<KillFile*>(f); }

int k_write(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
  const auto at = static_cast<KillAt>(g_kill_at.load());
  if (kf(f)->wal && at == KillAt::BeforeFirstWrite) raise(SIGKILL);
  const int rc = kf(f)->real()->pMethods->xWrite(kf(f)->real(), buf, amt, off);
  if (kf(f)->wal && at == KillAt::AfterFirstCommit) {
    if (g_commit_header_seen) raise(SIGKILL);  // the commit frame's page is in the log
    // A frame header (24 bytes after the 32-byte log header) of a commit frame: its second
    // word, the database size after the commit, is not zero.
    const auto* b = static_cast<const unsigned char*>(buf);
    if (amt == 24 && off >= 32 && (b[4] | b[5] | b[6] | b[7]) != 0) g_commit_header_seen = true;
  }
  return rc;
}

#define KAVEL_FORWARD(name, sig, args) \
  int k_##name sig { return kf(f)->real()->pMethods->x##name args; }
KAVEL_FORWARD(Read, (sqlite3_file * f, void* b, int a, sqlite3_int64 o), (kf(f)->real(), b, a, o))
KAVEL_FORWARD(Truncate, (sqlite3_file * f, sqlite3_int64 s), (kf(f)->real(), s))
KAVEL_FORWARD(Sync, (sqlite3_file * f, int flags), (kf(f)->real(), flags))
KAVEL_FORWARD(FileSize, (sqlite3_file * f, sqlite3_int64* s), (kf(f)->real(), s))
KAVEL_FORWARD(Lock, (sqlite3_file * f, int l), (kf(f)->real(), l))
KAVEL_FORWARD(Unlock, (sqlite3_file * f, int l), (kf(f)->real(), l))
KAVEL_FORWARD(CheckReservedLock, (sqlite3_file * f, int* r), (kf(f)->real(), r))
KAVEL_FORWARD(FileControl, (sqlite3_file * f, int op, void* a), (kf(f)->real(), op, a))
KAVEL_FORWARD(SectorSize, (sqlite3_file * f), (kf(f)->real()))
KAVEL_FORWARD(DeviceCharacteristics, (sqlite3_file * f), (kf(f)->real()))
KAVEL_FORWARD(ShmMap, (sqlite3_file * f, int p, int s, int e, void volatile** o), (kf(f)->real(), p, s, e, o))
KAVEL_FORWARD(ShmLock, (sqlite3_file * f, int o, int n, int fl), (kf(f)->real(), o, n, fl))
KAVEL_FORWARD(ShmUnmap, (sqlite3_file * f, int d), (kf(f)->real(), d))
KAVEL_FORWARD(Fetch, (sqlite3_file * f, sqlite3_int64 o, int a, void** p), (kf(f)->real(), o, a, p))
KAVEL_FORWARD(Unfetch, (sqlite3_file * f, sqlite3_int64 o, void* p), (kf(f)->real(), o, p))
#undef KAVEL_FORWARD
void k_ShmBarrier(sqlite3_file* f) { kf(f)->real()->pMethods->xShmBarrier(kf(f)->real()); }
int k_Close(sqlite3_file* f) { return kf(f)->real()->pMethods->xClose(kf(f)->real()); }

int k_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* file = kf(f);
  file->base.pMethods = nullptr;
  file->wal = (flags & SQLITE_OPEN_WAL) != 0;
  const int rc = g_real->xOpen(g_real, name, file->real(), flags, out);
  if (rc == SQLITE_OK && file->real()->pMethods) file->base.pMethods = &g_methods;
  return rc;
}

void install_kill_vfs() {
  g_real = sqlite3_vfs_find(nullptr);
  g_vfs = *g_real;
  g_vfs.zName = "kavel-kill";
  g_vfs.szOsFile = static_cast<int>(sizeof(KillFile)) + g_real->szOsFile;
  g_vfs.xOpen = k_open;
  g_methods = sqlite3_io_methods{3,          k_Close,        k_Read,           k_write,  k_Truncate,
                                 k_Sync,     k_FileSize,     k_Lock,           k_Unlock, k_CheckReservedLock,
                                 k_FileControl, k_SectorSize, k_DeviceCharacteristics, k_ShmMap, k_ShmLock,
                                 k_ShmBarrier, k_ShmUnmap,   k_Fetch,          k_Unfetch};
  sqlite3_vfs_register(&g_vfs, 1);
}

// ---- the child

// What the child tells the parent: a match it decides, and the points answered in it.
struct Report {
  char match_id[37] = {};
  std::uint32_t points = 0;
};

void tell(int out, const me::MatchState& s, std::uint32_t points) {
  Report r;
  std::strncpy(r.match_id, me::uuid_to_string(s.matchId).c_str(), sizeof r.match_id - 1);
  r.points = points;
  if (write(out, &r, sizeof r) != sizeof r) _exit(6);
}

me::MatchState live(const std::shared_ptr<rt::AppRuntime>& runtime) {
  std::lock_guard lock(runtime->engine_mutex);
  return runtime->match_engine.live_state;
}

void must(const std::shared_ptr<rt::AppRuntime>& runtime, std::string_view name, const nlohmann::json& args, int code) {
  if (!rt::testing::run_command(runtime, name, args)) _exit(code);
}

// Starts on the database (archiving what the last kill left), decides again a match whose
// decision never reached the disk, then plays `points` points of a new match and decides
// it with the kill armed. With no points it only starts and ends.
[[noreturn]] void run_child(const std::filesystem::path& dir, std::uint32_t points, KillAt kill_at, int out) {
  install_kill_vfs();
  auto runtime = rt::testing::start_child_runtime(dir);
  const nlohmann::json finish = {{"side", "azul"}, {"reason", "Decisión del árbitro"}};
  if (auto left = live(runtime); left.sequence > 0 && !left.winner) {
    tell(out, left, left.rojo.score + left.azul.score);
    must(runtime, "kavel_finish_match", finish, 4);
  }
  if (points == 0) {
    runtime->saver->wait_idle();
    _exit(0);
  }
  must(runtime, "kavel_new_match", {{"config", nlohmann::json::object()}}, 4);
  must(runtime, "kavel_toggle_timer", nlohmann::json::object(), 4);
  for (std::uint32_t i = 0; i < points; ++i)
    must(runtime, "kavel_score", {{"side", i % 2 ? "azul" : "rojo"}, {"points", 1}, {"action", "punio"}}, 5);
  // The clock stopped: after the decision only its own publications write.
  must(runtime, "kavel_pause_timer", nlohmann::json::object(), 4);
  // The publisher's own save of the pause (it ticks every 50 ms) goes before the kill is armed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  runtime->saver->wait_idle();
  tell(out, live(runtime), points);
  g_kill_at.store(static_cast<int>(kill_at));
  must(runtime, "kavel_finish_match", finish, 4);
  runtime->saver->wait_idle();
  _exit(7);  // the kill never came
}

int run(const std::filesystem::path& dir, std::uint32_t points, KillAt kill_at, std::map<std::string, std::uint32_t>& decided) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    run_child(dir, points, kill_at, fds[1]);
  }
  close(fds[1]);
  Report r;
  while (read(fds[0], &r, sizeof r) == sizeof r) decided[r.match_id] = r.points;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(KillAtTheDecision, EveryDecidedMatchIsInTheHistoryWithItsWholeChain) {
  char tmpl[] = "/tmp/kavel-decision-kill-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  struct Match {
    std::uint32_t points;
    KillAt kill_at;
  };
  const Match matches[] = {
      {30, KillAt::AfterFirstCommit},   {2500, KillAt::AfterFirstCommit}, {60, KillAt::BeforeFirstWrite},
      {1200, KillAt::AfterFirstCommit}, {120, KillAt::AfterFirstCommit},  {600, KillAt::AfterFirstCommit},
      {250, KillAt::BeforeFirstWrite},  {1800, KillAt::AfterFirstCommit}, {45, KillAt::AfterFirstCommit},
      {900, KillAt::AfterFirstCommit},  {400, KillAt::AfterFirstCommit},  {35, KillAt::AfterFirstCommit},
  };
  std::map<std::string, std::uint32_t> decided;  // match id -> points answered
  for (const Match& m : matches) {
    const int status = run(dir, m.points, m.kill_at, decided);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << m.points << " points: the child ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // The start after the last kill.
  const int status = run(dir, 0, KillAt::Never, decided);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto db = persistence::open_database(dir);
  ASSERT_TRUE(db.ok()) << db.error();
  auto rows = persistence::history_list(*db);
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::map<std::string, nlohmann::json> history;
  for (auto& row : *rows) history[row["matchId"].get<std::string>()] = row;
  EXPECT_EQ(decided.size(), std::size(matches));
  EXPECT_EQ(history.size(), decided.size());
  for (const auto& [id, points] : decided) {
    ASSERT_TRUE(history.count(id)) << id << " (" << points << " points) is not in the history";
    const auto& row = history[id];
    EXPECT_EQ(row["winner"], "azul") << id;
    const auto& state = row["state"];
    EXPECT_EQ(state["rojo"]["score"].get<std::uint32_t>() + state["azul"]["score"].get<std::uint32_t>(), points) << id;
    std::vector<me::MatchEventRecord> events;
    for (const auto& e : row["audit"]) events.push_back(me::match_event_from_value(e).value());
    ASSERT_FALSE(events.empty()) << id;
    EXPECT_EQ(events.size(), state["sequence"].get<std::uint64_t>()) << id << ": a gap in the chain";
    EXPECT_EQ(events.front().previousHash, "") << id;
    EXPECT_EQ(me::first_broken_link(events), std::nullopt) << id;
    EXPECT_EQ(events.back().kind, "match_finished") << id;
    EXPECT_EQ(row["auditHead"], events.back().eventHash) << id;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
