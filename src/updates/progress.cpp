/*
 * Writes an update's progress as JSON and counts downloaded bytes with arithmetic that stops at
 * the maximum instead of wrapping.
 */
#include "updates/progress.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace kavel::updates {

std::string progress_json(const UpdateProgress& p) {
  // ordered_json keeps the insertion order; the plain json type would sort the keys.
  nlohmann::ordered_json j;
  j["stage"] = p.stage;
  j["version"] = p.version;
  j["downloadedBytes"] = p.downloadedBytes;
  j["totalBytes"] = p.totalBytes ? nlohmann::ordered_json(*p.totalBytes) : nlohmann::ordered_json(nullptr);
  j["percent"] = p.percent ? nlohmann::ordered_json(*p.percent) : nlohmann::ordered_json(nullptr);
  return j.dump();
}

void DownloadCounter::add(std::uint64_t chunk) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Compared by subtraction, since the sum could wrap before the test.
  downloaded = chunk > max - downloaded ? max : downloaded + chunk;
}

std::optional<std::uint8_t> DownloadCounter::percent(std::optional<std::uint64_t> total) const {
  if (!total || *total == 0) return std::nullopt;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t product = downloaded > max / 100 ? max : downloaded * 100;
  // 50 of 200 bytes give 5000 / 200 = 25. The cut at 100 covers a download longer than announced
  // and keeps the value within 8 bits.
  const std::uint64_t p = product / *total;
  return static_cast<std::uint8_t>(p > 100 ? 100 : p);
}

}  // namespace kavel::updates
