/*
 * Swaps a newly unpacked program folder for the installed one and starts the program again. The
 * caller gets a staging folder, fills it, passes it to swap_into_place, calls restart_when_ended
 * and then ends the process. Staging lies beside the install folder, so the swap needs only
 * renames and no copying. A lock on the parent folder, held by the StagingFolder object, keeps a
 * second install out meanwhile.
 */
#include "updates/install_tree.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "updates/reasons.hpp"
#include "updates/texts.hpp"

extern char** environ;

namespace kavel::updates {
namespace {

Status fs_error(const std::string& what, int err) {
  return Status::failure(std::string(texts::kFileSystem) + what + ": " + system_reason(err));
}

}  // namespace

// Ask before the swap: the link follows the running file, which afterwards lies in the ".previous"
// folder.
Result<ProgramLocation> running_program() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<ProgramLocation>::failure(std::string(texts::kFileSystem) + system_reason(ec));
  return ProgramLocation{exe.parent_path(), exe.filename().string()};
}

Status check_installable(const std::filesystem::path& install_dir) {
  // Creating the staging folder and renaming both change entries of the parent, so write access to
  // the install folder alone is not enough.
  const auto parent = install_dir.parent_path();
  if (::access(install_dir.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
    return Status::failure(std::string(texts::kReadOnlyInstall) + install_dir.string() +
                           std::string(texts::kReadOnlyInstallEnd));
  return ok_status();
}

// Closing the descriptor frees the lock. The folder on disk is not deleted here; the next
// make_staging_folder clears what is left.
StagingFolder::~StagingFolder() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}
StagingFolder::StagingFolder(StagingFolder&& o) noexcept : path_(std::move(o.path_)), lock_fd_(o.lock_fd_) {
  // The moved-from object must not close the descriptor, or the lock would end while the new owner
  // still counts on it.
  o.lock_fd_ = -1;
}

Result<StagingFolder> make_staging_folder(const std::filesystem::path& install_dir) {
  using R = Result<StagingFolder>;
  const auto parent = install_dir.parent_path();
  // For /opt/app the prefix is ".app.staging-", so only leftovers of this install folder match it.
  const std::string prefix = "." + install_dir.filename().string() + ".staging-";
  // One install at a time beside this folder: a lock on the folder that holds it, kept while
  // the staging folder lives.
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return R::failure(fs_error(parent.string(), errno).error());
  // LOCK_NB makes a second install fail at once with kBusy instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return R::failure(std::string(texts::kBusy));
  }
  StagingFolder folder;
  // From here the object owns the descriptor, so each later return releases the lock.
  folder.lock_fd_ = fd;
  // Staging folders of an install that was stopped (killed mid-unpack or after the swap).
  std::error_code ec;
  // Deleting these is right only under the lock, as one of them could otherwise belong to an
  // install in progress.
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::error_code rm;
    // symlink_status does not follow links, so a link with a matching name is left alone.
    if (std::filesystem::is_directory(it->symlink_status(rm))) std::filesystem::remove_all(it->path(), rm);
  }
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp gives mode 0700, and the folder keeps its mode when it becomes the install folder;
  // hence the 0755 set next, so other users can run the program.
  if (!::mkdtemp(pattern.data())) return R::failure(fs_error(pattern, errno).error());
  ::chmod(pattern.c_str(), 0755);
  folder.path_ = pattern;
  return folder;
}

Status swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& install_dir) {
  // The exchange is atomic: install_dir exists at every moment, and the staging path then holds
  // the old tree. The fallback ends in the same state but leaves a short gap without install_dir.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    // These two errors mean that the file system or the kernel lacks the exchange; any other is a
    // real failure, with nothing moved yet.
    if (err != EINVAL && err != ENOSYS) return fs_error(install_dir.string(), err);
    // No exchange on this file system: two renames, the first undone when the second fails.
    const auto aside = staging.string() + ".old";
    if (::rename(install_dir.c_str(), aside.c_str()) != 0) return fs_error(install_dir.string(), errno);
    if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
      const int e2 = errno;
      ::rename(aside.c_str(), install_dir.c_str());
      return fs_error(install_dir.string(), e2);
    }
    ::rename(aside.c_str(), staging.c_str());
  }
  // The new tree is in place, so nothing below can fail the install. The old one becomes
  // ".previous", or is deleted when that rename fails.
  std::error_code ec;
  const auto previous = std::filesystem::path(install_dir.string() + ".previous");
  std::filesystem::remove_all(previous, ec);
  std::filesystem::rename(staging, previous, ec);
  if (ec) std::filesystem::remove_all(staging, ec);
  return ok_status();
}

Status restart_when_ended(const ProgramLocation& where) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends with a NUL: for "app", "-v" the ends are at 3 and 6, and the loop stops at
  // 7. Empty arguments are kept.
  for (std::size_t at = 0; at < cmdline.size();) {
    auto end = cmdline.find('\0', at);
    if (end == std::string::npos) end = cmdline.size();
    args.emplace_back(cmdline.substr(at, end - at));
    at = end + 1;
  }
  // sh waits for this process to end, then becomes the new program with the same arguments.
  const std::string program = (where.install_dir / where.program_name).string();
  // "kavel-restart" becomes $0 and the process id $1; after the shift, "$@" is the program with
  // its arguments, so spaces and quotes in them stay intact. kill -0 only tests whether the
  // process exists. After 150 rounds of 0.1 s, about 15 seconds, the program starts even if this
  // one still runs.
  std::vector<std::string> sh = {
      "/bin/sh", "-c",
      "i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.1; i=$((i+1)); done; shift; exec \"$@\"",
      "kavel-restart", std::to_string(::getpid()), program};
  // Starts at 1 because the installed program's path takes the place of the old argument 0.
  for (std::size_t i = 1; i < args.size(); ++i) sh.push_back(args[i]);
  std::vector<char*> argv;
  // These pointers lead into the strings of `sh`, which must stay unchanged until the spawn.
  for (auto& a : sh) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the shell from this process's terminal, so it can outlive it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno. Success means only that the
  // shell was started.
  if (rc != 0) return fs_error("/bin/sh", rc);
  return ok_status();
}

}  // namespace kavel::updates
