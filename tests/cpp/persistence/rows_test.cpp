// Metadata, input configuration and tournament-document rows.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.hpp"
#include "persistence/rows.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

// Adds nothing to StoreTest but the suite name. gtest builds a new object for each test, so each
// one starts with its own folder and the clock at 10:00:00.
class RowsTest : public StoreTest {};

TEST_F(RowsTest, MetadataFirstWriteInsertsLaterWritesUpdate) {
  // Two layers: the outer result says whether the query worked, the inner optional whether there
  // was a row. A key never written is a successful read with no value.
  EXPECT_FALSE(read_app_metadata(db(), kLegalAcceptanceKey)->has_value());
  ASSERT_TRUE(put_app_metadata(db(), kLegalAcceptanceKey, R"({"v":1})").ok());
  // A whole second is written without a fraction; the 1500 ms added below give "10:00:01.500". The
  // query needs no WHERE because this key is the table's only row.
  EXPECT_EQ(cell("SELECT updated_utc FROM app_metadata"), "2026-06-01T10:00:00+00:00");
  advance(1500ms);
  ASSERT_TRUE(put_app_metadata(db(), kLegalAcceptanceKey, R"({"v":2})").ok());
  EXPECT_EQ(read_app_metadata(db(), kLegalAcceptanceKey).value(), std::optional<std::string>(R"({"v":2})"));
  EXPECT_EQ(cell("SELECT count(*) FROM app_metadata"), "1");
  EXPECT_EQ(cell("SELECT updated_utc FROM app_metadata"), "2026-06-01T10:00:01.500+00:00");
}

TEST_F(RowsTest, InputConfigKeepsOneRowInSlotOne) {
  EXPECT_FALSE(read_input_config(db())->has_value());
  const std::string empty = R"({"assignments":[null,null],"mappings":{}})";
  ASSERT_TRUE(save_input_config(db(), empty).ok());
  EXPECT_EQ(read_input_config(db()).value(), std::optional<std::string>(empty));
  advance(2s);
  const std::string assigned = R"({"assignments":["usb:1",null],"mappings":{"usb:1":{"rojo_peto":3}}})";
  ASSERT_TRUE(save_input_config(db(), assigned).ok());
  // cell() returns only the first column, so count, slot and time are joined into one text: one
  // row, slot 1, and the time of the second save, two seconds after the first.
  EXPECT_EQ(cell("SELECT count(*) || '/' || slot || '/' || updated_utc FROM input_config"),
            "1/1/2026-06-01T10:00:02+00:00");
  EXPECT_EQ(read_input_config(db()).value(), std::optional<std::string>(assigned));
}

TEST_F(RowsTest, TournamentDocumentsByIdentifier) {
  EXPECT_FALSE(read_tournament_document(db(), "a")->has_value());
  ASSERT_TRUE(upsert_tournament_document(db(), "a", "Copa A", R"({"n":1})").ok());
  ASSERT_TRUE(upsert_tournament_document(db(), "b", "Copa B", R"({"n":2})").ok());
  // The same identifier again replaces both name and document, and leaves "b" as it was.
  ASSERT_TRUE(upsert_tournament_document(db(), "a", "Copa A'", R"({"n":3})").ok());
  EXPECT_EQ(read_tournament_document(db(), "a").value(), std::optional<std::string>(R"({"n":3})"));
  EXPECT_EQ(read_tournament_document(db(), "b").value(), std::optional<std::string>(R"({"n":2})"));
  EXPECT_EQ(cell("SELECT name FROM tournament_document WHERE tournament_id='a'"), "Copa A'");
  // Outside text is bound, never spliced: quotes and SQL stay plain text.
  const std::string odd = "x'); DROP TABLE tournament_document; --";
  ASSERT_TRUE(upsert_tournament_document(db(), odd, odd, "{}").ok());
  EXPECT_EQ(read_tournament_document(db(), odd).value(), std::optional<std::string>("{}"));
  // "a", "b" and the odd identifier: the second write of "a" added no row, and the table is still
  // there.
  EXPECT_EQ(cell("SELECT count(*) FROM tournament_document"), "3");
}

