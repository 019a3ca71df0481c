/*
 * Tests how command arguments are read from JSON: which kinds and ranges each reader takes, the
 * exact error texts, and the limits on length, depth and size. The cases sit on both sides of each
 * limit, mostly through the constants in limits. The last test carries the depth limit through to
 * the state's writer and parser, since an accepted configuration has to be readable again later.
 */
#include <gtest/gtest.h>

#include "commands/args.hpp"
#include "core/json/value.hpp"
#include "core/match_engine/records_json.hpp"

using namespace kavel::commands;
using json = nlohmann::json;

namespace {
// Stops after the opening backtick so that a test can append the argument's name.
const char* kPrefix = "invalid args `";
}

TEST(CommandArgs, AcceptedAndRefusedKinds) {
  json o = json::parse(R"({"side":"rojo","bad":"ROJO","n":1000,"f":1000.0,"neg":-1,"big":4294967296,
                           "j":255,"j2":256,"t":"x","nul":null,"b":true})");
  Args a{"kavel_score", o};
  EXPECT_EQ(*arg_side(a, "side"), kavel::match_engine::Side::Rojo);
  EXPECT_FALSE(arg_side(a, "bad").ok());
  EXPECT_EQ(*arg_i64(a, "n"), 1000);
  EXPECT_EQ(*arg_i64(a, "neg"), -1);
  // 1000.0 is a whole number but a floating-point value in JSON, and the integer reader refuses
  // it.
  EXPECT_FALSE(arg_i64(a, "f").ok());
  EXPECT_FALSE(arg_u32(a, "neg").ok());
  // 4294967296 is 2^32, one above the largest 32-bit unsigned value; it must be refused, not cut
  // to 0.
  EXPECT_FALSE(arg_u32(a, "big").ok());
  // 255 and 256 are the two sides of the one-byte limit.
  EXPECT_EQ(*arg_judge(a, "j"), 255);
  EXPECT_FALSE(arg_judge(a, "j2").ok());
  EXPECT_FALSE(arg_i32(a, "big").ok());
  EXPECT_FALSE(arg_text(a, "nul").ok());
  // For an optional text, null and an absent key both succeed with no value; a value of the wrong
  // kind, as with "n" below, is still an error.
  EXPECT_FALSE(arg_opt_text(a, "nul")->has_value());
  EXPECT_FALSE(arg_opt_text(a, "absent")->has_value());
  EXPECT_FALSE(arg_opt_text(a, "n").ok());
  EXPECT_EQ(*arg_opt_bool(a, "b"), std::optional<bool>(true));
  EXPECT_FALSE(arg_bool(a, "t").ok());
  // arg_value takes null as a present value, unlike arg_text above.
  EXPECT_TRUE(arg_value(a, "nul").ok());
}

TEST(CommandArgs, ErrorTexts) {
  json o = json::object();
  Args a{"kavel_score", o};
  // A missing key has a wording of its own after the common prefix.
  EXPECT_EQ(arg_side(a, "side").error(),
            "invalid args `side` for command `kavel_score`: command kavel_score missing required key side");
  json bad = {{"side", "ROJO"}};
  auto e = arg_side(Args{"kavel_score", bad}, "side").error();
  // rfind with position 0 tests for a beginning. The rest is checked only for the refused and the
  // accepted spelling, so its wording may change.
  EXPECT_EQ(e.rfind(std::string(kPrefix) + "side` for command `kavel_score`: ", 0), 0u) << e;
  EXPECT_NE(e.find("ROJO"), std::string::npos);
  EXPECT_NE(e.find("rojo"), std::string::npos);
  EXPECT_EQ(not_found_error("kavel_Score"), "Command kavel_Score not found");
}

namespace {
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}
// The innermost empty object counts as a level: 1 gives {} and 3 gives {"a":{"a":{}}}.
json nested_objects(std::size_t levels) {
  json v = json::object();
  for (std::size_t i = 1; i < levels; ++i) v = json{{"a", std::move(v)}};
  return v;
}
}  // namespace

