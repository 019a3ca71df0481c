#pragma once
// One console per profile: a lock on the profile's data folder itself, held for the life
// of the process. No file name can lose it (the folder is locked through its own
// descriptor), and the kernel lets it go when the process ends, however it ends. The
// folder's path is held too, so a folder deleted or renamed under a running console and
// made again at its name does not open a second one.
#include <filesystem>

#include "core/result.hpp"

namespace kavel::app {

// Takes the lock (creating the folder when missing) and keeps it until the process ends:
// true when this process holds it now, false when another process holds it; a failure
// when the folder cannot be made, opened or locked.
Result<bool> hold_profile(const std::filesystem::path& folder);

}  // namespace kavel::app
