#include "lib/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kavel::app {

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
  // Left open on purpose: the descriptor holds the lock until the process ends.
  return true;
}

}  // namespace kavel::app
