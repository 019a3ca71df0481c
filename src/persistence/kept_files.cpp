#include "persistence/kept_files.hpp"

#include <ctime>
#include <system_error>

namespace kavel::persistence {

std::string file_time_stamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::filesystem::path unused_name(const std::filesystem::path& folder, std::string_view stem, const std::string& stamp,
                                  std::string_view ext) {
  const std::string base = std::string(stem) + stamp;
  std::filesystem::path p = folder / (base + std::string(ext));
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(p, ec) || std::filesystem::is_symlink(p, ec); ++n)
    p = folder / (base + "-" + std::to_string(n) + std::string(ext));
  return p;
}

}  // namespace kavel::persistence
