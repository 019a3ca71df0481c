#include <gtest/gtest.h>

#include "commands/args.hpp"

using namespace kavel::commands;
using json = nlohmann::json;

namespace {
const char* kPrefix = "invalid args `";
}

TEST(CommandArgs, AcceptedAndRefusedKinds) {
  json o = json::parse(R"({"side":"rojo","bad":"ROJO","n":1000,"f":1000.0,"neg":-1,"big":4294967296,
                           "j":255,"j2":256,"t":"x","nul":null,"b":true})");
  Args a{"kavel_score", o};
  EXPECT_EQ(*arg_side(a, "side"), "rojo");
  EXPECT_FALSE(arg_side(a, "bad").ok());
  EXPECT_EQ(*arg_i64(a, "n"), 1000);
  EXPECT_EQ(*arg_i64(a, "neg"), -1);
  EXPECT_FALSE(arg_i64(a, "f").ok());
  EXPECT_FALSE(arg_u32(a, "neg").ok());
  EXPECT_FALSE(arg_u32(a, "big").ok());
  EXPECT_EQ(*arg_judge(a, "j"), 255);
  EXPECT_FALSE(arg_judge(a, "j2").ok());
  EXPECT_FALSE(arg_i32(a, "big").ok());
  EXPECT_FALSE(arg_text(a, "nul").ok());
  EXPECT_FALSE(arg_opt_text(a, "nul")->has_value());
  EXPECT_FALSE(arg_opt_text(a, "absent")->has_value());
  EXPECT_FALSE(arg_opt_text(a, "n").ok());
  EXPECT_EQ(*arg_opt_bool(a, "b"), std::optional<bool>(true));
  EXPECT_FALSE(arg_bool(a, "t").ok());
  EXPECT_TRUE(arg_value(a, "nul").ok());
}

TEST(CommandArgs, ErrorTexts) {
  json o = json::object();
  Args a{"kavel_score", o};
  EXPECT_EQ(arg_side(a, "side").error(),
            "invalid args `side` for command `kavel_score`: command kavel_score missing required key side");
  json bad = {{"side", "ROJO"}};
  auto e = arg_side(Args{"kavel_score", bad}, "side").error();
  EXPECT_EQ(e.rfind(std::string(kPrefix) + "side` for command `kavel_score`: ", 0), 0u) << e;
  EXPECT_NE(e.find("ROJO"), std::string::npos);
  EXPECT_NE(e.find("rojo"), std::string::npos);
  EXPECT_EQ(not_found_error("kavel_Score"), "Command kavel_Score not found");
}
