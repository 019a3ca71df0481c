#pragma once
// `UpdateProgress`, the payload of `kavel:update-progress` (keys in declaration order).
#include <cstdint>
#include <optional>
#include <string>

namespace kavel::updates {

struct UpdateProgress {
  std::string stage;  // "starting", "downloading", "installing", "installed"
  std::string version;
  std::uint64_t downloadedBytes = 0;
  std::optional<std::uint64_t> totalBytes;
  std::optional<std::uint8_t> percent;
};

std::string progress_json(const UpdateProgress& p);

// Counts the received bytes of a download (saturating) and its percent.
struct DownloadCounter {
  std::uint64_t downloaded = 0;
  void add(std::uint64_t chunk);
  // min(100, downloaded × 100 / total), the product saturating; none without a total or for 0.
  std::optional<std::uint8_t> percent(std::optional<std::uint64_t> total) const;
};

}  // namespace kavel::updates
