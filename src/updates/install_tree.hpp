#pragma once
// The install folder: where the program runs from, the staging folder beside it, the
// atomic swap of the two and the restart of the new program.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace kavel::updates {

struct ProgramLocation {
  std::filesystem::path install_dir;  // the folder of the running program
  std::string program_name;           // the program file inside it
};

Result<ProgramLocation> running_program();

// The install folder and its parent must be writable by this user (a system package is not).
Status check_installable(const std::filesystem::path& install_dir);
// A new private folder beside the install folder (same file system), holding the install
// folder's lock while it lives; the staging folders an earlier, stopped install left are
// removed first. A second install of the same folder meanwhile is refused.
class StagingFolder {
 public:
  StagingFolder() = default;
  StagingFolder(StagingFolder&& o) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<StagingFolder> make_staging_folder(const std::filesystem::path& install_dir);
  std::filesystem::path path_;
  int lock_fd_ = -1;
};
Result<StagingFolder> make_staging_folder(const std::filesystem::path& install_dir);
// Exchanges the two folders in one step; afterwards `staging` holds the old tree, which
// is then kept as "<install folder>.previous" (one earlier tree only).
Status swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& install_dir);

// Starts the program of `where` with this process's arguments once this process has ended
// (waiting at most 15 s for it).
Status restart_when_ended(const ProgramLocation& where);

}  // namespace kavel::updates
