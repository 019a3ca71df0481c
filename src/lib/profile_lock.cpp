#include "lib/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace kavel::app {

namespace {

// 64-bit FNV-1a: the same name for the same path in every build.
std::uint64_t path_digest(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// An abstract socket name for the user and the folder's path: taken while the holder
// lives, whatever becomes of the folder (deleted, renamed and made again at its name).
// Returns the bound descriptor, -1 when another process holds the name (errno EADDRINUSE)
// or on a failure (errno set).
int bind_path_name(const std::filesystem::path& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  char name[80];
  const int len = std::snprintf(name, sizeof name, "kavel-dorun-profile/%u/%016llx", static_cast<unsigned>(::getuid()),
                                static_cast<unsigned long long>(path_digest(absolute.lexically_normal().string())));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name, static_cast<std::size_t>(len));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(len));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), size) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

}  // namespace

Result<bool> hold_profile(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Result<bool>::failure(ec.message());
  // The folder's own descriptor: deleting or replacing a file inside it changes nothing.
  // Close-on-exec: no process the program starts inherits the lock.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result<bool>::failure(std::strerror(errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return false;
    return Result<bool>::failure(std::strerror(code));
  }
  // The folder's lock follows its inode: a console whose folder was deleted or renamed
  // still holds the path's name, so a start on the path made again is refused.
  if (bind_path_name(folder) < 0) {
    const int code = errno;
    ::close(fd);
    if (code == EADDRINUSE) return false;
    return Result<bool>::failure(std::strerror(code));
  }
  // Both left open on purpose: the descriptors hold the locks until the process ends.
  return true;
}

}  // namespace kavel::app
