// The judge step over the case table the page copy reads too.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "runtime/judge_step.hpp"

namespace kavel::runtime {
namespace {

TEST(JudgeStep, CaseTable) {
  std::ifstream in(KAVEL_JUDGE_STEP_CASES);
  ASSERT_TRUE(in) << KAVEL_JUDGE_STEP_CASES;
  const nlohmann::json table = nlohmann::json::parse(in);
  // An empty table would let the loop pass without checking a single case.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    // at() throws on a missing key and get() on a wrong type, so a field renamed in the table
    // fails the test instead of leaving a default in the view.
    const auto& v = c.at("view");
    JudgeView view;
    view.manual = v.at("manual").get<bool>();
    view.required = v.at("required").get<std::uint8_t>();
    view.available = v.at("available").get<std::uint8_t>();
    view.fallback = v.at("fallback").get<bool>();
    view.degraded = v.at("degraded").get<bool>();
    view.losses_count = v.at("lossesCount").get<bool>();
    // Steps are compared by name, as the table holds them as text.
    EXPECT_EQ(judge_step_name(decide_judge_step(view)), c.at("step").get<std::string>()) << c.at("name");
  }
}

}  // namespace
}  // namespace kavel::runtime
