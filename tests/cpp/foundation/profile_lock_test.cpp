// One console per profile: the lock is refused to a second holder while the first lives,
// whatever is done to the files in the folder, and the kernel lets it go when the holder
// is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/profile_lock.hpp"

namespace {

using kavel::app::hold_profile;

std::filesystem::path fresh_folder() {
  char tmpl[] = "/tmp/kavel-lock-XXXXXX";
  return std::filesystem::path(mkdtemp(tmpl)) / "perfil";
}

// A child process that holds `folder` until it is killed: its pid once it holds it, or -1.
pid_t start_holder(const std::filesystem::path& folder) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    auto held = hold_profile(folder);
    const char ok = held.ok() && *held ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  const bool told = child > 0 && read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (told && ok == 'y') return child;
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return -1;
}

bool kill_holder(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  return waitpid(child, &status, 0) == child;
}

TEST(ProfileLock, SecondHolderIsRefusedWhileTheFirstLivesAndAKillReleasesIt) {
  const auto folder = fresh_folder();
  const pid_t child = start_holder(folder);
  ASSERT_GT(child, 0) << "the first holder took the profile";
  auto refused = hold_profile(folder);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_FALSE(*refused) << "another process holds the profile";
  // Whatever happens to the files inside the folder, the lock stays: every file deleted,
  // a folder put at the old lock file's name.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  std::filesystem::create_directories(folder / "kavel-dorun.lock");
  { std::ofstream(folder / "kavel-dorun.db") << "otro"; }
  auto still = hold_profile(folder);
  ASSERT_TRUE(still.ok()) << still.error();
  EXPECT_FALSE(*still) << "the lock is the folder's, not a file's";

  ASSERT_TRUE(kill_holder(child));
  auto held = hold_profile(folder);
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_TRUE(*held) << "a killed holder leaves no stale lock";
  // Held now by this process: any other open of the file is refused too.
  EXPECT_FALSE(*hold_profile(folder));
  std::filesystem::remove_all(folder.parent_path());
}

// A folder deleted or renamed under the holder and made again at its name is still held:
// the second start would otherwise open a console of its own on a fresh database.
TEST(ProfileLock, AFolderDeletedOrRenamedUnderTheHolderStaysHeldByItsPath) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "deleted");
    const auto folder = fresh_folder();
    const pid_t child = start_holder(folder);
    ASSERT_GT(child, 0) << "the first holder took the profile";
    if (rename)
      std::filesystem::rename(folder, folder.parent_path() / "perfil-movido");
    else
      std::filesystem::remove_all(folder);
    auto refused = hold_profile(folder);
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_FALSE(*refused) << "the running holder keeps the path";
    ASSERT_TRUE(kill_holder(child));
    auto held = hold_profile(folder);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_TRUE(*held) << "a killed holder leaves no stale hold on the path";
    std::filesystem::remove_all(folder.parent_path());
  }
}

TEST(ProfileLock, AFolderThatCannotBeMadeIsAFailure) {
  const auto folder = fresh_folder();
  std::filesystem::create_directories(folder.parent_path());
  { std::ofstream(folder) << "un archivo, no una carpeta"; }
  auto held = hold_profile(folder / "sub");
  EXPECT_FALSE(held.ok());
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
