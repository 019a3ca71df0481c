#pragma once
// Semantic versions: "MAJOR.MINOR.PATCH", an optional "-pre.release" and "+build".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::updates {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty: a release
};

std::optional<SemVer> parse_semver(std::string_view text);
// <0, 0 or >0; build metadata plays no part.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace kavel::updates
