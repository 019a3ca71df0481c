/*
 * Picks free file names that carry a time, and writes files through a partial one that takes its
 * final name by a rename. The content goes piece by piece into the partial file, is synced when
 * asked, and is removed again if a step before the rename fails. The lock on a partial file with a
 * random name is what writers share with the cleaner, which may run in another process: the
 * cleaner removes such a file only when it gets the lock itself and the name still leads to the
 * file it opened.
 */
#include "persistence/kept_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

namespace kavel::persistence {

// The fields run from year to second in UTC, so names with one stem sort by time and a change of
// the local zone does not shift them.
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
  // exists follows a link, so a link whose target is gone would pass for a free name; is_symlink
  // counts it as taken.
  for (int n = 2; std::filesystem::exists(p, ec) || std::filesystem::is_symlink(p, ec); ++n)
    p = folder / (base + "-" + std::to_string(n) + std::string(ext));
  return p;
}

namespace {

Status errno_failure(int code) { return Status::failure(std::strerror(code)); }

constexpr std::string_view kPartialEnd = ".parcial";
constexpr std::size_t kPartialDigits = 16;

// A name write_file_whole gives its temporary files: ".<name>.<16 hex digits>.parcial".
bool is_partial_name(std::string_view name) {
  // 25 characters: a dot, 16 digits and the 8 of the ending. The shortest name accepted has 27,
  // such as .a.0123456789abcdef.parcial, since a dot and at least one character must come before
  // the tail.
  const std::size_t tail = 1 + kPartialDigits + kPartialEnd.size();
  if (name.size() < 2 + tail || name[0] != '.' || !name.ends_with(kPartialEnd)) return false;
  const std::string_view digits = name.substr(name.size() - kPartialEnd.size() - kPartialDigits, kPartialDigits);
  if (name[name.size() - tail] != '.') return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `fd` is still the file at `path` (a cleaner may have removed it before it was locked).
bool still_named(int fd, const std::filesystem::path& path) {
  // Device and inode together tell one file from another; lstat looks at a link itself, not at its
  // target.
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// A new file beside `path`, named ".<name>.<random>.parcial", open for writing and locked
// for as long as the descriptor stays open: a cleaner leaves it alone.
int create_temp_beside(const std::filesystem::path& path, std::filesystem::path& temp) {
  std::random_device seed;
  for (int tries = 0; tries < 100; ++tries) {
    char suffix[kPartialDigits + 1];
    // Two draws of eight hex digits each give the 16 that is_partial_name looks for.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", seed(), seed());
    temp = path.parent_path() / ("." + path.filename().string() + "." + suffix + std::string(kPartialEnd));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A cleaner can lock and remove the new file between the open and the lock. Its name is then
    // gone and the later rename would find nothing, so another file is made.
    if (still_named(fd, temp)) return fd;
    ::close(fd);
  }
  // The caller builds its message from errno, so running out of tries needs a code too.
  errno = EEXIST;
  return -1;
}

}  // namespace

Status write_file_whole(const std::filesystem::path& path, std::string_view content, const std::filesystem::path& temp,
                        bool durable) {
  return write_file_whole_by(path, [content](const PutText& put) { return put(content); }, temp, durable);
}

Status write_file_whole_by(const std::filesystem::path& path, const std::function<Status(const PutText&)>& fill,
                           const std::filesystem::path& temp, bool durable) {
  std::filesystem::path partial = temp;
  const int fd = partial.empty() ? create_temp_beside(path, partial)
                                 : ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure(errno);
  // The code is passed in because unlink may overwrite errno. The descriptor must already be
  // closed.
  auto discard = [&](int code) {
    ::unlink(partial.c_str());
    return errno_failure(code);
  };
  const PutText put = [fd](std::string_view content) {
    // A write may take only a part: with 4 of 10 bytes taken, the next call starts at byte 4 with
    // 6 to go. Zero bytes taken is answered as a full disk instead of looping on.
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return errno_failure(n < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(n);
    }
    return ok_status();
  };
  if (auto filled = fill(put); !filled) {
    ::close(fd);
    ::unlink(partial.c_str());
    return filled;
  }
  if (durable && ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return discard(code);
  }
  // A temporary file named by the caller carries no lock, so it can be closed before the rename:
  // an error from close then still leaves the old file in place.
  if (!temp.empty()) {
    if (::close(fd) != 0) return discard(errno);
    if (::rename(partial.c_str(), path.c_str()) != 0) return discard(errno);
    return ok_status();
  }
  // Locked until it has its name: renamed first, closed after (`path` was free).
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::close(fd);
    return discard(code);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return errno_failure(code);
  }
  return ok_status();
}

std::size_t remove_stale_partial_files(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if (!is_partial_name(p.filename().string()) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // The entry may have changed since it was looked at: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps the open from waiting on a pipe.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer holds its file locked: only one that no one holds is stale.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, p) && ::unlink(p.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace kavel::persistence
