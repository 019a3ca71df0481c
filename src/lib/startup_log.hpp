#pragma once
// The start-up log: the program's only log file.
#include <filesystem>
#include <string>

namespace kavel::app {

// LOCALAPPDATA/KAVEL DORUN; without LOCALAPPDATA, the per-user state folder/KAVEL DORUN.
std::filesystem::path app_data_dir();
std::filesystem::path startup_log_path();
// Creates the folder and empties the log (the start of a run). Failures are ignored.
void reset_startup_log();
// Appends "[local time] message"; never fails, never reports a failure.
void append_startup_log(const std::string& message);

}  // namespace kavel::app
