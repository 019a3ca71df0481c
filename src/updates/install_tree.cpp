#include "updates/install_tree.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "updates/texts.hpp"

extern char** environ;

namespace kavel::updates {
namespace {

Status fs_error(const std::string& what, int err) {
  return Status::failure(std::string(texts::kFileSystem) + what + ": " + std::strerror(err));
}

}  // namespace

Result<ProgramLocation> running_program() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<ProgramLocation>::failure(std::string(texts::kFileSystem) + ec.message());
  return ProgramLocation{exe.parent_path(), exe.filename().string()};
}

Status check_installable(const std::filesystem::path& install_dir) {
  const auto parent = install_dir.parent_path();
  if (::access(install_dir.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
    return Status::failure(std::string(texts::kReadOnlyInstall) + install_dir.string() +
                           std::string(texts::kReadOnlyInstallEnd));
  return ok_status();
}

Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& install_dir) {
  std::string pattern = (install_dir.parent_path() / ("." + install_dir.filename().string() + ".staging-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return Result<std::filesystem::path>::failure(fs_error(pattern, errno).error());
  ::chmod(pattern.c_str(), 0755);
  return std::filesystem::path(pattern);
}

Status swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& install_dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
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
  for (std::size_t at = 0; at < cmdline.size();) {
    auto end = cmdline.find('\0', at);
    if (end == std::string::npos) end = cmdline.size();
    args.emplace_back(cmdline.substr(at, end - at));
    at = end + 1;
  }
  // sh waits for this process to end, then becomes the new program with the same arguments.
  const std::string program = (where.install_dir / where.program_name).string();
  std::vector<std::string> sh = {
      "/bin/sh", "-c",
      "i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.1; i=$((i+1)); done; shift; exec \"$@\"",
      "kavel-restart", std::to_string(::getpid()), program};
  for (std::size_t i = 1; i < args.size(); ++i) sh.push_back(args[i]);
  std::vector<char*> argv;
  for (auto& a : sh) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fs_error("/bin/sh", rc);
  return ok_status();
}

}  // namespace kavel::updates
