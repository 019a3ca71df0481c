// A flow of scoring commands in a child process killed at random moments: every change a
// command answered is in the database at the next start, and the backup file, once
// written, is always there and readable.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "child_runtime.hpp"
#include "run_command.hpp"
#include "persistence/active_match.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/publication.hpp"

namespace {

namespace rt = kavel::runtime;
namespace cmd = kavel::commands;
namespace persistence = kavel::persistence;

constexpr std::uint32_t kCommands = 500;
constexpr int kMinKills = 30;

kavel::Result<nlohmann::json> call(const std::shared_ptr<rt::AppRuntime>& runtime, std::string_view name,
                                   const nlohmann::json& args) {
  return kavel::runtime::testing::run_command(runtime, name, args);
}

// The child: restores the match, runs the clock and the publisher, and scores one point per
// command until red has kCommands, writing red's score to `out` after every answer.
[[noreturn]] void run_child(const std::filesystem::path& dir, int out) {
  auto runtime = rt::testing::start_child_runtime(dir);
  if (!call(runtime, "kavel_toggle_timer", nlohmann::json::object())) _exit(4);
  std::uint32_t score = 0;
  {
    std::lock_guard lock(runtime->engine_mutex);
    score = runtime->match_engine.live_state.rojo.score;
  }
  // A kill between the last point's commit and its answer leaves the flow done but that
  // point unanswered: the restored score, as the program shows it, tells the parent so.
  if (score >= kCommands && write(out, &score, sizeof score) != sizeof score) _exit(6);
  const nlohmann::json point = {{"side", "rojo"}, {"points", 1}, {"action", "punio"}};
  while (score < kCommands) {
    if (!call(runtime, "kavel_score", point)) _exit(5);
    ++score;
    if (write(out, &score, sizeof score) != sizeof score) _exit(6);
  }
  runtime->saver->wait_idle();
  _exit(0);
}

// The last score the child answered before it ended; 0 when none.
std::uint32_t last_answer(int in) {
  std::uint32_t last = 0, value = 0;
  while (read(in, &value, sizeof value) == sizeof value) last = value;
  return last;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

TEST(KillDuringScoring, NoAnsweredChangeIsLost) {
  char tmpl[] = "/tmp/kavel-kill-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> answers(1, 6);
  std::uniform_int_distribution<int> delay_us(0, 300);
  int kills = 0;
  bool backup_seen = false;
  std::uint32_t answered = 0;
  for (int run = 0; run < 400 && answered < kCommands; ++run) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      run_child(dir, fds[1]);
    }
    close(fds[1]);
    // Killed at a random moment: a random number of answers in, plus a random part of a command.
    const int answers_before_kill = answers(random);
    std::uint32_t value = 0;
    int seen = 0;
    while (seen < answers_before_kill && wait_readable(fds[0], 20000) && read(fds[0], &value, sizeof value) == sizeof value) {
      answered = std::max(answered, value);
      ++seen;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child failed with " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ++kills;
    answered = std::max(answered, last_answer(fds[0]));
    close(fds[0]);

    auto db = persistence::open_database(dir);
    ASSERT_TRUE(db.ok()) << db.error();
    auto stored = persistence::read_active_match(*db);
    ASSERT_TRUE(stored.outcome.ok()) << stored.outcome.error();
    if (answered == 0) continue;
    ASSERT_TRUE(stored.outcome.value().has_value()) << "run " << run;
    const auto& match = *stored.outcome.value();
    ASSERT_GE(match.state.rojo.score, answered) << "run " << run << ": an answered point was lost";
    ASSERT_EQ(match.events.size(), match.state.sequence) << "run " << run << ": the stored log has a gap";
    if (!match.events.empty()) {
      EXPECT_EQ(match.events.back().sequence, match.state.sequence);
    }

    const auto backup = dir / persistence::kActiveMatchBackupFile;
    if (std::filesystem::exists(backup)) backup_seen = true;
    if (backup_seen) {
      ASSERT_TRUE(std::filesystem::exists(backup)) << "run " << run << ": the backup file is gone";
      const auto file = nlohmann::json::parse(std::ifstream(backup), nullptr, false);
      ASSERT_FALSE(file.is_discarded()) << "run " << run << ": the backup file does not read";
      EXPECT_LE(file["state"]["sequence"].get<std::uint64_t>(), match.state.sequence);
    }
  }
  RecordProperty("kills", kills);
  EXPECT_EQ(answered, kCommands);
  EXPECT_GE(kills, kMinKills);
  EXPECT_TRUE(backup_seen);
  std::filesystem::remove_all(dir);
}

}  // namespace
