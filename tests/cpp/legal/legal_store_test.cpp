/*
 * Stores and reads the consent record in a real database, opened in a new temporary directory for
 * each test. Accepting writes the record to the metadata table and returns the resulting status;
 * later reads work from what was stored. An incomplete record reads as no consent, while a failed
 * query stays an error.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "legal/legal_store.hpp"
#include "persistence/rows.hpp"

using namespace kavel;
using namespace kavel::legal;

namespace {

class LegalStore : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  // Optional, so that it can be opened in SetUp and closed before the directory goes.
  std::optional<persistence::Database> db;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kavel-legal-XXXXXX";
    dir = mkdtemp(tmpl);
    auto opened = persistence::open_database(dir);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(opened).value());
  }
  void TearDown() override {
    // Closes the database before its files are deleted.
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

TEST_F(LegalStore, AcceptThenStatusIsCurrentWithTheStoredTime) {
  EXPECT_FALSE(read_legal_acceptance(*db).value().has_value());
  auto st = accept_legal(*db, "2.4.9");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ((*st)["required"], false);
  EXPECT_EQ((*st)["accepted"], true);
  auto stored = read_legal_acceptance(*db).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*st)["acceptedAtUtc"], stored->accepted_utc);
  // The stored time carries a written-out zero offset, not a Z.
  EXPECT_EQ(stored->accepted_utc.substr(stored->accepted_utc.size() - 6), "+00:00");
  EXPECT_EQ(stored->app_version, "2.4.9");
}

// The record lacks only appVersion, yet the whole of it is ignored and consent is asked for again.
TEST_F(LegalStore, RecordWithoutAppVersionReadsAsNone) {
  ASSERT_TRUE(persistence::put_app_metadata(*db, kMetadataKey,
                                            R"({"consentVersion":"2026-09-16-v2","termsVersion":"1.1",)"
                                            R"("privacyVersion":"4.1","supportVersion":"5.1","acceptedUtc":"x"})")
                  .ok());
  EXPECT_FALSE(read_legal_acceptance(*db).value().has_value());
  EXPECT_EQ(stored_legal_status(*db).value()["required"], true);
}

// A read that fails is the database's error, for the status and after an acceptance: never
// "consent required".
TEST_F(LegalStore, AFailedReadIsAnErrorNotAMissingConsent) {
  // A valid consent is stored first, so an answer of "none" below would be false.
  ASSERT_TRUE(accept_legal(*db, "2.4.9").ok());
  // Without its table each query fails while the database stays open. The lock is a temporary and
  // ends with this statement, before the calls below.
  ASSERT_TRUE(db->lock().connection().exec("ALTER TABLE app_metadata RENAME TO app_metadata_aparte").ok());
  auto read = read_legal_acceptance(*db);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "no such table: app_metadata");
  auto status = stored_legal_status(*db);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "no such table: app_metadata");
  // The write fails the same way, before the read.
  auto accepted = accept_legal(*db, "2.4.9");
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error(), "no such table: app_metadata");
}

}  // namespace
