// Files written whole or not at all: a write that runs out of room leaves the old file as it
// was and no partial file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Binary mode keeps the bytes exact. A file that cannot be opened reads as "", the same as an
// empty one, so the tests compare against non-empty text.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Sorted because directory_iterator gives entries in no fixed order. Hidden names, folders and
// links are listed too, but not what lies inside subfolders, so a leftover temporary file shows up
// in the comparison.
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
  // An empty path lets the function pick its own temporary name, the other case hands it one. The
  // second pass starts with the target already there, so its first write replaces a file instead
  // of creating one.
  for (const Case& c : {Case{"a new hidden name", {}}, Case{"a given temporary name", dir.path() / "respaldo.json.tmp"}}) {
    ASSERT_TRUE(write_file_whole(target, "viejo", c.temp).ok()) << c.name;
    EXPECT_EQ(read(target), "viejo");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"respaldo.json"}) << c.name;

    // A disk that fills up: the write stops at 64 KiB (the size limit stands for a full disk).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // return EFBIG, which is the "File too large" expected below.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down; the hard one stays, so the process may raise it again without
    // privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 256 KiB against a limit of 64 KiB: the failure comes after part of the content could already
    // be on disk, which is the case where a partial file might be left.
    auto failed = write_file_whole(target, std::string(256 * 1024, 'x'), c.temp, true);
    // Limit and signal handler belong to the whole process, and a failed ASSERT returns from the
    // test at once, so both are put back before the result is checked.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error(), "File too large");
    EXPECT_EQ(read(target), "viejo") << c.name;
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"respaldo.json"}) << c.name << ": no partial file is left";
  }
  // A missing parent folder is an error with the system's text; the folder is not created.
  EXPECT_EQ(write_file_whole(dir.path() / "no-existe" / "a.json", "x").error(), "No such file or directory");
}

// A name goes only if it has a leading dot, a base name, 16 lowercase hex digits and a final
// ".parcial". Each kept name breaks one part of that: uppercase digits, 15 digits, no dot, no base
// name, or something after the ending.
TEST(StalePartialFiles, OnlyOurUnheldPartialFilesInTheFolderGo) {
  testing::TempFolder dir;
  const auto d = dir.path();
  // Left by saves killed midway: ours, gone.
  const std::vector<std::string> stale = {".kavel-historial-1765833300000.json.0123456789abcdef.parcial",
                                          ".KAVEL_DORUN_BACKUP_MANUAL_2026-12-15T21-15-00-000Z.json.fedcba9876543210.parcial"};
  // Not ours, or not a file: kept.
  const std::vector<std::string> kept = {"kavel-historial-1765833300000.json", ".notas.txt.0123456789ABCDEF.parcial",
                                         ".notas.txt.0123456789abcde.parcial", "notas.txt.0123456789abcdef.parcial",
                                         ".0123456789abcdef.parcial", ".otro.json.0123456789abcdef.parcial.txt"};
  // Each temporary stream closes at the end of its statement, so no open file holds these when the
  // cleaning runs.
  for (const auto& n : stale) std::ofstream(d / n) << std::string(4096, 'x');
  for (const auto& n : kept) std::ofstream(d / n) << "y";
  // The name matches but it is a folder, so it has to stay.
  std::filesystem::create_directories(d / ".carpeta.json.0123456789abcdef.parcial");
  std::filesystem::create_directories(d / "sub");
  std::ofstream(d / "sub" / stale[0]) << "below the folder";
  // The link's own name matches while it points to a kept file: neither the link nor its target
  // may go.
  std::filesystem::create_symlink(d / "kavel-historial-1765833300000.json", d / ".enlace.json.0123456789abcdef.parcial");

  // The result counts removed files, here 2; the copy of the first stale name inside "sub" is
  // neither counted nor touched.
  EXPECT_EQ(remove_stale_partial_files(d), stale.size());
  std::vector<std::string> left = kept;
  left.insert(left.end(), {".carpeta.json.0123456789abcdef.parcial", ".enlace.json.0123456789abcdef.parcial", "sub"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names(d), left);
  EXPECT_EQ(read(d / "sub" / stale[0]), "below the folder");
  // A folder that does not exist gives 0, not an error.
  EXPECT_EQ(remove_stale_partial_files(d / "no-existe"), 0u);
}

TEST(StalePartialFiles, AFileBeingWrittenIsLeftAlone) {
  testing::TempFolder dir;
  const auto target = dir.path() / "respaldo.json";
  // Held the way write_file_whole holds its temporary file, by another open file.
  const auto writing = dir.path() / ".respaldo.json.00000000deadbeef.parcial";
  const int fd = ::open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file, not to the process, so the cleaner's own open of the same
  // name conflicts with this one even inside a single process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(remove_stale_partial_files(dir.path()), 0u);
  EXPECT_TRUE(std::filesystem::exists(writing));
  ::close(fd);
  // Closing the only descriptor released the lock. The same file that counted 0 while held now
  // counts as stale.
  EXPECT_EQ(remove_stale_partial_files(dir.path()), 1u);
  // A whole write, cleaned right after, leaves only its file.
  ASSERT_TRUE(write_file_whole(target, "entero", {}, true).ok());
  EXPECT_EQ(remove_stale_partial_files(dir.path()), 0u);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"respaldo.json"});
}

TEST(StalePartialFiles, WhatAWriterKilledMidwayLeftIsRemovedNextTime) {
  testing::TempFolder dir;
  // 32 MiB keeps each partial file on disk long enough for a check every millisecond to catch it.
  const std::string content(32 * 1024 * 1024, 'k');
  for (int kill_no = 0; kill_no < 8; ++kill_no) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot fall through into the rest of the test;
      // only the SIGKILL below ends it.
      for (;;) (void)write_file_whole(dir.path() / ("respaldo-" + std::to_string(kill_no) + ".json"), content, {}, true);
    }
    // Killed while its own partial file is there (one more than the kills before left).
    bool seen = false;
    // Up to 5000 checks with a 1 ms sleep between them, so a child that never shows a partial file
    // fails the test after some seconds instead of hanging it.
    for (int i = 0; i < 5000 && !seen; ++i) {
      int partial = 0;
      for (const auto& n : names(dir.path())) partial += n.ends_with(".parcial");
      // Nothing is cleaned between rounds, so earlier leftovers add up: in round 3 a count of 3 is
      // old files, and 4 means this child is writing.
      seen = partial > kill_no;
      if (!seen) usleep(1000);
    }
    // SIGKILL cannot be caught, so the child gets no chance to tidy up. Killing and reaping come
    // before the check of seen, or a failed check would leave a child writing forever.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(seen) << "kill " << kill_no;
  }
  std::size_t partial = 0;
  for (const auto& n : names(dir.path())) partial += n.ends_with(".parcial");
  ASSERT_GE(partial, 8u);
  // The system dropped each child's lock when it died, so nothing holds these files any more and
  // all of them go in one call.
  EXPECT_EQ(remove_stale_partial_files(dir.path()), partial);
  for (const auto& n : names(dir.path())) EXPECT_FALSE(n.ends_with(".parcial")) << n;
}

}  // namespace
}  // namespace kavel::persistence
