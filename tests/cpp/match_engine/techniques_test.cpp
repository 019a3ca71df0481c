#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"
#include "core/match_engine/techniques.hpp"

namespace kavel::match_engine {
namespace {

// The C++ table is the shared one, row for row (the pages' tests read the same file).
TEST(Techniques, TheTableIsTheSharedOne) {
  std::ifstream in(KAVEL_TECHNIQUE_TABLE);
  ASSERT_TRUE(in.good()) << KAVEL_TECHNIQUE_TABLE;
  std::stringstream text;
  text << in.rdbuf();
  const auto table = nlohmann::json::parse(text.str()).at("techniques");
  ASSERT_EQ(table.size(), kTechniques.size());
  for (std::size_t i = 0; i < kTechniques.size(); ++i) {
    EXPECT_EQ(kTechniques[i].name, table[i].at("tipo").get<std::string>());
    EXPECT_EQ(kTechniques[i].points, table[i].at("points").get<int>());
    EXPECT_EQ(technique_points(kTechniques[i].name), kTechniques[i].points);
  }
  for (const char* other : {"", "Casco", "patada", "correction"}) EXPECT_FALSE(technique_points(other)) << other;
}

// One reading of the system name, the same table as the page core's.
TEST(Techniques, TheSystemNameHasOneReading) {
  std::ifstream in(KAVEL_SISTEMA_TABLE);
  ASSERT_TRUE(in.good()) << KAVEL_SISTEMA_TABLE;
  std::stringstream text;
  text << in.rdbuf();
  const auto table = nlohmann::json::parse(text.str());
  for (const auto& row : table.at("cases")) {
    const std::string given = row.at("given");
    EXPECT_EQ(normalize_sistema(given), row.at("sistema").get<std::string>()) << "'" << given << "'";
    MatchRules r;
    r.sistema = given;
    EXPECT_EQ(is_traditional(r), row.at("sistema") == "tradicional") << given;
  }
}

}  // namespace
}  // namespace kavel::match_engine
