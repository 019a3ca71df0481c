// Files written whole or not at all: a write that runs out of room leaves the old file as it
// was and no partial file beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/kept_files.hpp"
#include "temp_folder.hpp"

namespace kavel::persistence {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFileWhole, WritesWholeOrLeavesNothingBehind) {
  testing::TempFolder dir;
  const auto target = dir.path() / "respaldo.json";
  struct Case {
    const char* name;
    std::filesystem::path temp;
  };
  for (const Case& c : {Case{"a new hidden name", {}}, Case{"a given temporary name", dir.path() / "respaldo.json.tmp"}}) {
    ASSERT_TRUE(write_file_whole(target, "viejo", c.temp).ok()) << c.name;
    EXPECT_EQ(read(target), "viejo");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"respaldo.json"}) << c.name;

    // A disk that fills up: the write stops at 64 KiB (the size limit stands for a full disk).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = write_file_whole(target, std::string(256 * 1024, 'x'), c.temp, true);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error(), "File too large");
    EXPECT_EQ(read(target), "viejo") << c.name;
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"respaldo.json"}) << c.name << ": no partial file is left";
  }
  EXPECT_EQ(write_file_whole(dir.path() / "no-existe" / "a.json", "x").error(), "No such file or directory");
}

}  // namespace
}  // namespace kavel::persistence
