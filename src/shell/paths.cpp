// Per-user folders of the shell.
#include <glib.h>
#include <unistd.h>

#include <mutex>

#include "shell/shell.hpp"
#include "shell/shell_paths.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {
namespace {

// Guards g_identifier, which set_identifier writes and app_local_data_dir reads, possibly on
// different threads.
std::mutex g_mutex;
std::string g_identifier = "app.kaveldorun.console";

}  // namespace

void set_identifier(const std::string& identifier) {
  std::lock_guard lock(g_mutex);
  // An empty identifier leaves the current one in place; otherwise the data folder would be the
  // user's data root itself.
  if (!identifier.empty()) g_identifier = identifier;
}

Result<std::filesystem::path> app_local_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return Result<std::filesystem::path>::failure(texts::kNoDataDir);
  std::lock_guard lock(g_mutex);
  // The path is built while the lock is held, so the identifier cannot change during the copy. The
  // folder is not created here.
  return std::filesystem::path(base) / g_identifier;
}

Result<std::filesystem::path> resource_dir() {
  std::error_code ec;
  // The link names the running executable, whatever the working directory is.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<std::filesystem::path>::failure(texts::kNoResourceDir + std::string(" ") + ec.message());
  return exe.parent_path();
}

Result<std::filesystem::path> download_dir() {
  // GLib owns this string and gives null when the folder is not configured; the path returned is a
  // copy.
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!d || !*d) return Result<std::filesystem::path>::failure(texts::kNoDownloads);
  return std::filesystem::path(d);
}

Result<std::filesystem::path> desktop_dir() {
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (!d || !*d) return Result<std::filesystem::path>::failure(texts::kNoDesktop);
  return std::filesystem::path(d);
}

Result<std::filesystem::path> saved_files_dir() {
  auto folder = download_dir();
  // When both fail, the caller gets the Desktop's error.
  if (!folder.ok()) folder = desktop_dir();
  return folder;
}

}  // namespace kavel::shell