// "ñ" takes two bytes in UTF-8, so a limit that counted bytes would fail the third case.
TEST(CommandArgs, TextBoundsCountCharacters) {
  const struct {
    json value;
    bool accepted;
  } cases[] = {
      {std::string(limits::kTextChars, 'a'), true},
      {std::string(limits::kTextChars + 1, 'a'), false},
      {repeat("ñ", limits::kTextChars), true},  // 400 bytes, 200 characters
      {repeat("ñ", limits::kTextChars + 1), false},
      {std::string(4'000'000, 'a'), false},
  };
  for (const auto& c : cases) {
    json o = {{"t", c.value}};
    Args a{"kavel_award_round", o};
    EXPECT_EQ(arg_text(a, "t").ok(), c.accepted);
    EXPECT_EQ(arg_opt_text(a, "t").ok(), c.accepted);
    // The long-text reader is not bound by kTextChars and takes even the text of four million
    // characters.
    EXPECT_TRUE(arg_long_text(a, "t").ok());
  }
  json o = {{"reason", std::string(201, 'a')}};
  EXPECT_EQ(arg_text(Args{"kavel_award_round", o}, "reason").error(),
            "invalid args `reason` for command `kavel_award_round`: invalid length 201, expected a text of at most "
            "200 characters");
}

TEST(CommandArgs, KeptValuesStayReadableByTheStore) {
  const std::string long_text(limits::kTextChars + 1, 'x');
  // The expected path joins object keys and array indexes with dots, shows `(key)` for a key that
  // is itself too long, and is empty when the value is the text itself. The last case has short
  // numbers only: 20000 of them at about six bytes each make some 120000 bytes, so it meets the
  // size limit alone.
  const struct {
    json config;
    const char* fault;  // nullptr: accepted
  } cases[] = {
      {json{{"nombreRojo", "Ana"}, {"tiempoRound", 120}}, nullptr},
      {nested_objects(limits::kKeptValueDepth), nullptr},
      {nested_objects(limits::kKeptValueDepth + 1), "recursion limit exceeded"},
      {json::array({json::array({json::array()})}), nullptr},
      {json{{"activeMatch", {{"nombreAzul", long_text}}}}, "invalid length 201 at `activeMatch.nombreAzul`"},
      {json{{"bracketSlots", json::array({"a", long_text})}}, "invalid length 201 at `bracketSlots.1`"},
      {json{{long_text, 1}}, "invalid length 201 at `(key)`"},
      {json(long_text), "invalid length 201 at ``"},
      {json{{"slots", json::array()}}, nullptr},
      {json{{"many", std::vector<int>(20000, 12345)}}, "bytes, expected a value of at most 65536 bytes"},
  };
  for (const auto& c : cases) {
    json o = {{"config", c.config}};
    auto r = arg_kept_value(Args{"kavel_bootstrap_match", o}, "config");
    if (!c.fault) {
      EXPECT_TRUE(r.ok()) << r.error();
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("invalid args `config` for command `kavel_bootstrap_match`: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.fault), std::string::npos) << r.error();
  }
}

// The deepest configuration an argument may hold is still read back by the store: from the
// state's text, and from the backup file's {"state": ...} with the configuration in the snapshot.
TEST(CommandArgs, TheDeepestKeptValueReadsBack) {
  for (std::size_t levels : {limits::kKeptValueDepth, limits::kKeptValueDepth + 1}) {
    kavel::match_engine::MatchState state;
    state.sourceContext = nested_objects(levels);
    kavel::match_engine::MatchState snapshot = state;
    // The snapshot holds the same configuration one object deeper than the state does, which makes
    // it the deepest place to read back.
    state.resolutionSnapshot.emplace(std::move(snapshot));
    const std::string text = kavel::match_engine::write_match_state_json(state);
    const bool fits = levels <= limits::kKeptValueDepth;
    if (fits) { EXPECT_TRUE(kavel::match_engine::match_state_from_json(text).ok()) << levels; }
    // The wrapper, the state and the snapshot surround the configuration, so the depth limit must
    // leave room for them. One level more has to fail here, which shows that the limit is no lower
    // than needed.
    EXPECT_EQ(kavel::json::parse("{\"state\":" + text + "}").ok(), fits) << levels;
  }
}
