/*
 * Creates match states and decides whether an incoming fight record continues the live match or
 * replaces it. bootstrap_match reads rules and names from the record, compares it with the
 * sourceContext stored by the previous bootstrap, resets the engine if they differ, and then
 * stores the new record for the next comparison. Competitors are filled in only where a name is
 * missing, and the number of judges is applied last. The comparison uses its own JSON equality,
 * because the library's treats 120 and 120.0 as equal.
 */
#include "core/match_engine/new_match.hpp"

#include "core/json/rfc3339.hpp"
#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/rounds.hpp"
#include "core/match_engine/rules.hpp"
#include "core/match_engine/texts.hpp"
#include "core/match_engine/unicode_text.hpp"

namespace kavel::match_engine {

// All keys must agree, so the order affects only how soon a difference is found. The array length
// is also fixed in the header's declaration and must change with the list.
const std::array<std::string_view, 32> kSameMatchKeys = {
    // fight identity and competitors
    "tournamentId", "keyLlave", "matchId", "idRojo", "idAzul", "nombreRojo", "nombreAzul", "clubRojo",
    "clubAzul", "paisRojo", "paisAzul", "categoria", "pesoRojo", "pesoAzul", "pesoOficialRojo",
    "pesoOficialAzul", "cinturonRojo", "cinturonAzul", "bracketLaunchToken", "tatamiAssignmentId", "tatamiId",
    // rules of the fight
    "tiempoRound", "tiempoDescanso", "tiempoMedico", "tiempoMedicoMax", "tiempoGolden", "sistema",
    "rulesProfileId", "gamjeomMax", "gamjeomLimiteActivo", "pointGapPts", "pointGapActivo"};

MatchState reset_match_state(const MatchRules& rules, EngineClock& clock, UuidSource& uuids) {
  MatchState s;
  s.rules = normalize_match_rules(rules);
  s.matchId = uuids.next_v4();
  s.updatedUtc = json::format_rfc3339_utc(clock.now_utc());
  s.phase = MatchPhase::Configuring;
  s.currentRound = 1;
  // Taken from the normalised rules, not from the argument, so the clock agrees with the rules
  // stored in the state.
  s.remainingMs = s.rules.roundDurationMs;
  return s;
}

void start_new_match(MatchEngine& engine, const nlohmann::json& config) {
  const MatchRules rules = rules_from_config(config);
  reset_match_engine(engine, reset_match_state(rules, *engine.clock, *engine.uuids));
}

namespace {

enum class NumberKind { NonNegative, Negative, Fraction, NotANumber };

// Sorts numbers by sign and form, not by storage type: the library parses 5 as unsigned but stores
// a signed C++ 5 as number_integer, and both must count as NonNegative.
NumberKind number_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_unsigned: return NumberKind::NonNegative;
    case nlohmann::json::value_t::number_integer:
      return v.get<std::int64_t>() < 0 ? NumberKind::Negative : NumberKind::NonNegative;
    case nlohmann::json::value_t::number_float: return NumberKind::Fraction;
    default: return NumberKind::NotANumber;
  }
}

// The first key present with a JSON string value, unchanged; else the fallback.
std::string record_text(const nlohmann::json& record, std::initializer_list<std::string_view> keys,
                        std::string_view fallback) {
  if (record.is_object()) {
    for (std::string_view key : keys) {
      auto it = record.find(std::string(key));
      // A key holding a number or null is passed over for the next one, but an empty string counts
      // as found, so an empty nombreRojo does not bring in the default name.
      if (it != record.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return std::string(fallback);
}

}  // namespace

bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b) {
  const NumberKind ka = number_kind(a);
  const NumberKind kb = number_kind(b);
  // Numbers are handled before the type check below, which would call a signed 5 and an unsigned 5
  // different. If just one side is a number, the kinds differ and the answer is false.
  if (ka != NumberKind::NotANumber || kb != NumberKind::NotANumber) {
    if (ka != kb) return false;
    switch (ka) {
      case NumberKind::NonNegative: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      case NumberKind::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
      default: return a.get<double>() == b.get<double>();
    }
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    // Containers are walked by hand so that nested numbers also follow the strict rule: [120] and
    // [120.0] differ.
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_values_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::object: {
      // With equal sizes, finding each key of a in b proves the key sets are the same, so b needs
      // no second pass.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !json_values_equal(it.value(), *other)) return false;
      }
      return true;
    }
    default:
      return a == b;  // null, booleans, strings
  }
}