TEST_F(RowsTest, DatabaseErrorsComeBackAsText) {
  {
    // The block ends this session before the row functions below use the same database.
    auto session = db().lock();
    ASSERT_TRUE(session.connection().exec("DROP TABLE app_metadata").ok());
  }
  auto put = put_app_metadata(db(), "k", "v");
  ASSERT_FALSE(put.ok());
  // The text is SQLite's own message, passed on unchanged. The read fails in the same way, so a
  // missing table is not mistaken for a missing key.
  EXPECT_EQ(put.error(), "no such table: app_metadata");
  auto read = read_app_metadata(db(), "k");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "no such table: app_metadata");
}

}  // namespace
// The last argument is the most ids one kind may hold, here 3. "mw-1" is kept under both kinds to
// show that an id is unique only within its kind.
TEST_F(RowsTest, InboxKeepsEachKindByIdUntilDroppedAndRefusesNewIdsWhenFull) {
  ASSERT_TRUE(keep_inbox_item(db(), kInboxWeighIn, "mw-1", R"({"n":1})", 3).ok());
  ASSERT_TRUE(keep_inbox_item(db(), kInboxWeighIn, "mw-2", R"({"n":2})", 3).ok());
  ASSERT_TRUE(keep_inbox_item(db(), kInboxBracketResult, "mw-1", R"({"b":1})", 3).ok());
  // The same id again replaces its payload and keeps its place.
  ASSERT_TRUE(keep_inbox_item(db(), kInboxWeighIn, "mw-1", R"({"n":10})", 3).ok());
  const std::string odd = "x'); DELETE FROM app_metadata; --";
  // The third weigh-in id, which fills that kind: the repeated "mw-1" took no extra place.
  ASSERT_TRUE(keep_inbox_item(db(), kInboxWeighIn, odd, "{}", 3).ok());
  auto ids = [&](std::string_view kind) {
    std::vector<std::string> out;
    // Held in a named variable so the items outlive the loop. Looping straight over value() of a
    // temporary result could leave a dangling reference before C++23.
    const auto items = inbox_items(db(), kind).value();
    for (const auto& item : items) out.push_back(item.id + "=" + item.payload);
    return out;
  };
  // The order is that of first keeping: "mw-1" stays ahead of "mw-2" although its payload was
  // written later.
  EXPECT_EQ(ids(kInboxWeighIn), (std::vector<std::string>{R"(mw-1={"n":10})", R"(mw-2={"n":2})", odd + "={}"}));
  // Full: a new id is refused, a kept one still takes its newer payload; the other kind is not counted.
  auto full = keep_inbox_item(db(), kInboxWeighIn, "mw-4", "{}", 3);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), texts::kInboxFull);
  EXPECT_TRUE(keep_inbox_item(db(), kInboxWeighIn, "mw-2", R"({"n":20})", 3).ok());
  // Bracket results held one item, so this is their second of 3, accepted while the weigh-ins are
  // full.
  EXPECT_TRUE(keep_inbox_item(db(), kInboxBracketResult, "b-2", "{}", 3).ok());

  // An id that was never kept is passed over without an error, and the odd one is matched as plain
  // text. "mw-1" goes from the weigh-ins only; the bracket result with that id stays.
  ASSERT_TRUE(drop_inbox_items(db(), kInboxWeighIn, {"mw-1", odd, "never-kept"}).ok());
  EXPECT_EQ(ids(kInboxWeighIn), (std::vector<std::string>{R"(mw-2={"n":20})"}));
  EXPECT_EQ(ids(kInboxBracketResult), (std::vector<std::string>{R"(mw-1={"b":1})", "b-2={}"}));
}

}  // namespace kavel::persistence
