/*
 * Makes one folder per update with a copy of the database and a manifest, then deletes the oldest
 * folders beyond the limit. Retention comes last, so a backup that fails on the way never costs an
 * older one. It reads each folder's age from its name and not from the file system, so
 * backup_folder_name and time_in_name must keep the same time format.
 */
#include "updates/backup.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/rfc3339.hpp"
#include "persistence/sqlite.hpp"
#include "updates/reasons.hpp"
#include "updates/texts.hpp"

namespace kavel::updates {
namespace {

namespace fs = std::filesystem;

// The "%Y%m%dT%H%M%SZ" text at the end of a backup folder's name, or "" when it has none.
std::string time_in_name(const std::string& name) {
  // The version may contain dashes and the time has none, so the last dash is the right one: in
  // "pre-1.2.0-beta-" plus a time, the search passes over the one before "beta".
  const auto dash = name.rfind('-');
  if (dash == std::string::npos || !name.starts_with("pre-")) return {};
  std::string t = name.substr(dash + 1);
  // Eight digits, "T", six digits and "Z" make 16 characters, with "T" at index 8 and "Z" at 15.
  if (t.size() != 16 || t[8] != 'T' || t[15] != 'Z') return {};
  for (std::size_t i = 0; i < 15; ++i)
    if (i != 8 && (t[i] < '0' || t[i] > '9')) return {};
  return t;
}

}  // namespace

std::string sanitize_version(std::string_view version) {
  std::string out;
  // Works on bytes, so a UTF-8 letter of two bytes becomes two underscores. A "/" is replaced as
  // well, which keeps the version from adding a folder level: "1.0/b" gives "1.0_b".
  for (unsigned char c : version) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string backup_folder_name(std::string_view version, std::chrono::system_clock::time_point at) {
  // The time is cut to whole seconds and written in UTC, so the names sort by age whatever the
  // time zone. Two backups of one version in the same second share a folder.
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return "pre-" + sanitize_version(version) + "-" + stamp;
}

Result<fs::path> make_pre_update_backup(persistence::Database& db, std::string_view version) {
  using R = Result<fs::path>;
  // Read once, so the folder's name and the manifest's createdUtc agree.
  const auto at = db.now();
  const fs::path backups = db.folder() / kBackupsFolder;
  const fs::path folder = backups / backup_folder_name(version, at);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return R::failure(std::string(texts::kBackupFolder) + system_reason(ec));
  // The copy is made under a temporary name and then renamed: a copy cut short never
  // passes for a backup, and a retry within the same second replaces that second's copy.
  const fs::path copy = folder / persistence::kDatabaseFileName;
  const fs::path partial = folder / (std::string(persistence::kDatabaseFileName) + ".partial");
  // VACUUM INTO refuses a target that already has content, so what a stopped copy left must go
  // first.
  fs::remove(partial, ec);
  {
    // The session ends with this block, so the database is held for the copy but not for the
    // manifest or the retention.
    auto session = db.lock();
    auto copied = persistence::sqlite::execute(session.connection(), "VACUUM INTO ?1", partial.string());
    if (!copied.ok()) return R::failure(std::string(texts::kBackupDatabase) + copied.error());
  }
  fs::rename(partial, copy, ec);
  if (ec) return R::failure(std::string(texts::kBackupDatabase) + system_reason(ec));
  const nlohmann::json manifest = {{"backupType", "pre-update"},
                                   {"createdUtc", json::format_rfc3339_utc(at)},
                                   {"database", persistence::kDatabaseFileName},
                                   {"product", "KAVEL DORUN"},
                                   {"targetVersion", std::string(version)}};
  std::ofstream out(folder / kBackupManifestFile, std::ios::binary | std::ios::trunc);
  out << manifest.dump(2);
  // Closing flushes the buffer, so the one test after it covers opening, writing and flushing.
  out.close();
  if (!out) return R::failure(std::string(texts::kBackupManifest) + "no se pudo escribir " + kBackupManifestFile);
  apply_backup_retention(backups, folder);
  return folder;
}

void apply_backup_retention(const fs::path& backups, const fs::path& just_made) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  struct Entry {
    std::string time, name;
    fs::path path;
  };
  std::vector<Entry> others;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec) || sec) continue;
    // Left out of the list, so it survives even when a clock set back gives it the oldest time.
    if (it->path().filename() == just_made.filename()) continue;
    const auto name = it->path().filename().string();
    others.push_back({time_in_name(name), name, it->path()});
  }
  // Oldest first: by the time in the name, then by name (folders without a time first).
  std::sort(others.begin(), others.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.time, a.name) < std::tie(b.time, b.name); });
  // Four others stay beside the new folder. With six others, indexes 0 and 1 are deleted; with
  // three, 0 + 4 < 3 is false and nothing is. Adding on the left avoids an unsigned subtraction
  // below zero.
  const std::size_t keep_others = kBackupsKept - 1;
  for (std::size_t i = 0; i + keep_others < others.size(); ++i) {
    std::error_code rec;
    fs::remove_all(others[i].path, rec);
  }
}

}  // namespace kavel::updates
