#pragma once
// The release manifest `latest.json`:
// {version, notes, publishedUtc, packages {"linux-x86_64": {url, signature}}}.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::updates {

inline constexpr std::string_view kPackageTarget = "linux-x86_64";

struct ReleasePackage {
  std::string url;
  std::string signature;  // the text of the package's minisign signature file
};

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> published_utc;
  std::map<std::string, ReleasePackage> packages;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

}  // namespace kavel::updates
