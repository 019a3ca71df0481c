/*
 * Turns a loosely typed configuration object into rules whose numbers lie in fixed ranges. The
 * lookups find a usable value under several key names, and rules_from_config lays those values
 * over the defaults, settles the profile, and lets an official profile overwrite what the
 * configuration asked for. The judges' coincidence count is put back after that, and
 * normalize_match_rules runs last, so no earlier step has to check ranges itself. The order
 * matters: a value written before the official block may be replaced by it.
 */
#include "core/match_engine/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/match_engine/unicode_text.hpp"

namespace kavel::match_engine {
namespace {

// The double-precision machine epsilon: how close a duration in seconds must
// be to the official one for the profile to stay official.
constexpr double kDurationTolerance = 2.220446049250313e-16;
// These three must agree with the milliseconds forced for the official profiles in
// rules_from_config; otherwise a configuration stating the official times would be classed as
// custom.
constexpr double kOfficialRoundS = 120;
constexpr double kOfficialRestS = 60;
constexpr double kOfficialMedicalS = 60;

// The pointer refers into config, so it is valid only while config lives unchanged. Testing for an
// object first lets an array, a string or null simply count as having no keys.
const nlohmann::json* lookup(const nlohmann::json& config, std::string_view key) {
  if (!config.is_object()) return nullptr;
  auto it = config.find(std::string(key));
  return it == config.end() ? nullptr : &*it;
}

// A whole text that is a decimal number: [+-] digits [. digits] or [+-] . digits,
// then an optional exponent. No spaces, no "inf" or "nan".
std::optional<double> decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  std::size_t digits = i - int_start;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    digits += i - frac_start;
  }
  // Refuses "+", "." and "-.", and also the empty text, which is what makes reading body[0] below
  // valid.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (i == exp_start) return std::nullopt;
  }
  // Anything left over refuses the whole text: "90 s" is not read as 90.
  if (i != s.size()) return std::nullopt;

  std::string_view body = s;
  bool negative = false;
  // from_chars does not accept a leading plus, so the sign is taken off for both cases and put
  // back at the end.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double d = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero (as a float parse does).
    const auto e = body.find_first_of("eE");
    // from_chars leaves d untouched when out of range, so the exponent's sign picks the result:
    // "1e400" becomes infinity and "1e-400" becomes 0.
    const bool tiny = e != std::string_view::npos && body.find('-', e) != std::string_view::npos;
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -d : d;
}

// Seconds to milliseconds: at least 1 s, fraction of a millisecond dropped,
// saturating at the largest u64.
std::uint64_t seconds_to_ms(double s) {
  // 90.5 gives 90500 and 1.2345 gives 1234. Zero and negative input give 1000, which normalisation
  // then raises to the minimum of the duration concerned.
  const double ms = std::max(s, 1.0) * 1000.0;
  // The bound is 2 to the 64th, which a double holds exactly, unlike the largest u64. Converting a
  // double that large to an integer would be undefined, so infinity must also stop here.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Clamps before the cast, since casting an out-of-range double is undefined; the fraction is
// dropped, so 300 gives 255 and 2.9 gives 2.
std::uint8_t clamp_u8(double x) { return static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0)); }

std::int32_t clamp_i32(double x) {
  return static_cast<std::int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
}

// A duration the configuration leaves out does not count as different, so silence keeps the
// official profile.
bool differs(const std::optional<double>& seconds, double official) {
  return seconds && std::fabs(*seconds - official) > kDurationTolerance;
}

std::string trimmed_or(std::string_view s, std::string_view fallback) {
  std::string t = trim_unicode(s);
  return t.empty() ? std::string(fallback) : t;
}

std::string lowered_or(std::string_view s, std::string_view fallback) {
  std::string t = to_lower_unicode(trim_unicode(s));
  return t.empty() ? std::string(fallback) : t;
}

}  // namespace

MatchRules default_match_rules() { return MatchRules{}; }

std::optional<std::string> lookup_config_text(const nlohmann::json& config,
                                              std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const nlohmann::json* v = lookup(config, key);
    if (v && v->is_string()) return v->get<std::string>();
  }
  return std::nullopt;
}

std::optional<double> lookup_config_number(const nlohmann::json& config,
                                           std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const nlohmann::json* v = lookup(config, key);
    if (!v) continue;
    // A number is taken whatever its JSON form, so 2 and 2.0 read alike; range is left to the
    // callers.
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
      if (auto d = decimal_text(v->get_ref<const std::string&>())) return d;
    }
  }
  return std::nullopt;
}

std::optional<bool> lookup_config_bool(const nlohmann::json& config,
                                       std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const nlohmann::json* v = lookup(config, key);
    if (!v) continue;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      if (s == "true") return true;
      if (s == "false") return false;
    }
  }
  return std::nullopt;
}

