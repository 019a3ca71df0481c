#pragma once
// Files kept aside beside the database: a name with the time that no file has yet; and
// files written whole or not at all.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::persistence {

// UTC time as it goes into a file name: "20261215-211500".
std::string file_time_stamp(std::chrono::system_clock::time_point t);

// folder / (stem + stamp + ext), or with "-2", "-3", ... after the stamp when that name is taken.
std::filesystem::path unused_name(const std::filesystem::path& folder, std::string_view stem, const std::string& stamp,
                                  std::string_view ext);

// Writes `content` to `path` through a temporary file in the same folder (`temp`, or a new
// hidden name ".<name>.<16 hex digits>.parcial" beside `path` when empty, locked while it
// is written), renamed over `path` once whole; `durable` syncs it to the disk first. On any
// failure the temporary file is removed, `path` is left as it was, and the system's error
// text is returned.
Status write_file_whole(const std::filesystem::path& path, std::string_view content,
                        const std::filesystem::path& temp = {}, bool durable = false);

// The same with the content written piece by piece: `fill` hands each piece to `put`, so no
// text of the whole file need be held. A failure of `fill` (its own, or a failed `put`
// passed on) discards the file the same way and is the answer.
using PutText = std::function<Status(std::string_view)>;
Status write_file_whole_by(const std::filesystem::path& path, const std::function<Status(const PutText&)>& fill,
                           const std::filesystem::path& temp = {}, bool durable = false);

// Removes from `folder` (not below it) the hidden temporary files of write_file_whole
// that no writer holds: left by a process killed while it wrote. Answers how many went.
std::size_t remove_stale_partial_files(const std::filesystem::path& folder);

}  // namespace kavel::persistence
