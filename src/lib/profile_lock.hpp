#pragma once
// One console per profile: a lock on a file in the profile's data folder, held for the
// life of the process. The kernel lets it go when the process ends, however it ends.
#include <filesystem>

#include "core/result.hpp"

namespace kavel::app {

inline constexpr const char* kProfileLockFile = "kavel-dorun.lock";

// Takes the lock (creating the folder and the file when missing) and keeps it until the
// process ends: true when this process holds it now, false when another process holds it;
// a failure when the file cannot be opened or locked.
Result<bool> hold_profile(const std::filesystem::path& folder);

}  // namespace kavel::app
