#pragma once
// Files kept aside beside the database: a name with the time that no file has yet.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavel::persistence {

// UTC time as it goes into a file name: "20261215-211500".
std::string file_time_stamp(std::chrono::system_clock::time_point t);

// folder / (stem + stamp + ext), or with "-2", "-3", ... after the stamp when that name is taken.
std::filesystem::path unused_name(const std::filesystem::path& folder, std::string_view stem, const std::string& stamp,
                                  std::string_view ext);

}  // namespace kavel::persistence
