/*
 * Turns consent records into JSON text and back, and works out whether a stored consent still
 * counts. The stored text passes through read_record, and its result goes to legal_status, which
 * asks is_current before it reports consent as given. The version constants are the single
 * reference for both new records and the comparison, so changing one of them makes earlier records
 * ask for consent again.
 */
#include "legal/legal.hpp"

#include "core/json/value.hpp"

namespace kavel::legal {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// ordered_json keeps the order of the assignments below; plain json would sort the keys.
std::string to_json_text(const LegalAcceptanceRecord& r) {
  ojson o;
  o["consentVersion"] = r.consent_version;
  o["termsVersion"] = r.terms_version;
  o["privacyVersion"] = r.privacy_version;
  o["supportVersion"] = r.support_version;
  o["acceptedUtc"] = r.accepted_utc;
  o["appVersion"] = r.app_version;
  return o.dump();
}

std::optional<LegalAcceptanceRecord> read_record(std::string_view text) {
  // Text that does not yield an object counts as no record, not as an error.
  json v = kavel::json::read_tree(text).value;
  if (!v.is_object()) return std::nullopt;
  LegalAcceptanceRecord r;
  const std::pair<const char*, std::string*> fields[] = {
      {"consentVersion", &r.consent_version}, {"termsVersion", &r.terms_version},
      {"privacyVersion", &r.privacy_version}, {"supportVersion", &r.support_version},
      {"acceptedUtc", &r.accepted_utc},       {"appVersion", &r.app_version}};
  // One missing or non-string field rejects the whole record; extra keys are ignored and empty
  // strings pass.
  for (const auto& [key, out] : fields) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    *out = it->get<std::string>();
  }
  return r;
}

LegalAcceptanceRecord current_acceptance(std::string accepted_utc, std::string app_version) {
  return {std::string(kConsentVersion), std::string(kTermsVersion), std::string(kPrivacyVersion),
          std::string(kSupportVersion), std::move(accepted_utc),    std::move(app_version)};
}

// Versions are compared for equality, not order: a terms version other than "1.1", higher or
// lower, is not current. The time and program version play no part.
bool is_current(const LegalAcceptanceRecord& r) {
  return r.consent_version == kConsentVersion && r.terms_version == kTermsVersion &&
         r.privacy_version == kPrivacyVersion && r.support_version == kSupportVersion;
}

json legal_status(const std::optional<LegalAcceptanceRecord>& stored) {
  const bool accepted = stored.has_value() && is_current(*stored);
  json s = json::object();
  s["required"] = !accepted;
  s["accepted"] = accepted;
  s["consentVersion"] = kConsentVersion;
  s["termsVersion"] = kTermsVersion;
  s["privacyVersion"] = kPrivacyVersion;
  s["supportVersion"] = kSupportVersion;
  s["termsUrl"] = kTermsUrl;
  s["privacyUrl"] = kPrivacyUrl;
  s["supportUrl"] = kSupportUrl;
  // Filled from an outdated record too, so "required" can be true beside a non-null time; null
  // means no record at all.
  s["acceptedAtUtc"] = stored ? json(stored->accepted_utc) : json(nullptr);
  s["acceptedAppVersion"] = stored ? json(stored->app_version) : json(nullptr);
  return s;
}

}  // namespace kavel::legal
