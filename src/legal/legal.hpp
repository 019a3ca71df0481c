#pragma once
// The operator's consent to the legal documents of this installation.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavel::legal {

inline constexpr std::string_view kMetadataKey = "legal_acceptance_v1";
inline constexpr std::string_view kConsentVersion = "2026-09-16-v2";
inline constexpr std::string_view kTermsVersion = "1.1";
inline constexpr std::string_view kPrivacyVersion = "4.1";
inline constexpr std::string_view kSupportVersion = "5.1";
inline constexpr std::string_view kTermsUrl = "https://www.kaveldorun.com/terminos";
inline constexpr std::string_view kPrivacyUrl = "https://www.kaveldorun.com/privacidad";
inline constexpr std::string_view kSupportUrl = "https://www.kaveldorun.com/soporte";

struct LegalAcceptanceRecord {
  std::string consent_version;
  std::string terms_version;
  std::string privacy_version;
  std::string support_version;
  std::string accepted_utc;
  std::string app_version;
};

// The record's JSON text (compact, keys in declaration order).
std::string to_json_text(const LegalAcceptanceRecord& record);
// Reads a stored value; none when it is not a complete record.
std::optional<LegalAcceptanceRecord> read_record(std::string_view text);
// A record of the current versions, accepted at accepted_utc by this program version.
LegalAcceptanceRecord current_acceptance(std::string accepted_utc, std::string app_version);
// The record accepts exactly the current version of every document.
bool is_current(const LegalAcceptanceRecord& record);
// The `LegalStatus` value (keys sorted).
nlohmann::json legal_status(const std::optional<LegalAcceptanceRecord>& stored);

}  // namespace kavel::legal
