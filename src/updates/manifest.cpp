/*
 * Turns the text of a release manifest into a ReleaseManifest, or into a failure that says which
 * part is wrong. The text is parsed to a tree, then a key's presence and type are checked before
 * its value is read, so the typed reads cannot meet a missing or wrong kind of value. The first
 * problem ends the parse and no partly filled manifest is returned.
 */
#include "updates/manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "updates/texts.hpp"
#include "updates/version.hpp"

namespace kavel::updates {
namespace {

using nlohmann::json;

std::string quoted(const char* key) { return std::string("`") + key + "`"; }

// "" when `key` of `in` is there and a text (or, when optional, absent or null), else what is wrong.
std::string text_problem(const json& in, const char* key, bool optional) {
  // An optional key passes when absent or null. A required key that is null is present, so it goes
  // on to the type test and is reported as not a text.
  auto it = in.find(key);
  if (it == in.end() || (optional && it->is_null())) return optional ? "" : std::string(texts::kManifestMissing) + quoted(key);
  return it->is_string() ? "" : quoted(key) + " " + std::string(texts::kManifestNotText);
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  using R = Result<ReleaseManifest>;
  auto fail = [](std::string what) { return R::failure(std::string(texts::kBadManifest) + what); };
  const auto doc = kavel::json::read_tree(text).value;
  if (doc.is_discarded() || !doc.is_object()) return fail(std::string(texts::kManifestNotJsonObject));
  ReleaseManifest m;
  for (const auto& [key, optional] : {std::pair{"version", false}, {"notes", true}, {"publishedUtc", true}})
    if (auto problem = text_problem(doc, key, optional); !problem.empty()) return fail(problem);
  m.version = doc["version"].get<std::string>();
  // check() in the update service parses this same text again and dereferences the result
  // untested, which holds only because a bad version is refused here.
  if (!parse_semver(m.version)) return fail(std::string(texts::kBadVersion) + m.version);
  auto optional_text = [&](const char* key) {
    auto it = doc.find(key);
    return it == doc.end() || it->is_null() ? std::optional<std::string>() : it->get<std::string>();
  };
  m.notes = optional_text("notes");
  m.published_utc = optional_text("publishedUtc");
  const auto packages = doc.find("packages");
  if (packages == doc.end()) return fail(std::string(texts::kManifestMissing) + quoted("packages"));
  if (!packages->is_object()) return fail(quoted("packages") + " " + std::string(texts::kManifestNotObject));
  // An entry for another target is checked as strictly as our own, so one malformed package fails
  // the whole manifest. An empty object passes and leaves the map empty.
  for (const auto& [target, entry] : packages->items()) {
    const std::string package = std::string(texts::kManifestPackage) + target + ": ";
    if (!entry.is_object()) return fail(package + std::string(texts::kManifestNotObject));
    for (const char* key : {"url", "signature"})
      if (auto problem = text_problem(entry, key, false); !problem.empty()) return fail(package + problem);
    m.packages[target] = {entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
  }
  return m;
}

}  // namespace kavel::updates
