#include "updates/manifest.hpp"

#include <nlohmann/json.hpp>

#include "updates/texts.hpp"
#include "updates/version.hpp"

namespace kavel::updates {

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  using R = Result<ReleaseManifest>;
  auto fail = [](std::string what) { return R::failure(std::string(texts::kBadManifest) + what); };
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("no es un objeto JSON");
  ReleaseManifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return fail("falta `version`");
  m.version = version->get<std::string>();
  if (!parse_semver(m.version)) return fail(std::string(texts::kBadVersion) + m.version);
  auto optional_text = [&](const char* key, std::optional<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!optional_text("notes", m.notes)) return fail("`notes` no es un texto");
  if (!optional_text("publishedUtc", m.published_utc)) return fail("`publishedUtc` no es un texto");
  const auto packages = doc.find("packages");
  if (packages == doc.end() || !packages->is_object()) return fail("falta `packages`");
  for (const auto& [target, entry] : packages->items()) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return fail("el paquete " + target + " necesita `url` y `signature`");
    m.packages[target] = {entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
  }
  return m;
}

}  // namespace kavel::updates
