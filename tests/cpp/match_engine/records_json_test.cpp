/*
 * Fixes the JSON form of match states, event records and judge votes, and what the readers of
 * states and events accept or refuse. States and events travel by two routes, text and value tree,
 * and have to come back equal from either. A golden text pins key order and number format byte for
 * byte. The refusal and boundary tests start from a minimal state that small helpers alter in one
 * spot, so a failure points at that spot. Refusals are checked by fragments of their message,
 * which carries a line and column only when the input was text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/match_engine/records_json.hpp"

namespace kavel::match_engine {
namespace {

// One fixed state covering every kind of field: a sourceContext with an
// integer and a float, accented texts, a penalty entry, a negative score,
// nulls and present optionals.
MatchState fixed_state() {
  MatchState s;
  // Given in upper case, while the golden text has it in lower case: the id is stored as a value
  // and its spelling is not kept.
  s.matchId = uuid_from_string("3F2504E0-4F89-41D3-9A0C-0305E82C3301").value();
  // The keys are unsorted here and sorted in the golden text, because nlohmann::json keeps object
  // keys in order. 58.0 has to come back as 58.0 and not as 58, since the number kind is part of
  // the content.
  s.sourceContext = nlohmann::json::parse(
      R"({"tiempoRound":120,"pesoRojo":58.0,"nombreRojo":"Peña","categoria":"-58 kg"})");
  s.sequence = 7;
  s.phase = MatchPhase::Pelea;
  s.currentRound = 2;
  s.remainingMs = 61001;
  s.running = true;
  // Filled by position: 5, 1, 2 are score, gamjeoms and totalGamjeoms, then come the history, the
  // rounds won and the breakdown. Swapping two fields of the same type in the struct would compile
  // and quietly shift these values.
  s.rojo = CompetitorState{"Ana Peña", "Club Ñandú", "AR", 5, 1, 2,
                           {GamjeomEntry{1, "normal", 1, 45000, "2026-06-01T10:01:15+00:00"}},
                           1, ScoreBreakdown{1, 2, 0, 0, 0, 1, 3}};
  // The score is signed, hence -3, and the empty history has to appear as [] instead of being left
  // out.
  s.azul = CompetitorState{"Lucía Gómez", "", "UY", -3, 0, 0, {}, 0, ScoreBreakdown{}};
  s.finishReason = "x";
  s.suspendedFightMs = 30000;
  s.roundStartScoreRojo = 2;
  // The stamp is handled as plain text, so its single fraction digit comes back unpadded.
  s.updatedUtc = "2026-06-01T10:03:00.5+00:00";
  return s;
}

// Used three times in the golden text: for the azul corner and for both round-start breakdowns.
// Being constexpr, it is ready before kGolden is built from it.
constexpr char kZeroBreakdown[] =
    R"({"punio":0,"peto":0,"casco":0,"petogiro":0,"cascogiro":0,"gamjeomPoints":0,"pssImpacts":0})";

// The records follow the writer's own key order, not the alphabet; only the keys inside
// sourceContext are sorted. Empty optionals such as winner appear as null, but there is no
// resolutionSnapshot key at all. The first piece is wrapped in std::string because two string
// literals cannot be joined with +. A new field in a record has to be added here at its exact
// place.
const std::string kGolden =
    std::string(R"({"matchId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301",)") +
    R"("sourceContext":{"categoria":"-58 kg","nombreRojo":"Peña","pesoRojo":58.0,"tiempoRound":120},)" +
    R"("medicalElapsedMs":0,"correctionPending":false,"sequence":7,)" +
    R"("rules":{"rulesProfileId":"WT_2026_BEST_OF_THREE","rulePackId":"WT-KYORUGI-2026-06-01",)" +
    R"("rulePackEffectiveDate":"2026-06-01",)" +
    R"("rulePackSource":"World Taekwondo Competition Rules & Interpretation",)" +
    R"("passiveLast10DoublePoint":true,"sistema":"best3","roundDurationMs":120000,)" +
    R"("restDurationMs":60000,"medicalDurationMs":60000,"medicalMaxDurationMs":120000,)" +
    R"("goldenDurationMs":60000,"roundsToWin":2,"coincidencesRequired":2,"voteWindowMs":1000,)" +
    R"("pointGapEnabled":true,"pointGapPoints":15,"gamjeomLimitEnabled":true,"gamjeomMax":5,)" +
    R"("gamjeomMatchMax":10,"competitionStage":"preliminary","ageDivision":"open",)" +
    R"("pointGapSeniorMedalRoundExempt":true},)" +
    R"("phase":"pelea","currentRound":2,"remainingMs":61001,"running":true,)" +
    R"("rojo":{"name":"Ana Peña","club":"Club Ñandú","country":"AR","score":5,"gamjeoms":1,)" +
    R"("totalGamjeoms":2,"gamjeomHistory":[{"pointsAwarded":1,"reason":"normal","round":1,)" +
    R"("remainingMs":45000,"utc":"2026-06-01T10:01:15+00:00"}],"roundsWon":1,)" +
    R"("breakdown":{"punio":1,"peto":2,"casco":0,"petogiro":0,"cascogiro":0,"gamjeomPoints":1,"pssImpacts":3}},)" +
    R"("azul":{"name":"Lucía Gómez","club":"","country":"UY","score":-3,"gamjeoms":0,)" +
    R"("totalGamjeoms":0,"gamjeomHistory":[],"roundsWon":0,"breakdown":)" + kZeroBreakdown + "}," +
    R"("winner":null,"finishReason":"x","safetyPauseReason":null,"suspendedFightMs":30000,)" +
    R"("roundStartScoreRojo":2,"roundStartScoreAzul":0,"roundStartGamjeomsRojo":0,)" +
    R"("roundStartGamjeomsAzul":0,"roundStartBreakdownRojo":)" + kZeroBreakdown +
    R"(,"roundStartBreakdownAzul":)" + kZeroBreakdown +
    R"(,"pendingSuperiority":false,"superiorityReason":null,"updatedUtc":"2026-06-01T10:03:00.5+00:00"})";

TEST(MatchStateText, GoldenFormByteForByteAndBack) {
  const MatchState s = fixed_state();
  // Three checks with different reach: the bytes pin order and number format, the comparison of
  // states pins content, and the second write shows that reading changed nothing.
  EXPECT_EQ(write_match_state_json(s), kGolden);

  Result<MatchState> back = match_state_from_json(kGolden);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), s);
  EXPECT_EQ(write_match_state_json(back.value()), kGolden);
}

TEST(MatchStateValue, SameContentWithSortedKeys) {
  const MatchState s = fixed_state();
  const nlohmann::json v = match_state_to_value(s);
  // Comparing two value trees ignores key order, so this covers content only; the order is checked
  // on the dumped text below.
  EXPECT_EQ(v, nlohmann::json::parse(kGolden));
  // The value tree's text lists keys in byte order.
  const auto in_text_order = nlohmann::ordered_json::parse(v.dump());
  // The dump was parsed as ordered_json because that type keeps keys as they stand in the text. A
  // plain json would sort them while parsing, and the check could not fail.
  std::vector<std::string> keys;
  for (auto it = in_text_order.begin(); it != in_text_order.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "azul");
  // The two kinds of emptiness differ in the tree as they do in the text: the snapshot's key is
  // missing, the winner's key is there and holds null.
  EXPECT_FALSE(v.contains("resolutionSnapshot"));
  EXPECT_TRUE(v["winner"].is_null());

  Result<MatchState> back = match_state_from_value(v);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), s);
}

TEST(MatchStateText, SnapshotStandsThirdAndHasNoSnapshotOfItsOwn) {
  MatchState s = fixed_state();
  MatchState snap = s;
  // Makes the snapshot differ from the state around it, so a reader that mixed the two up would
  // fail the comparison at the end.
  snap.finishReason.reset();
  s.resolutionSnapshot.emplace(snap);
  const std::string text = write_match_state_json(s);
  const auto ctx = text.find("\"sourceContext\"");
  // The pattern runs on into the opening brace and matchId, so it matches only a snapshot written
  // as an object that starts like a state.
  const auto snap_at = text.find("\"resolutionSnapshot\":{\"matchId\"");
  const auto med = text.find("\"medicalElapsedMs\"");
  ASSERT_NE(snap_at, std::string::npos);
  // The snapshot holds both of these keys as well, and find returns the first hit. The check still
  // works: if the outer medicalElapsedMs stood before the snapshot it would be found first, at a
  // position below snap_at.
  EXPECT_LT(ctx, snap_at);
  EXPECT_LT(snap_at, med);
  // Starting one past the key just found skips it, so any further hit would be a snapshot nested
  // in the snapshot.
  EXPECT_EQ(text.find("\"resolutionSnapshot\"", snap_at + 1), std::string::npos);

  Result<MatchState> back = match_state_from_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->resolutionSnapshot.has_value());
  EXPECT_EQ(*back->resolutionSnapshot, snap);
  EXPECT_TRUE(match_state_to_value(s).contains("resolutionSnapshot"));
}

// The ten required keys alone, with complete nested records.
nlohmann::json minimal_state() {
  // gamjeomPoints and pssImpacts are left out here, and totalGamjeoms and gamjeomHistory below,
  // because the readers have defaults for them.
  const nlohmann::json breakdown = {{"punio", 0}, {"peto", 0}, {"casco", 0}, {"petogiro", 0}, {"cascogiro", 0}};
  const nlohmann::json corner = {{"name", "A"}, {"club", ""}, {"country", ""}, {"score", 0},
                                 {"gamjeoms", 0}, {"roundsWon", 0}, {"breakdown", breakdown}};
  // Also holds just the required keys; the profile, the stage and the other defaulted rules are
  // absent so that the next test can see what fills them.
  const nlohmann::json rules = {{"sistema", "best3"}, {"roundDurationMs", 120000}, {"restDurationMs", 60000},
                                {"medicalDurationMs", 60000}, {"goldenDurationMs", 60000},
                                {"roundsToWin", 2}, {"coincidencesRequired", 2}, {"voteWindowMs", 1000},
                                {"pointGapEnabled", true}, {"pointGapPoints", 15},
                                {"gamjeomLimitEnabled", true}, {"gamjeomMax", 5}};
  return {{"matchId", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"}, {"sequence", 0}, {"rules", rules},
          {"phase", "ready"}, {"currentRound", 1}, {"remainingMs", 120000}, {"running", false},
          {"rojo", corner}, {"azul", corner}, {"updatedUtc", "anything"}};
}

TEST(MatchStateReaders, RequiredKeysAloneTakeTheDefaults) {
  Result<MatchState> r = match_state_from_json(minimal_state().dump());
  ASSERT_TRUE(r.ok()) << r.error();
  const MatchState& s = r.value();
  EXPECT_FALSE(s.resolutionSnapshot.has_value());
  EXPECT_TRUE(s.sourceContext.is_null());
  EXPECT_FALSE(s.correctionPending);
  EXPECT_FALSE(s.pendingSuperiority);
  EXPECT_FALSE(s.winner.has_value());
  // Each optional counts as true when it holds a value, so a single one that is set fails the
  // whole line.
  EXPECT_FALSE(s.finishReason || s.safetyPauseReason || s.superiorityReason || s.suspendedFightMs);
  EXPECT_EQ(s.roundStartScoreRojo, 0);
  EXPECT_EQ(s.roundStartBreakdownAzul, ScoreBreakdown{});
  EXPECT_EQ(s.rojo.totalGamjeoms, 0u);
  EXPECT_TRUE(s.rojo.gamjeomHistory.empty());
  EXPECT_EQ(s.rojo.breakdown.pssImpacts, 0u);
  // Missing rule keys with defaults.
  EXPECT_TRUE(s.rules.pointGapSeniorMedalRoundExempt);
  EXPECT_TRUE(s.rules.passiveLast10DoublePoint);
  EXPECT_EQ(s.rules.medicalMaxDurationMs, 120000u);
  EXPECT_EQ(s.rules.gamjeomMatchMax, 10u);
  EXPECT_EQ(s.rules.competitionStage, "preliminary");
  EXPECT_EQ(s.rules.ageDivision, "open");
  // The time stamp is required but its form is not checked: any text is taken as it is.
  EXPECT_EQ(s.updatedUtc, "anything");
}

// Depth 2 gives [[]]: all the opening brackets, then as many closing ones.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Splices raw text in directly after the opening brace, so deep nesting and spellings such as
// 120.0 reach the reader untouched. The minimal state has no sourceContext of its own, so this
// makes no duplicate key.
std::string with_source_context(const std::string& raw) {
  std::string text = minimal_state().dump();
  text.insert(1, "\"sourceContext\":" + raw + ",");
  return text;
}

// The words are searched for one by one, so a case fixes the telling parts of a message and leaves
// the wording between them free.
struct RefusalCase {
  const char* name;
  std::string text;
  std::vector<std::string> words;  // all must appear in the error
};

// The pointer names one spot, such as /rojo/score. A key that is not there yet, such as /winner,
// is added.
std::string patched(const char* pointer, const nlohmann::json& value) {
  nlohmann::json j = minimal_state();
  j[nlohmann::json::json_pointer(pointer)] = value;
  return j.dump();
}

// Edits the text and not a tree, because a tree cannot hold a duplicate key, an integer beyond 64
// bits or the spelling 1e0. Only the first occurrence is changed, and from must occur: otherwise
// find yields npos and replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(MatchStateReaders, RefusalTable) {
  const std::string base = minimal_state().dump();
  // "Invalid type" means the wrong kind and "invalid value" the right kind out of range: 2.0 is
  // refused for a u8 although it is whole, while 256 and -1 are integers that do not fit. The
  // enclosing object counts towards the depth, so 128 arrays inside it are one level too many.
  // Names are matched with their case, so "Rojo" and "Pelea" are unknown variants.
  const std::vector<RefusalCase> cases = {
      {"fraction", patched("/rojo/score", 2.5), {"invalid type", "floating point", "i32"}},
      {"whole fraction 2.0", replaced(base, "\"currentRound\":1", "\"currentRound\":2.0"),
       {"invalid type", "`2.0`", "u8"}},
      {"exponent", replaced(base, "\"currentRound\":1", "\"currentRound\":1e0"), {"invalid type", "u8"}},
      {"negative unsigned", patched("/rojo/roundsWon", -1), {"invalid value", "`-1`", "u8"}},
      {"u8 out of range", patched("/currentRound", 256), {"invalid value", "`256`", "u8"}},
      {"u64 out of range", replaced(base, "\"sequence\":0", "\"sequence\":18446744073709551616"),
       {"invalid value", "u64"}},
      {"i32 out of range", patched("/rojo/score", 2147483648LL), {"invalid value", "i32"}},
      {"duplicate key", replaced(base, "\"sequence\":0", "\"sequence\":0,\"sequence\":1"),
       {"duplicate field", "`sequence`", "line 1 column"}},
      {"too deep", with_source_context(nested_arrays(128)), {"recursion limit"}},
      {"trailing text", base + " x", {"trailing characters", "line 1 column"}},
      {"second record", base + base, {"trailing characters"}},
      {"winner capitalised", patched("/winner", "Rojo"), {"unknown variant", "`Rojo`", "`rojo` or `azul`"}},
      {"unknown phase", patched("/phase", "Pelea"), {"unknown variant", "`Pelea`", "`kyeshi`"}},
      {"null required text", patched("/rojo/name", nullptr), {"invalid type", "null", "string"}},
      {"bad uuid", patched("/matchId", "3f2504e0"), {"invalid value", "UUID"}},
      {"not an object", "[]", {"invalid type", "MatchState"}},
      {"string bool", patched("/running", "true"), {"invalid type", "boolean"}},
  };
  for (const RefusalCase& c : cases) {
    Result<MatchState> r = match_state_from_json(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    for (const std::string& w : c.words) EXPECT_NE(r.error().find(w), std::string::npos) << c.name << ": " << r.error();
  }
}

// The keys each record cannot do without; every other key has a default.
const std::vector<std::pair<std::string, std::vector<std::string>>> kRequiredKeys = {
    {"MatchState", {"matchId", "sequence", "rules", "phase", "currentRound", "remainingMs", "running", "rojo",
                    "azul", "updatedUtc"}},
    {"MatchRules", {"sistema", "roundDurationMs", "restDurationMs", "medicalDurationMs", "goldenDurationMs",
                    "roundsToWin", "coincidencesRequired", "voteWindowMs", "pointGapEnabled", "pointGapPoints",
                    "gamjeomLimitEnabled", "gamjeomMax"}},
    {"CompetitorState", {"name", "club", "country", "score", "gamjeoms", "roundsWon", "breakdown"}},
    {"ScoreBreakdown", {"punio", "peto", "casco", "petogiro", "cascogiro"}},
    {"GamjeomEntry", {"pointsAwarded", "reason", "round", "remainingMs", "utc"}},
};

// Erases each key of each record in turn and expects a refusal that names it if it is listed as
// required, or success if it is not. A new field therefore fails here until it has a default or an
// entry in kRequiredKeys.
TEST(MatchStateReaders, RequiredKeysOfEveryRecord) {
  // The full state is needed as the base because its rojo corner has a penalty entry; without one,
  // the path to gamjeomHistory/0 would lead nowhere.
  const nlohmann::json full = match_state_to_value(fixed_state());
  const std::vector<std::pair<std::string, std::string>> records = {
      {"MatchState", ""},
      {"MatchRules", "/rules"},
      {"CompetitorState", "/rojo"},
      {"CompetitorState", "/azul"},
      {"ScoreBreakdown", "/rojo/breakdown"},
      {"ScoreBreakdown", "/roundStartBreakdownAzul"},
      {"GamjeomEntry", "/rojo/gamjeomHistory/0"},
  };
  for (const auto& [record, at] : records) {
    // The search result is dereferenced straight away, so each record name in the list above has
    // to exist in kRequiredKeys.
    const auto& required = std::find_if(kRequiredKeys.begin(), kRequiredKeys.end(),
                                        [&](const auto& r) { return r.first == record; })->second;
    const nlohmann::json::json_pointer where(at);
    const nlohmann::json& object = full[where];
    // The loop below erases only keys that are present. Without this check, a required key that
    // the writer left out would go untested.
    for (const std::string& key : required) EXPECT_TRUE(object.contains(key)) << record << " " << key;
    for (auto it = object.begin(); it != object.end(); ++it) {
      SCOPED_TRACE(record + " at '" + at + "' without " + it.key());
      // A fresh copy for each key, so exactly one is missing at a time.
      nlohmann::json j = full;
      j[where].erase(it.key());
      const bool needed = std::find(required.begin(), required.end(), it.key()) != required.end();
      // Both readers get the same altered state and must agree on it.
      for (const Result<MatchState>& r : {match_state_from_json(j.dump()), match_state_from_value(j)}) {
        EXPECT_EQ(r.ok(), !needed);
        if (!r.ok()) { EXPECT_NE(r.error().find("missing field `" + it.key() + "`"), std::string::npos) << r.error(); }
      }
    }
  }
}

TEST(MatchStateReaders, AcceptsWhatTheRefusalsBorderOn) {
  // The dump is sorted, which decides where the replacements of the extra-keys case land: the
  // first "name" belongs to the azul corner and the first brace is that of the state itself.
  const std::string base = minimal_state().dump();
  // Most rows sit just inside a limit that the refusal table crosses: 255 against 256,
  // 18446744073709551615 against one more, 127 nested arrays against 128. Unknown keys are
  // accepted at several levels, and null is accepted for optional fields although it is refused
  // for a required text.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"negative score", patched("/rojo/score", -3)},
      {"u8 maximum", patched("/currentRound", 255)},
      {"u64 maximum", replaced(base, "\"sequence\":0", "\"sequence\":18446744073709551615")},
      {"i32 minimum", patched("/rojo/score", -2147483648LL)},
      {"deep context at the limit", with_source_context(nested_arrays(127))},
      {"white space around", " \n\t" + base + "\r\n "},
      {"extra keys everywhere", replaced(replaced(replaced(base, "\"rules\":{", "\"rules\":{\"x\":[1,{}],"),
                                                  "\"name\"", "\"extra\":{\"y\":2.5},\"name\""),
                                         "{", "{\"unknown\":null,")},
      {"winner null", patched("/winner", nullptr)},
      {"explicit null snapshot", patched("/resolutionSnapshot", nullptr)},
  };
  for (const auto& [name, text] : cases) {
    Result<MatchState> r = match_state_from_json(text);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
  }
}

TEST(MatchStateReaders, ExtraKeysDisappearWhenWrittenAgain) {
  nlohmann::json j = minimal_state();
  j["x"] = 1;
  j["rojo"]["y"] = 2;
  j["rules"]["z"] = 3;
  Result<MatchState> r = match_state_from_value(j);
  ASSERT_TRUE(r.ok()) << r.error();
  // Unknown keys are read past and not stored, so loading and saving drops them. Inside
  // sourceContext, by contrast, arbitrary keys survive.
  const std::string text = write_match_state_json(r.value());
  for (const char* k : {"\"x\"", "\"y\"", "\"z\""}) EXPECT_EQ(text.find(k), std::string::npos) << k;
}

TEST(MatchStateReaders, ValueReaderRefusesLikeTheTextReader) {
  EXPECT_FALSE(match_state_from_value(nlohmann::json::parse(patched("/currentRound", 256))).ok());
  nlohmann::json j = minimal_state();
  // Assigned as a double, so the tree holds a float and the reader refuses it, just as it refuses
  // 2.0 in text.
  j["currentRound"] = 2.0;
  Result<MatchState> r = match_state_from_value(j);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("invalid type"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("line"), std::string::npos) << "a value tree has no positions";
}

TEST(MatchStateReaders, ErrorNamesLineAndColumn) {
  // Line and column both count from 1. On the second line two spaces, the nine characters of the
  // quoted key, the colon and a space fill columns 1 to 13, so the offending 5 stands in column
  // 14.
  const std::string text = "{\n  \"matchId\": 5\n}";
  Result<MatchState> r = match_state_from_json(text);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("at line 2 column 14"), std::string::npos) << r.error();
}

TEST(MatchId, ReadInEveryFormWrittenHyphenatedLowerCase) {
  // Hyphens, case, braces and the urn prefix are matters of input only; all five forms have to
  // lead to the same id and the same written text.
  const char* forms[] = {
      "3f2504e0-4f89-41d3-9a0c-0305e82c3301",
      "3F2504E0-4F89-41D3-9A0C-0305E82C3301",
      "3f2504e04f8941d39a0c0305e82c3301",
      "{3f2504e0-4f89-41d3-9a0c-0305E82C3301}",
      "urn:uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301",
  };
  for (const char* form : forms) {
    Result<MatchState> r = match_state_from_json(patched("/matchId", form));
    ASSERT_TRUE(r.ok()) << form << ": " << r.error();
    EXPECT_EQ(uuid_to_string(r->matchId), "3f2504e0-4f89-41d3-9a0c-0305e82c3301") << form;
    EXPECT_NE(write_match_state_json(r.value()).find("\"matchId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\""),
              std::string::npos);
  }
  // In turn: one digit short, an underscore for a hyphen, round brackets, a letter outside
  // hexadecimal, extra characters after the digits, and an empty string.
  for (const char* bad : {"3f2504e0-4f89-41d3-9a0c-0305e82c330", "3f2504e0_4f89-41d3-9a0c-0305e82c3301",
                          "(3f2504e0-4f89-41d3-9a0c-0305e82c3301)", "3g2504e04f8941d39a0c0305e82c3301",
                          "urn:uuid:3f2504e04f8941d39a0c0305e82c3301xxxxx", ""}) {
    EXPECT_FALSE(uuid_from_string(bad).ok()) << bad;
  }
}

TEST(SourceContext, KeepsNumberKindsThroughTextAndValueForms) {
  // Puts an integer beside a float of equal value, on the top level and inside an array, with a
  // negative number, an exponent, a null and an accented text.
  const std::string raw = R"({"a":120,"b":120.0,"c":-5,"d":1.5e3,"e":[0,0.0],"f":{"g":null,"h":"Peña"}})";
  Result<MatchState> r = match_state_from_json(with_source_context(raw));
  ASSERT_TRUE(r.ok()) << r.error();
  const nlohmann::json& ctx = r->sourceContext;
  EXPECT_TRUE(ctx["a"].is_number_integer());
  EXPECT_TRUE(ctx["b"].is_number_float());

  const std::string text = write_match_state_json(r.value());
  // 1.5e3 comes out as 1500.0: the value and its kind are kept, the spelling is not. The kind
  // matters beyond this text, because is_same_active_match treats 120 and 120.0 as different, and
  // a saved state that lost it would no longer match its record.
  EXPECT_NE(text.find(R"("a":120,"b":120.0,"c":-5,"d":1500.0,"e":[0,0.0])"), std::string::npos) << text;

  // Save and restore again, both ways.
  Result<MatchState> again = match_state_from_json(text);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(write_match_state_json(again.value()), text);
  // This trip goes through the value tree alone, so the number kinds have to survive without any
  // text in between.
  Result<MatchState> via_value = match_state_from_value(match_state_to_value(r.value()));
  ASSERT_TRUE(via_value.ok()) << via_value.error();
  EXPECT_EQ(write_match_state_json(via_value.value()), text);
}

TEST(Texts, AccentsAreWrittenAsUtf8NotEscapes) {
  MatchState s = fixed_state();
  // The quote and the line break have to be escaped in JSON; the accented letters do not and must
  // stay as they are.
  s.rojo.name = "José Ñúñez \"el Tigre\"\n";
  const std::string text = write_match_state_json(s);
  EXPECT_NE(text.find("\"José Ñúñez \\\"el Tigre\\\"\\n\""), std::string::npos);
  EXPECT_EQ(text.find("\\u00"), std::string::npos);
  Result<MatchState> back = match_state_from_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->rojo.name, s.rojo.name);
}

TEST(SidesAndPhases, TextsAreExact) {
  EXPECT_EQ(side_variant("rojo").value(), Side::Rojo);
  EXPECT_EQ(side_variant("azul").value(), Side::Azul);
  // Case and surrounding space count. The display label "Rojo" is therefore not a valid input, and
  // labels cannot be fed back to this reader.
  EXPECT_FALSE(side_variant("Rojo").ok());
  EXPECT_FALSE(side_variant(" rojo").ok());
  EXPECT_STREQ(side_label(Side::Rojo), "Rojo");
  EXPECT_STREQ(side_label(Side::Azul), "Azul");
  // The position in this list is the numeric value of the phase, so the order has to follow the
  // enum. A phase inserted in the middle shifts those after it, and the loop bound has to grow
  // with the list.
  const char* phases[] = {"configuring", "ready", "pelea", "descanso", "kyeshi", "finished"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(phase_text(static_cast<MatchPhase>(i)), phases[i]);
    EXPECT_EQ(phase_variant(phases[i]).value(), static_cast<MatchPhase>(i));
  }
  EXPECT_FALSE(phase_variant("FINISHED").ok());
}

// Filled by position, like the competitors above. The time is too large for 64 bits on purpose;
// tests that go through the value tree set a smaller one.
MatchEventRecord sample_event() {
  return MatchEventRecord{"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                          5, 2, "timer_started", "Cronómetro iniciado", "system", "WT-KYORUGI-2026-06-01",
                          "", std::string(64, 'a'),
                          (static_cast<u128>(1) << 100) + 7,  // beyond 64 bits
                          "2026-06-01T10:00:00.123+00:00"};
}

TEST(MatchEventText, DeclarationOrderAnd128BitTimeExact) {
  const MatchEventRecord e = sample_event();
  const std::string text = write_match_event_json(e);
  // The time is 2^100 + 7, written in full. Cut to 64 bits it would read 7, and as a double it
  // would lose the 7, so either shortcut in the writer shows up here.
  EXPECT_EQ(text,
            R"({"eventId":"00000000-0000-4000-8000-000000000001","matchId":"00000000-0000-4000-8000-000000000002",)"
            R"("sequence":5,"round":2,"kind":"timer_started","detail":"Cronómetro iniciado","actor":"system",)"
            R"("rulePackId":"WT-KYORUGI-2026-06-01","previousHash":"","eventHash":")" + std::string(64, 'a') +
            R"(","monotonicNs":1267650600228229401496703205383,"utc":"2026-06-01T10:00:00.123+00:00"})");
  Result<MatchEventRecord> back = match_event_from_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == e);
}

TEST(MatchEventReaders, EveryKeyRequired) {
  MatchEventRecord e = sample_event();
  // Small enough for the 64-bit integers of a value tree, so the missing key is the one reason
  // left for a refusal.
  e.monotonicNs = 42;
  const nlohmann::json full = match_event_to_value(e);
  // Unlike a match state, an event has no defaulted keys: whichever one is erased, the reader has
  // to refuse and name it.
  for (auto it = full.begin(); it != full.end(); ++it) {
    nlohmann::json j = full;
    j.erase(it.key());
    Result<MatchEventRecord> r = match_event_from_value(j);
    ASSERT_FALSE(r.ok()) << it.key();
    EXPECT_NE(r.error().find("missing field `" + it.key() + "`"), std::string::npos) << r.error();
  }
}

TEST(MatchEventValue, SmallTimesAreExactIntegers) {
  MatchEventRecord e = sample_event();
  e.monotonicNs = 123456789012345ULL;
  const nlohmann::json v = match_event_to_value(e);
  // The number lies below 2^53, so a double would hold it exactly as well and the value check
  // alone would pass. Testing the kind is what rules out a float.
  EXPECT_TRUE(v["monotonicNs"].is_number_unsigned());
  EXPECT_EQ(v["monotonicNs"].get<std::uint64_t>(), 123456789012345ULL);
  Result<MatchEventRecord> back = match_event_from_value(v);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == e);
}

TEST(JudgeVoteText, KeysInDeclarationOrder) {
  // 2^70 is 1180591620717411303424, again past 64 bits, and has to appear digit for digit as a
  // plain number, without quotes or an exponent.
  JudgeVote v{1, Side::Azul, 2, "peto", static_cast<u128>(1) << 70};
  EXPECT_EQ(write_judge_vote_json(v),
            R"({"judge":1,"side":"azul","points":2,"action":"peto","timestampNs":1180591620717411303424})");
  // The tree uses the same lower-case text for the side as the written form, not the label "Azul".
  EXPECT_EQ(judge_vote_to_value(v)["side"], "azul");
}

}  // namespace
}  // namespace kavel::match_engine
