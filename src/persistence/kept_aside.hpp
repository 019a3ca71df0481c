#pragma once
// At the start, before the first save overwrites them: the stored match that could not be
// read and a backup file that tells more than the store (or does not read) are kept aside
// beside the database, and the operator is told.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "persistence/active_match.hpp"

namespace kavel::persistence {

// Keeps the stored payload that could not be read and the backup file; answers the log
// line's tail.
std::string keep_unreadable_match_aside(const std::filesystem::path& folder, const std::optional<std::string>& payload,
                                        std::chrono::system_clock::time_point now);

// Keeps the backup file `backup` aside when it holds a later change of the stored match, a
// match the store has not got, or does not read; answers the notice, none when nothing to
// tell.
std::optional<std::string> keep_backup_that_differs(const std::filesystem::path& backup,
                                                    const std::optional<StoredMatch>& stored,
                                                    std::chrono::system_clock::time_point now);

}  // namespace kavel::persistence
