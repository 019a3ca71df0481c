/*
 * Exercises the start-up log in throwaway folders: where its path lies, how a reset clears it and
 * how entries are stamped. Most tests point LOCALAPPDATA at a TempDir before they touch the log,
 * because the path is derived from the environment. The last test sends a worker's panic through
 * the panic hook and finds it both in the log and on stderr.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/panic.hpp"
#include "lib/entry.hpp"
#include "lib/startup_log.hpp"
#include "runtime/async_runtime.hpp"
#include "test_deadline.hpp"

namespace fs = std::filesystem;
using namespace kavel;

namespace {

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process id and a clock reading keep the folders of parallel or repeated runs apart. The
// destructor removes the folder even when an ASSERT leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("kavel-log-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(StartupLog, EachStartBeginsAFreshLog) {
  TempDir dir;
  ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
  EXPECT_EQ(app::startup_log_path(), dir.path / "KAVEL DORUN" / "kavel-startup.log");
  app::reset_startup_log();
  app::append_startup_log("primer arranque");
  app::reset_startup_log();
  app::append_startup_log("segundo arranque");
  app::append_startup_log("otra línea");
  std::string log = read(app::startup_log_path());
  EXPECT_EQ(log.find("primer arranque"), std::string::npos);
  // regex_match must cover the whole file, so exactly these two entries may be present, each with
  // its newline, and the first must carry a date and time down to milliseconds.
  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] segundo arranque\n\[[^\]]+\] otra línea\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  ::unsetenv("LOCALAPPDATA");
}

TEST(StartupLog, WithoutLocalAppDataGoesToTheUserStateFolder) {
  TempDir dir;
  ::unsetenv("LOCALAPPDATA");
  // GLib reads XDG_STATE_HOME once per process (each test runs in its own process).
  ::setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
  EXPECT_EQ(app::app_data_dir(), dir.path / "KAVEL DORUN");
  app::reset_startup_log();
  app::append_startup_log("sin LOCALAPPDATA");
  EXPECT_NE(read(dir.path / "KAVEL DORUN" / "kavel-startup.log").find("sin LOCALAPPDATA"), std::string::npos);
}

TEST(StartupLog, NeverFollowsALinkPlantedAtItsPath) {
  TempDir dir;
  ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
  fs::create_directories(dir.path / "KAVEL DORUN");
  fs::path victim = dir.path / "victima.txt";
  std::ofstream(victim) << "no tocar";
  // The link is in place before the reset, so both truncating and appending meet it; either one
  // following it would change the victim's text. The parent folder has to be made first for the
  // link to be created.
  fs::create_symlink(victim, app::startup_log_path());
  app::reset_startup_log();
  app::append_startup_log("línea");
  EXPECT_EQ(read(victim), "no tocar");
  ::unsetenv("LOCALAPPDATA");
}

TEST(PanicHook, APanicOnAWorkerIsLoggedAndTheProcessGoesOn) {
  TempDir dir;
  ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
  app::reset_startup_log();
  runtime::set_panic_reporter(app::panic_hook);
  runtime::start_worker_pool(2);
  testing::internal::CaptureStderr();
  std::atomic<bool> after{false};
  runtime::spawn([] { kavel::panic("fallo de prueba"); });
  // This second job shows that the pool still takes work after the first one has panicked.
  runtime::spawn([&] { after = true; });
  for (auto until = std::chrono::steady_clock::now() + kavel::test_wait::scaled(std::chrono::seconds(1)); !after && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // With two workers, the second job may finish while the other worker is still reporting the
  // panic. The pause gives that report time to reach the log and stderr before they are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(after.load());
  std::string log = read(app::startup_log_path());
  // The entry has to name this source file with line and column, and be the only one since the
  // reset.
  std::regex logged(R"(\[[^\]]+\] PANIC: panicked at [^\n]*startup_log_test\.cpp:\d+:\d+:\nfallo de prueba\n)");
  EXPECT_TRUE(std::regex_match(log, logged)) << log;
  EXPECT_EQ(err.rfind("KAVEL DORUN panic: panicked at ", 0), 0u) << err;
  EXPECT_NE(err.find("fallo de prueba"), std::string::npos);
  ::unsetenv("LOCALAPPDATA");
}
