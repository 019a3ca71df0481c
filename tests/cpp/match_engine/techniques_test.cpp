#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace kavel::match_engine