// Unknown keys are ignored, and a value of the wrong type leaves the default in place.
MatchRules rules_from_config(const nlohmann::json& config) {
  MatchRules r = default_match_rules();
  // Kept untouched because the official profiles restore the rule pack fields from it after the
  // configuration may have changed them.
  const MatchRules defaults = r;

  const std::optional<std::string> profile =
      lookup_config_text(config, {"rulesProfileId", "rules_profile_id", "perfilReglas"});
  if (profile) r.rulesProfileId = *profile;

  // Set aside because the official block below writes 2; it is applied again after that block. 0
  // becomes 1 and 5 becomes 2.
  std::optional<std::uint8_t> judges;
  if (auto x = lookup_config_number(config, {"coincidenciasRequeridas", "coincidencesRequired"})) {
    const std::uint8_t c = clamp_u8(*x);
    judges = c == 0 ? 1 : std::min<std::uint8_t>(c, 2);
    r.coincidencesRequired = c;
  }

  if (auto v = lookup_config_text(config, {"rulePackId", "rule_pack_id"})) r.rulePackId = *v;
  if (auto v = lookup_config_text(config, {"rulePackEffectiveDate", "rule_pack_effective_date"})) {
    r.rulePackEffectiveDate = *v;
  }
  if (auto v = lookup_config_text(config, {"rulePackSource", "rule_pack_source"})) r.rulePackSource = *v;
  if (auto v = lookup_config_bool(config, {"passiveLast10DoublePoint", "passive_last_10_double_point"})) {
    r.passiveLast10DoublePoint = *v;
  }
  const std::optional<std::string> sistema = lookup_config_text(config, {"sistema", "system"});
  if (sistema) r.sistema = *sistema;

  // The seconds are kept as read because profile detection must tell a missing duration from a
  // given one, and must compare it before rounding or clamping.
  const auto round_s = lookup_config_number(config, {"tiempoRound", "roundDuration"});
  const auto rest_s = lookup_config_number(config, {"tiempoDescanso", "restDuration"});
  const auto medical_s = lookup_config_number(config, {"tiempoMedico", "medicalDuration"});
  if (round_s) r.roundDurationMs = seconds_to_ms(*round_s);
  if (rest_s) r.restDurationMs = seconds_to_ms(*rest_s);
  if (medical_s) r.medicalDurationMs = seconds_to_ms(*medical_s);
  if (auto s = lookup_config_number(config, {"tiempoMedicoMax", "medicalMaxDuration"})) {
    r.medicalMaxDurationMs = seconds_to_ms(*s);
  }
  if (auto s = lookup_config_number(config, {"tiempoGolden", "goldenDuration"})) {
    r.goldenDurationMs = seconds_to_ms(*s);
  }
  if (auto x = lookup_config_number(config, {"pointGapPts", "pointGapPoints"})) r.pointGapPoints = clamp_i32(*x);
  if (auto v = lookup_config_bool(config, {"pointGapActivo", "pointGapEnabled"})) r.pointGapEnabled = *v;
  if (auto x = lookup_config_number(config, {"gamjeomMax", "gamJeomMax"})) r.gamjeomMax = clamp_u8(*x);
  if (auto x = lookup_config_number(config, {"gamjeomMatchMax", "gamJeomMatchMax"})) {
    r.gamjeomMatchMax = clamp_u8(*x);
  }
  if (auto v = lookup_config_bool(config, {"gamjeomLimiteActivo", "gamjeomLimitEnabled"})) {
    r.gamjeomLimitEnabled = *v;
  }
  if (auto v = lookup_config_text(config, {"competitionStage", "etapaCompetencia", "stage"})) {
    r.competitionStage = *v;
  }
  if (auto v = lookup_config_text(config, {"ageDivision", "divisionEdad", "grupoEdad"})) r.ageDivision = *v;
  if (auto v = lookup_config_bool(config, {"pointGapSeniorMedalRoundExempt", "pointGapSeniorSemiFinalExempt"})) {
    r.pointGapSeniorMedalRoundExempt = *v;
  }

  // Detection runs only when no profile is named, and looks at the round, rest and medical times
  // and the system alone. With only tiempoRound 90 the result is custom and 90000 ms stays. With
  // only pointGapPts 12 the result is best of three, and the gap goes back to 15.
  if (!profile) {
    if (differs(round_s, kOfficialRoundS) || differs(rest_s, kOfficialRestS) ||
        differs(medical_s, kOfficialMedicalS)) {
      r.rulesProfileId = std::string(kProfileCustom);
    } else if (sistema && normalize_sistema(*sistema) == kSistemaTraditional) {
      r.rulesProfileId = std::string(kProfileTraditional);
    } else {
      r.rulesProfileId = std::string(kProfileBestOfThree);
    }
  }

  // Applies to any id with this prefix, even one that is neither of the two below: such a profile
  // gets the default rule pack and the passive double point but keeps its own durations and
  // limits.
  if (std::string_view(r.rulesProfileId).substr(0, kProfileWt2026Prefix.size()) == kProfileWt2026Prefix) {
    r.rulePackId = defaults.rulePackId;
    r.rulePackEffectiveDate = defaults.rulePackEffectiveDate;
    r.rulePackSource = defaults.rulePackSource;
    r.passiveLast10DoublePoint = true;
  }
  const bool best3 = r.rulesProfileId == kProfileBestOfThree;
  const bool traditional = r.rulesProfileId == kProfileTraditional;
  // From here the official values win over the configuration. Only the fields listed are replaced;
  // the stage, the age division and the medal round exemption stay as configured.
  if (best3 || traditional) {
    r.sistema = best3 ? kSistemaBest3 : kSistemaTraditional;
    r.roundDurationMs = 120000;
    r.restDurationMs = 60000;
    r.medicalDurationMs = 60000;
    r.medicalMaxDurationMs = 120000;
    r.goldenDurationMs = 60000;
    r.coincidencesRequired = 2;
    r.pointGapEnabled = true;
    r.pointGapPoints = best3 ? 15 : 20;
    r.gamjeomLimitEnabled = true;
    // In the traditional system the round limit equals the match limit, and apply_gamjeom does not
    // award a round on gam-jeoms there.
    r.gamjeomMax = best3 ? 5 : 10;
    r.gamjeomMatchMax = 10;
  }

  // Must follow the official block, so that an official profile can still run with one judge: a
  // configured 1 ends as 1, not 2.
  if (judges) r.coincidencesRequired = *judges;
  return normalize_match_rules(std::move(r));
}