bool is_same_active_match(const MatchState& state, const nlohmann::json& record) {
  const nlohmann::json& context = state.sourceContext;
  // A state that has no source record yet is never the same match.
  if (!context.is_object() || !record.is_object()) return false;
  for (std::string_view key : kSameMatchKeys) {
    const std::string k(key);
    auto a = context.find(k);
    auto b = record.find(k);
    const bool in_a = a != context.end();
    const bool in_b = b != record.end();
    if (!in_a && !in_b) continue;
    // Must come before the comparison, which would otherwise dereference an end iterator for the
    // missing key.
    if (in_a != in_b) return false;
    if (!json_values_equal(*a, *b)) return false;
  }
  return true;
}

Status configure_competitors(MatchEngine& engine, std::string_view red_name, std::string_view blue_name,
                             std::string_view red_club, std::string_view blue_club,
                             std::string_view red_country, std::string_view blue_country) {
  std::string red = trim_unicode(red_name);
  std::string blue = trim_unicode(blue_name);
  // Checked after trimming and before anything is written, so a name of spaces is refused and the
  // live state stays untouched.
  if (red.empty() || blue.empty()) return Status::failure(std::string(texts::kNamesRequired));

  MatchState& s = engine.live_state;
  s.rojo.name = std::move(red);
  s.azul.name = std::move(blue);
  s.rojo.club = trim_unicode(red_club);
  s.azul.club = trim_unicode(blue_club);
  s.rojo.country = to_upper_unicode(trim_unicode(red_country));
  s.azul.country = to_upper_unicode(trim_unicode(blue_country));
  s.phase = MatchPhase::Ready;
  mark_round_start(s);
  append_audit_event(engine, texts::kKindCompetitorsConfigured, texts::kDetailCompetitorsConfigured);
  return ok_status();
}

Status set_judge_topology(MatchEngine& engine, std::uint8_t requested) {
  // 0 becomes 1 and 5 becomes 2, so the comparison below works on the number that would really be
  // stored.
  const std::uint8_t c = requested == 0 ? 1 : std::min<std::uint8_t>(requested, 2);
  MatchState& s = engine.live_state;
  // Comes before the running check, so asking again for the current number succeeds even during a
  // running fight, with no event and no votes lost.
  if (c == s.rules.coincidencesRequired) return ok_status();
  if (s.running) return Status::failure(std::string(texts::kPauseBeforeJudgeChange));
  s.rules.coincidencesRequired = c;
  // Votes collected under the old number must not count towards the new one.
  engine.pending_votes.clear();
  append_audit_event(engine, texts::kKindJudgeTopologyChanged, texts::judge_topology_detail(c));
  return ok_status();
}

Status bootstrap_match(MatchEngine& engine, const nlohmann::json& config) {
  nlohmann::json record = config;
  if (config.is_object()) {
    auto it = config.find("activeMatch");
    if (it != config.end()) record = *it;
  }
  const MatchRules rules = rules_from_config(record);
  const std::string red_name = record_text(record, {"nombreRojo", "hongName", "rojo"}, texts::kDefaultRedName);
  const std::string blue_name =
      record_text(record, {"nombreAzul", "chongName", "azul"}, texts::kDefaultBlueName);
  const std::string red_club = record_text(record, {"clubRojo", "hongClub"}, "");
  const std::string blue_club = record_text(record, {"clubAzul", "chongClub"}, "");
  const std::string red_country = record_text(record, {"paisRojo", "hongCountry"}, "");
  const std::string blue_country = record_text(record, {"paisAzul", "chongCountry"}, "");

  tick_match_clock(engine);
  const MatchState& live = engine.live_state;
  // A sequence of 0 marks a match on which nothing has been recorded yet, so there is nothing
  // worth keeping.
  const bool keep = live.sequence != 0 && !live.winner && is_same_active_match(live, record);
  if (!keep) reset_match_engine(engine, reset_match_state(rules, *engine.clock, *engine.uuids));
  // Replaced only after the comparison, which needs the old record. The move empties the local
  // copy, so names, clubs and rules have to be read from it earlier.
  engine.live_state.sourceContext = std::move(record);

  // A kept match with both names set keeps its competitors as they are, even if the record spells
  // the clubs or countries differently under the alternative keys.
  if (engine.live_state.rojo.name.empty() || engine.live_state.azul.name.empty()) {
    Status st = configure_competitors(engine, red_name, blue_name, red_club, blue_club, red_country, blue_country);
    if (!st.ok()) return st;
  }
  // The number of judges is not among the compared keys, so a kept match can get a different one
  // here; with its clock running, that change is refused.
  return set_judge_topology(engine, rules.coincidencesRequired);
}

}  // namespace kavel::match_engine
