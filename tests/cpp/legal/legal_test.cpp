/*
 * Checks the consent record and the status derived from it, without a database. The record is
 * written as JSON text in a fixed key order and is read back only when complete; the status then
 * weighs its versions against those in force to say whether consent is required.
 */
#include <gtest/gtest.h>

#include "legal/legal.hpp"

using namespace kavel::legal;
using nlohmann::json;

namespace {
// The time and app version are fixed so that the written text can be compared exactly.
LegalAcceptanceRecord current() { return current_acceptance("2026-12-15T10:00:00+00:00", "2.4.9"); }
}  // namespace

TEST(LegalRecord, WrittenInDeclarationOrderAndReadBack) {
  const std::string text = to_json_text(current());
  EXPECT_EQ(text,
            R"({"consentVersion":"2026-09-16-v2","termsVersion":"1.1","privacyVersion":"4.1",)"
            R"("supportVersion":"5.1","acceptedUtc":"2026-12-15T10:00:00+00:00","appVersion":"2.4.9"})");
  auto back = read_record(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(is_current(*back));
  EXPECT_EQ(back->accepted_utc, "2026-12-15T10:00:00+00:00");
}

TEST(LegalRecord, IncompleteOrMalformedValuesReadAsNone) {
  json full = json::parse(to_json_text(current()));
  for (const char* key : {"consentVersion", "termsVersion", "privacyVersion", "supportVersion",
                          "acceptedUtc", "appVersion"}) {
    // Each round starts from a fresh copy, so just one key is wrong at a time.
    json v = full;
    v.erase(key);
    EXPECT_FALSE(read_record(v.dump()).has_value()) << key;
    // Puts the erased key back as a number: the record is complete again, but the wrong type must
    // refuse it too.
    v[key] = 1;
    EXPECT_FALSE(read_record(v.dump()).has_value()) << key;
  }
  EXPECT_FALSE(read_record("").has_value());
  EXPECT_FALSE(read_record("[1]").has_value());
  full["extra"] = true;  // unknown keys are skipped
  EXPECT_TRUE(read_record(full.dump()).has_value());
}

TEST(LegalStatus, ByStoredRecord) {
  auto no_record = legal_status(std::nullopt);
  EXPECT_EQ(no_record["required"], true);
  EXPECT_EQ(no_record["accepted"], false);
  // Without a record the accepted fields are present as null.
  EXPECT_TRUE(no_record["acceptedAtUtc"].is_null());
  EXPECT_TRUE(no_record["acceptedAppVersion"].is_null());

  auto now = legal_status(current());
  EXPECT_EQ(now["required"], false);
  EXPECT_EQ(now["accepted"], true);
  EXPECT_EQ(now["acceptedAtUtc"], "2026-12-15T10:00:00+00:00");
  EXPECT_EQ(now["termsVersion"], "1.1");
  EXPECT_TRUE(now.contains("termsUrl") && now.contains("privacyUrl") && now.contains("supportUrl"));

  // An out-of-date record (a trailing space is a different version) keeps its time and version.
  auto old = current();
  old.terms_version = "1.1 ";
  old.app_version = "2.4.0";
  auto stale = legal_status(old);
  EXPECT_EQ(stale["required"], true);
  EXPECT_EQ(stale["accepted"], false);
  // The terms version is the one in force, not the stored one with the space, while the time and
  // app version below come from the record.
  EXPECT_EQ(stale["termsVersion"], "1.1");
  EXPECT_EQ(stale["acceptedAtUtc"], "2026-12-15T10:00:00+00:00");
  EXPECT_EQ(stale["acceptedAppVersion"], "2.4.0");
}