MatchRules normalize_match_rules(MatchRules r) {
  const MatchRules defaults = default_match_rules();
  // Comes first because is_traditional picks the fallback profile at the end of this function.
  r.sistema = normalize_sistema(r.sistema);

  r.roundDurationMs = std::clamp<std::uint64_t>(r.roundDurationMs, 10000, 600000);
  r.restDurationMs = std::clamp<std::uint64_t>(r.restDurationMs, 5000, 300000);
  r.medicalDurationMs = std::clamp<std::uint64_t>(r.medicalDurationMs, 5000, 120000);
  // The lower bound is the medical time just clamped to at most 120000, so the range can never be
  // inverted, which std::clamp requires. A medical time of 90000 raises a maximum of 60000 to
  // 90000.
  r.medicalMaxDurationMs = std::clamp<std::uint64_t>(r.medicalMaxDurationMs, r.medicalDurationMs, 120000);
  r.goldenDurationMs = std::clamp<std::uint64_t>(r.goldenDurationMs, 10000, 300000);

  r.roundsToWin = std::clamp<std::uint8_t>(r.roundsToWin, 1, 3);
  r.coincidencesRequired = std::clamp<std::uint8_t>(r.coincidencesRequired, 1, 2);
  r.voteWindowMs = std::clamp<std::uint64_t>(r.voteWindowMs, 150, 3000);
  // Everything below 2 becomes 1, so -5 gives 1 and 250 gives 99. A gap of at least 1 keeps a
  // level score from meeting the point gap rule.
  r.pointGapPoints = r.pointGapPoints < 2 ? 1 : std::min<std::int32_t>(r.pointGapPoints, 99);
  r.gamjeomMax = std::clamp<std::uint8_t>(r.gamjeomMax, 1, 20);
  // Uses gamjeomMax after its own clamp; at most 20, it stays under the 30 here, and the match
  // limit is never lower than the round limit.
  r.gamjeomMatchMax = std::clamp<std::uint8_t>(r.gamjeomMatchMax, r.gamjeomMax, 30);

  // Lower case is needed because point_gap_exempt compares the stage and the age division with
  // lower-case words.
  r.competitionStage = lowered_or(r.competitionStage, defaults.competitionStage);
  r.ageDivision = lowered_or(r.ageDivision, defaults.ageDivision);
  r.rulePackId = trimmed_or(r.rulePackId, defaults.rulePackId);
  r.rulePackEffectiveDate = trimmed_or(r.rulePackEffectiveDate, defaults.rulePackEffectiveDate);
  r.rulePackSource = trimmed_or(r.rulePackSource, defaults.rulePackSource);
  r.rulesProfileId = trimmed_or(r.rulesProfileId, is_traditional(r) ? kProfileTraditional : kProfileBestOfThree);
  return r;
}

}  // namespace kavel::match_engine
