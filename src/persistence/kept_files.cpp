#include "persistence/kept_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

namespace kavel::persistence {

std::string file_time_stamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::filesystem::path unused_name(const std::filesystem::path& folder, std::string_view stem, const std::string& stamp,
                                  std::string_view ext) {
  const std::string base = std::string(stem) + stamp;
  std::filesystem::path p = folder / (base + std::string(ext));
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(p, ec) || std::filesystem::is_symlink(p, ec); ++n)
    p = folder / (base + "-" + std::to_string(n) + std::string(ext));
  return p;
}

namespace {

Status errno_failure(int code) { return Status::failure(std::strerror(code)); }

// A new file beside `path`, named ".<name>.<random>.parcial", open for writing.
int create_temp_beside(const std::filesystem::path& path, std::filesystem::path& temp) {
  std::random_device seed;
  for (int tries = 0; tries < 100; ++tries) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", seed(), seed());
    temp = path.parent_path() / ("." + path.filename().string() + "." + suffix + ".parcial");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Status write_file_whole(const std::filesystem::path& path, std::string_view content, const std::filesystem::path& temp,
                        bool durable) {
  std::filesystem::path partial = temp;
  const int fd = partial.empty() ? create_temp_beside(path, partial)
                                 : ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure(errno);
  auto discard = [&](int code) {
    ::unlink(partial.c_str());
    return errno_failure(code);
  };
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return discard(code);
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return discard(code);
  }
  if (::close(fd) != 0) return discard(errno);
  if (::rename(partial.c_str(), path.c_str()) != 0) return discard(errno);
  return ok_status();
}

}  // namespace kavel::persistence
