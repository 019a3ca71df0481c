/*
 * Checks how a JSON configuration turns into match rules and how stored rules are brought back
 * into range. Expected results are written as small JSON patches over the default rules, so a row
 * names what changes while the comparison still covers the fields it leaves out. Configurations go
 * through rules_from_config and are compared as the JSON value from match_rules_to_value. One test
 * takes whole configurations, a second takes single keys and their aliases, a third passes
 * out-of-range records straight to normalize_match_rules, and the last exercises the lookup
 * helpers by themselves.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rules.hpp"

namespace kavel::match_engine {
namespace {

// A row whose patch is {} says that its configuration must leave the default rules as they are.
struct RulesCase {
  const char* config;    // JSON text of the configuration object
  const char* expected;  // the fields that differ from the default rules
};

// Builds the full expected value by laying the patch over the defaults. The update replaces
// top-level keys and adds unknown ones, so a misspelt field name in a patch makes the comparison
// fail instead of being ignored.
nlohmann::json expected_rules(const char* patch) {
  nlohmann::json want = match_rules_to_value(default_match_rules());
  want.update(nlohmann::json::parse(patch));
  return want;
}

// When no profile is given, the round, rest and medical times decide it: 120, 60 and 60 seconds
// give an official profile, chosen by sistema, and a different value in one of them gives CUSTOM.
// An official profile then overrides the values it fixes, so pointGapPts 12 ends as 20 under the
// traditional one, while CUSTOM keeps given values inside their ranges.
TEST(RulesFromConfig, ProfileDetectionForcingAndRanges) {
  // Durations are given in seconds, kept in milliseconds and held in range: 90.5 becomes 90500, a
  // custom round time of 0 becomes 10000 and a golden round of 1000 seconds becomes 300000. Two
  // limits depend on another field: with gamjeomMax 8 and gamjeomMatchMax 4 the match limit rises
  // to 8, and a medical maximum of 30 seconds rises to the 100 of the medical time. The text 1e400
  // is too large for a double yet ends at the upper limit of 600000, whereas inf and nan are
  // passed over.
  const RulesCase cases[] = {
      // Not an object, or empty: the defaults.
      {"{}", "{}"},
      {"null", "{}"},
      {"\"tiempoRound\"", "{}"},
      {"[90]", "{}"},
      // Official durations and "tradicional": the traditional profile overrides the gap.
      {R"({"tiempoRound":120,"tiempoDescanso":60,"tiempoMedico":60,"sistema":"tradicional","pointGapPts":12})",
       R"({"rulesProfileId":"WT_2026_TRADITIONAL","sistema":"tradicional","pointGapPoints":20,"gamjeomMax":10})"},
      // Edited round time: custom, the rest from the defaults.
      {R"({"tiempoRound":90})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90000})"},
      {R"({"tiempoRound":90.5})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90500})"},
      {R"({"tiempoDescanso":59})", R"({"rulesProfileId":"CUSTOM","restDurationMs":59000})"},
      {R"({"tiempoMedico":61,"sistema":"tradicional"})",
       R"({"rulesProfileId":"CUSTOM","medicalDurationMs":61000,"sistema":"tradicional"})"},
      // Numbers in strings: whole text only.
      {R"({"tiempoRound":"120"})", "{}"},
      {R"({"tiempoRound":" 120"})", "{}"},
      {R"({"tiempoRound":" 120","roundDuration":90})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90000})"},
      {R"({"tiempoRound":"abc","roundDuration":"90"})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90000})"},
      {R"({"tiempoRound":"+90"})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90000})"},
      {R"({"tiempoRound":"90."})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":90000})"},
      {R"({"tiempoRound":".5e2"})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":50000})"},
      {R"({"tiempoRound":"inf"})", "{}"},
      {R"({"tiempoRound":"nan"})", "{}"},
      {R"({"tiempoRound":"90 "})", "{}"},
      {R"({"tiempoRound":"1e400"})", R"({"rulesProfileId":"CUSTOM","roundDurationMs":600000})"},
      // Golden round and medical maximum take no part in the detection.
      {R"({"tiempoGolden":90})", "{}"},
      {R"({"tiempoMedicoMax":90})", "{}"},
      // An official profile forces its values; the number of judges may still change.
      {R"({"rulesProfileId":"WT_2026_TRADITIONAL","coincidenciasRequeridas":1,"tiempoRound":30})",
       R"({"rulesProfileId":"WT_2026_TRADITIONAL","sistema":"tradicional","pointGapPoints":20,"gamjeomMax":10,"coincidencesRequired":1})"},
      {R"({"rulesProfileId":"WT_2026_BEST_OF_THREE","coincidenciasRequeridas":"1","rulePackId":"X",
          "passiveLast10DoublePoint":false,"competitionStage":"Final","ageDivision":"Senior",
          "pointGapSeniorMedalRoundExempt":false,"gamjeomMax":9})",
       R"({"coincidencesRequired":1,"competitionStage":"final","ageDivision":"senior","pointGapSeniorMedalRoundExempt":false})"},
      {R"({"coincidenciasRequeridas":0})", R"({"coincidencesRequired":1})"},
      {R"({"coincidenciasRequeridas":1.9})", R"({"coincidencesRequired":1})"},
      {R"({"coincidenciasRequeridas":-3,"coincidencesRequired":1})", R"({"coincidencesRequired":1})"},
      // Custom: ranges.
      {R"({"rulesProfileId":"CUSTOM","tiempoRound":0,"gamjeomMax":0,"gamjeomMatchMax":3,"pointGapPts":-4,"coincidenciasRequeridas":7})",
       R"({"rulesProfileId":"CUSTOM","roundDurationMs":10000,"gamjeomMax":1,"gamjeomMatchMax":3,"pointGapPoints":1,"coincidencesRequired":2})"},
      {R"({"rulesProfileId":"CUSTOM","gamjeomMax":8,"gamjeomMatchMax":4})",
       R"({"rulesProfileId":"CUSTOM","gamjeomMax":8,"gamjeomMatchMax":8})"},
      {R"({"rulesProfileId":"CUSTOM","gamjeomMax":300})",
       R"({"rulesProfileId":"CUSTOM","gamjeomMax":20,"gamjeomMatchMax":20})"},
      {R"({"rulesProfileId":"CUSTOM","tiempoMedico":100,"tiempoMedicoMax":30})",
       R"({"rulesProfileId":"CUSTOM","medicalDurationMs":100000,"medicalMaxDurationMs":100000})"},
      {R"({"rulesProfileId":"CUSTOM","tiempoDescanso":-5,"tiempoGolden":1000,"pointGapPts":250})",
       R"({"rulesProfileId":"CUSTOM","restDurationMs":5000,"goldenDurationMs":300000,"pointGapPoints":99})"},
      {R"({"rulesProfileId":"CUSTOM","pointGapActivo":"false","gamjeomLimiteActivo":false})",
       R"({"rulesProfileId":"CUSTOM","pointGapEnabled":false,"gamjeomLimitEnabled":false})"},
      {R"({"rulesProfileId":"CUSTOM","pointGapActivo":0,"gamjeomLimiteActivo":"FALSE"})", R"({"rulesProfileId":"CUSTOM"})"},
      {R"({"rulesProfileId":"CUSTOM","pointGapActivo":0,"pointGapEnabled":"false"})",
       R"({"rulesProfileId":"CUSTOM","pointGapEnabled":false})"},
      // Other WT 2026 profiles force the pack and the passivity rule only.
      {R"({"rulesProfileId":"WT_2026_CADETES","rulePackId":"OTRO","passiveLast10DoublePoint":false,"tiempoRound":90,"pointGapPts":12})",
       R"({"rulesProfileId":"WT_2026_CADETES","roundDurationMs":90000,"pointGapPoints":12})"},
      // A profile with a leading space forces nothing and is stored trimmed.
      {R"({"rulesProfileId":" WT_2026_BEST_OF_THREE","tiempoRound":90,"rulePackId":" P ","passiveLast10DoublePoint":false})",
       R"({"roundDurationMs":90000,"rulePackId":"P","passiveLast10DoublePoint":false})"},
      // An empty profile forces nothing; it follows sistema.
      {R"({"rulesProfileId":"","sistema":"tradicional","pointGapPts":12})",
       R"({"rulesProfileId":"WT_2026_TRADITIONAL","sistema":"tradicional","pointGapPoints":12})"},
      {R"({"rulesProfileId":"  ","pointGapPts":12})", R"({"pointGapPoints":12})"},
      {R"({"perfilReglas":"CUSTOM","rulesProfileId":5})", R"({"rulesProfileId":"CUSTOM"})"},
      {R"({"rules_profile_id":"CUSTOM","sistema":"system"})", R"({"rulesProfileId":"CUSTOM"})"},
      // "Tradicional" is not the traditional system.
      {R"({"sistema":"Tradicional"})", "{}"},
      {R"({"system":"tradicional"})", R"({"rulesProfileId":"WT_2026_TRADITIONAL","sistema":"tradicional","pointGapPoints":20,"gamjeomMax":10})"},
      // Stage and age: trimmed, Unicode lower case; empty gives the default.
      {R"({"competitionStage":"  Final ","ageDivision":""})", R"({"competitionStage":"final"})"},
      {"{\"etapaCompetencia\":\"\\u00a0SEMIFINAL\\u3000\",\"grupoEdad\":\"ÉLITE\"}",
       R"({"competitionStage":"semifinal","ageDivision":"élite"})"},
      {R"({"stage":"x","competitionStage":7})", R"({"competitionStage":"x"})"},
      // Rule pack texts under a custom profile: trimmed, empty is the default.
      {R"({"rulesProfileId":"CUSTOM","rulePackId":"  ","rulePackEffectiveDate":" 2027-01-01 ","rule_pack_source":"Manual"})",
       R"({"rulesProfileId":"CUSTOM","rulePackEffectiveDate":"2027-01-01","rulePackSource":"Manual"})"},
  };
  for (const RulesCase& c : cases) {
    const MatchRules r = rules_from_config(nlohmann::json::parse(c.config));
    // Comparing the JSON values makes a failure print the fields by name, and the streamed
    // configuration identifies the row.
    EXPECT_EQ(match_rules_to_value(r), expected_rules(c.expected)) << c.config;
    // Rules built from a configuration must already be in normal form, so that normalizing them
    // again changes nothing. A limit applied in one place but not in the other shows up here.
    EXPECT_EQ(normalize_match_rules(r), r) << "not idempotent: " << c.config;
    // The comparison above would follow a change of the defaults, because the expected value is
    // built from them. These two literals pin the numbers themselves, and no configuration in the
    // table may move them.
    EXPECT_EQ(r.roundsToWin, 2u) << c.config;
    EXPECT_EQ(r.voteWindowMs, 1000u) << c.config;
  }
}

// Every configuration key, each alone under a profile that forces nothing
// (the profile keys alone).
TEST(RulesFromConfig, EveryKeyIsRead) {
  struct KeyCase {
    const char* key;
    // Held as JSON because the keys take numbers, texts and booleans.
    nlohmann::json value;
    const char* expected;  // the fields that differ from the default rules
  };
  // Needed as a base because a lone key would otherwise start the profile detection. For example,
  // sistema "tradicional" by itself also changes the profile, the point gap and gamjeomMax, while
  // under this profile it changes sistema and nothing else.
  const auto profile = R"({"rulesProfileId":"MI_PERFIL"})";
  const KeyCase cases[] = {
      {"rulesProfileId", "MI_PERFIL", profile},
      {"rules_profile_id", "MI_PERFIL", profile},
      {"perfilReglas", "MI_PERFIL", profile},
      {"coincidenciasRequeridas", 1, R"({"coincidencesRequired":1})"},
      {"coincidencesRequired", 1, R"({"coincidencesRequired":1})"},
      {"rulePackId", "P2", R"({"rulePackId":"P2"})"},
      {"rule_pack_id", "P2", R"({"rulePackId":"P2"})"},
      {"rulePackEffectiveDate", "2027-01-01", R"({"rulePackEffectiveDate":"2027-01-01"})"},
      {"rule_pack_effective_date", "2027-01-01", R"({"rulePackEffectiveDate":"2027-01-01"})"},
      {"rulePackSource", "Manual", R"({"rulePackSource":"Manual"})"},
      {"rule_pack_source", "Manual", R"({"rulePackSource":"Manual"})"},
      {"passiveLast10DoublePoint", false, R"({"passiveLast10DoublePoint":false})"},
      {"passive_last_10_double_point", false, R"({"passiveLast10DoublePoint":false})"},
      {"sistema", "tradicional", R"({"sistema":"tradicional"})"},
      {"system", "tradicional", R"({"sistema":"tradicional"})"},
      {"tiempoRound", 90, R"({"roundDurationMs":90000})"},
      {"roundDuration", 90, R"({"roundDurationMs":90000})"},
      {"tiempoDescanso", 30, R"({"restDurationMs":30000})"},
      {"restDuration", 30, R"({"restDurationMs":30000})"},
      {"tiempoMedico", 40, R"({"medicalDurationMs":40000})"},
      {"medicalDuration", 40, R"({"medicalDurationMs":40000})"},
      {"tiempoMedicoMax", 100, R"({"medicalMaxDurationMs":100000})"},
      {"medicalMaxDuration", 100, R"({"medicalMaxDurationMs":100000})"},
      {"tiempoGolden", 90, R"({"goldenDurationMs":90000})"},
      {"goldenDuration", 90, R"({"goldenDurationMs":90000})"},
      {"pointGapPts", 12, R"({"pointGapPoints":12})"},
      {"pointGapPoints", 12, R"({"pointGapPoints":12})"},
      {"pointGapActivo", false, R"({"pointGapEnabled":false})"},
      {"pointGapEnabled", false, R"({"pointGapEnabled":false})"},
      {"gamjeomMax", 8, R"({"gamjeomMax":8})"},
      {"gamJeomMax", 8, R"({"gamjeomMax":8})"},
      {"gamjeomMatchMax", 12, R"({"gamjeomMatchMax":12})"},
      {"gamJeomMatchMax", 12, R"({"gamjeomMatchMax":12})"},
      {"gamjeomLimiteActivo", false, R"({"gamjeomLimitEnabled":false})"},
      {"gamjeomLimitEnabled", false, R"({"gamjeomLimitEnabled":false})"},
      {"competitionStage", "final", R"({"competitionStage":"final"})"},
      {"etapaCompetencia", "final", R"({"competitionStage":"final"})"},
      {"stage", "final", R"({"competitionStage":"final"})"},
      {"ageDivision", "senior", R"({"ageDivision":"senior"})"},
      {"divisionEdad", "senior", R"({"ageDivision":"senior"})"},
      {"grupoEdad", "senior", R"({"ageDivision":"senior"})"},
      {"pointGapSeniorMedalRoundExempt", false, R"({"pointGapSeniorMedalRoundExempt":false})"},
      {"pointGapSeniorSemiFinalExempt", false, R"({"pointGapSeniorMedalRoundExempt":false})"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    // Compares the characters, not the pointers, to find the rows that test a profile key.
    const bool profile_key = std::string_view(c.expected) == profile;
    // A profile key starts from an empty object. With the base profile already present, an alias
    // such as perfilReglas would pass even if it were never read.
    nlohmann::json config = profile_key ? nlohmann::json::object() : nlohmann::json::parse(profile);
    config[c.key] = c.value;
    // Two patches are laid over the defaults, first the base profile and then the field of this
    // key. For a profile key the second patch repeats the first and changes nothing.
    nlohmann::json want = expected_rules(profile);
    want.update(nlohmann::json::parse(c.expected));
    EXPECT_EQ(match_rules_to_value(rules_from_config(config)), want);
  }
}

// Feeds values beyond both ends of the ranges directly into the record, the way no configuration
// row can for roundsToWin and voteWindowMs. Fields missing from the expected patch must come back
// as their defaults.
TEST(NormalizeMatchRules, HoldsStoredValuesInRange) {
  MatchRules raw;
  // The system name is matched in its exact spelling, so the upper-case form falls back to best3
  // here.
  raw.sistema = "TRADICIONAL";
  raw.roundDurationMs = 5;
  raw.restDurationMs = 999999;
  raw.medicalDurationMs = 0;
  raw.medicalMaxDurationMs = 999999;
  raw.goldenDurationMs = 0;
  raw.roundsToWin = 9;
  raw.coincidencesRequired = 0;
  raw.voteWindowMs = 10;
  // Lowest value of a 32-bit int, written as a subtraction because 2147483648 does not fit an int
  // literal. It must come out as 1 without overflowing on the way.
  raw.pointGapPoints = -2147483647 - 1;
  raw.gamjeomMax = 0;
  // Above the match limit, so it ends at 30, while gamjeomMax 0 rises to 1.
  raw.gamjeomMatchMax = 200;
  // White space trims to nothing and gives the default stage, whereas the age text below is
  // trimmed and put in lower case.
  raw.competitionStage = " ";
  raw.ageDivision = "\tJUNIOR\n";
  raw.rulePackId = "";
  raw.rulesProfileId = "";
  const MatchRules n = normalize_match_rules(raw);
  EXPECT_EQ(match_rules_to_value(n), expected_rules(R"({
      "sistema":"best3","roundDurationMs":10000,"restDurationMs":300000,"medicalDurationMs":5000,
      "medicalMaxDurationMs":120000,"goldenDurationMs":10000,"roundsToWin":3,"coincidencesRequired":1,
      "voteWindowMs":150,"pointGapPoints":1,"gamjeomMax":1,"gamjeomMatchMax":30,
      "competitionStage":"preliminary","ageDivision":"junior"})"));

  // The same record is used again with the opposite ends: roundsToWin went from 9 to 3 before and
  // now goes from 0 to 1, and voteWindowMs went from 10 to 150 and now goes from 5000 to 3000.
  raw.roundsToWin = 0;
  raw.voteWindowMs = 5000;
  raw.pointGapPoints = 1000;
  raw.rulesProfileId = "  WT_2026_X  ";
  const MatchRules m = normalize_match_rules(raw);
  EXPECT_EQ(m.roundsToWin, 1u);
  EXPECT_EQ(m.voteWindowMs, 3000u);
  EXPECT_EQ(m.pointGapPoints, 99);
  // An unknown profile name is trimmed but otherwise kept.
  EXPECT_EQ(m.rulesProfileId, "WT_2026_X");
  // The defaults have to lie inside every range, otherwise a fresh match would change on its first
  // normalization.
  EXPECT_EQ(normalize_match_rules(default_match_rules()), default_match_rules());
}

// The keys are tried in the order given, and a key whose value has the wrong type is skipped
// instead of ending the search.
TEST(ConfigLookups, FirstUsableKeyWins) {
  const auto cfg = nlohmann::json::parse(R"({"a":null,"b":"7","c":7.5,"d":"true","e":true,"f":"x"})");
  // "a" is null and "c" is a number, which does not count as text, so the search goes on to "b".
  EXPECT_EQ(lookup_config_text(cfg, {"a", "c", "b"}), std::optional<std::string>("7"));
  // "f" holds a text that is no number, so "b" answers with its text "7" read as 7.
  EXPECT_EQ(lookup_config_number(cfg, {"a", "f", "b"}), std::optional<double>(7));
  EXPECT_EQ(lookup_config_number(cfg, {"c", "b"}), std::optional<double>(7.5));
  // The text "7" is no boolean, but the text "true" is read as one.
  EXPECT_EQ(lookup_config_bool(cfg, {"b", "d"}), std::optional<bool>(true));
  EXPECT_EQ(lookup_config_bool(cfg, {"e"}), std::optional<bool>(true));
  // Key names are case-sensitive: "A" does not find "a".
  EXPECT_FALSE(lookup_config_text(cfg, {"A", "missing"}).has_value());
  // An array has no keys, so even "0" finds nothing in it and the lookup returns empty instead of
  // throwing.
  EXPECT_FALSE(lookup_config_number(nlohmann::json::array({1}), {"0"}).has_value());
}

}  // namespace
}  // namespace kavel::match_engine
