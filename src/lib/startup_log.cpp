/*
 * Keeps a small text log in the app's data folder. Both writers create the folder if needed, open
 * the file afresh and close it again, so no descriptor is held between calls; a reset truncates
 * the file, an append adds one stamped line.
 */
#include "lib/startup_log.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "lib/app_texts.hpp"

namespace kavel::app {
namespace {

// The log is never opened through a symbolic link.
int open_log(int flags) {
  return ::open(startup_log_path().c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void ensure_folder() {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir(), ec);
}

}  // namespace

std::filesystem::path app_data_dir() {
  const char* local = std::getenv("LOCALAPPDATA");
  // An empty LOCALAPPDATA counts as unset.
  if (local && *local) return std::filesystem::path(local) / texts::kProductName;
  return std::filesystem::path(g_get_user_state_dir()) / texts::kProductName;
}

std::filesystem::path startup_log_path() { return app_data_dir() / "kavel-startup.log"; }

void reset_startup_log() {
  ensure_folder();
  int fd = open_log(O_TRUNC);
  if (fd >= 0) ::close(fd);
}

void append_startup_log(const std::string& message) {
  ensure_folder();
  int fd = open_log(O_APPEND);
  if (fd < 0) return;
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds within the current second: 1700000000123 since the epoch gives 123, printed
  // as ".123".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  std::string line = std::string("[") + stamp + frac + "] " + message + "\n";
  // The whole line goes out in one write on an O_APPEND descriptor, so it lands at the file's
  // current end.
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace kavel::app
