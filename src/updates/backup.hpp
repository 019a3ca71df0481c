#pragma once
// The pre-update backup: `update-backups/pre-{version}-{time}` in the data folder with a
// VACUUM INTO copy of the database and its manifest; five folders are kept.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "persistence/database.hpp"

namespace kavel::updates {

inline constexpr const char* kBackupsFolder = "update-backups";
inline constexpr const char* kBackupManifestFile = "backup-manifest.json";
inline constexpr std::size_t kBackupsKept = 5;

// Every character other than ASCII letters, digits, "." and "-" becomes "_".
std::string sanitize_version(std::string_view version);
// "pre-" + sanitised version + "-" + time as "%Y%m%dT%H%M%SZ".
std::string backup_folder_name(std::string_view version, std::chrono::system_clock::time_point at);

// Makes the backup for `version` at the database's current time; answers its folder.
// Errors carry the step's text (folder, database copy or manifest).
Result<std::filesystem::path> make_pre_update_backup(persistence::Database& db, std::string_view version);

// Keeps `just_made` and the newest others by the time in their names, five in all. Only
// folders count (not links or files); a folder that cannot be deleted still counts as gone.
void apply_backup_retention(const std::filesystem::path& backups, const std::filesystem::path& just_made);

}  // namespace kavel::updates
