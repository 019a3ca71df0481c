/*
 * Changes the live score, penalties and PSS impacts, records each change in the audit, and then
 * decides whether it ends the round or the match. The entry points tick the clock first, so a
 * change is judged by the phase and time left after the tick; ticked::apply_score is for a caller
 * that has already ticked. After a point or a new penalty the golden round rule is asked first,
 * and the point gap only if it did not finish the match. Results go through the ticked steps of
 * rounds.hpp, which expect the engine mutex held and do not tick again.
 */
#include "core/match_engine/scoring.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/rounds.hpp"
#include "core/match_engine/rule_support.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "core/match_engine/unicode_text.hpp"

namespace kavel::match_engine {

namespace t = rule_texts;
using rule_support::corner;
using rule_support::other_side;
using rule_support::is_traditional;
using rule_support::floor_sub32;
using rule_support::sat_add32;
using rule_support::score_add;


// Returns a pointer into b, or null for an unknown action; the points then still count, without a
// technique being counted. The match is exact, so "Peto" is unknown.
std::uint32_t* technique_counter(ScoreBreakdown& b, std::string_view action) {
  if (action == "punio") return &b.punio;
  if (action == "peto") return &b.peto;
  if (action == "casco") return &b.casco;
  if (action == "petogiro") return &b.petogiro;
  if (action == "cascogiro") return &b.cascogiro;
  return nullptr;
}

// Compares the whole text after trimming and lower-casing: " Passive_Last_10 " matches, a longer
// sentence containing it does not.
bool is_passive_last_10_reason(std::string_view reason) {
  static constexpr std::array<std::string_view, 4> kPassive = {
      "passive_last_10", "passivity_last_10", "pasividad_ultimos_10", "pasividad últimos 10"};
  const std::string norm = to_lower_unicode(trim_unicode(reason));
  for (auto p : kPassive)
    if (norm == p) return true;
  return false;
}

Status apply_score(MatchEngine& engine, Side side, std::int32_t points, std::string_view action,
                   std::string_view source) {
  tick_match_clock(engine);
  return ticked::apply_score(engine, side, points, action, source);
}

Status ticked::apply_score(MatchEngine& engine, Side side, std::int32_t points, std::string_view action,
                           std::string_view source) {
  MatchState& s = engine.live_state;
  // The refusals come before any write, so a refused call leaves scores and counters as the tick
  // left them.
  if (s.winner || s.phase == MatchPhase::Finished) return Status::failure(t::kScoreFinished);
  if (s.pendingSuperiority) return Status::failure(t::kScoreSuperiority);
  CompetitorState& c = corner(s, side);
  std::uint32_t* counter = technique_counter(c.breakdown, action);
  if (points >= 1 && points <= 6) {
    c.score = score_add(c.score, points);
    // Counts techniques, not points: +3 for "casco" adds 3 to the score and 1 to the counter.
    if (counter) *counter = sat_add32(*counter, 1);
  } else if (points >= -6 && points <= -1) {
    // A correction takes off one technique and stops at zero: -3 on a score of 2 leaves 0.
    c.score = score_add(c.score, points);
    if (counter) *counter = floor_sub32(*counter, 1);
  } else {
    return Status::failure(t::kScoreValueRefused);
  }
  std::string detail = side_label(side);
  // Only the plus has to be written, since to_string supplies the minus: " +3 (casco, " or " -3
  // (casco, ", followed by the source.
  detail += points > 0 ? " +" : " ";
  detail += std::to_string(points);
  detail += " (";
  detail += action;
  detail += ", ";
  detail += source;
  detail += ")";
  // Appended before the checks, so the score change precedes anything that ending the round or
  // match records.
  append_audit_event(engine, t::kKindScoreChanged, detail);
  if (!check_golden_round_rule(engine)) check_point_gap(engine);
  return ok_status();
}

Status apply_gamjeom(MatchEngine& engine, Side side, std::int32_t delta,
                     const std::optional<std::string>& reason) {
  tick_match_clock(engine);
  MatchState& s = engine.live_state;
  if (delta != 1 && delta != -1) return Status::failure(t::kGamjeomDelta);
  if (s.phase == MatchPhase::Finished) return Status::failure(t::kMatchIsFinished);
  if (s.pendingSuperiority) return Status::failure(t::kGamjeomSuperiority);
  // Only recognised wording makes a penalty passive; a missing reason is a normal one.
  const bool passive = reason && is_passive_last_10_reason(*reason);
  CompetitorState& c = corner(s, side);
  CompetitorState& opp = corner(s, other_side(side));
  const MatchRules& r = s.rules;

  if (delta == 1) {
    // Two points need all four conditions together. With 10000 ms left a passive penalty gives 2,
    // with 10001 it gives 1.
    const std::uint32_t p =
        (r.passiveLast10DoublePoint && passive && s.phase == MatchPhase::Pelea && s.remainingMs <= 10000) ? 2
                                                                                                          : 1;
    c.gamjeoms = sat_add32(c.gamjeoms, 1);
    c.totalGamjeoms = sat_add32(c.totalGamjeoms, 1);
    const char* stored = passive ? t::kReasonPassive : t::kReasonNormal;
    // The entry keeps the points really awarded, because a passive reason alone does not mean 2; a
    // later withdrawal takes back this number.
    c.gamjeomHistory.push_back(GamjeomEntry{static_cast<std::uint8_t>(p), stored, s.currentRound,
                                            s.remainingMs, engine_now_utc_text(engine)});
    opp.score = score_add(opp.score, p);
    opp.breakdown.gamjeomPoints = sat_add32(opp.breakdown.gamjeomPoints, p);
    append_audit_event(engine, t::kKindGamjeomChanged,
                       std::string(side_label(side)) + " gam-jeom +1 · motivo=" + stored +
                           " · puntos_rival=+" + std::to_string(p) +
                           " · reloj=" + std::to_string(s.remainingMs) + "ms");
    // Once the golden round is decided, the limits and the gap below must not be applied to the
    // finished match.
    if (check_golden_round_rule(engine)) return ok_status();
    if (r.gamjeomLimitEnabled) {
      // The match limit is tested before the round limit, so a penalty reaching both ends the
      // match instead of awarding a round. The gap is tested only when neither applies, so one
      // penalty cannot award a round twice.
      if (c.totalGamjeoms >= r.gamjeomMatchMax) {
        ticked::finish_match(engine, other_side(side),
                     "PUN – " + std::to_string(r.gamjeomMatchMax) + " Gam-Jeom acumulados en el combate");
      } else if (!is_traditional(r) && c.gamjeoms >= r.gamjeomMax) {
        ticked::award_round(engine, other_side(side),
                    "Round ganado – " + std::to_string(r.gamjeomMax) + " Gam-Jeom del oponente");
      } else {
        check_point_gap(engine);
      }
    } else {
      check_point_gap(engine);
    }
    return ok_status();
  }

  // Withdrawal of the last penalty.
  if (c.gamjeoms == 0) return ok_status();
  // Cannot wrap, as zero returned above; the match total is a separate count and is floored on its
  // own.
  c.gamjeoms -= 1;
  c.totalGamjeoms = floor_sub32(c.totalGamjeoms, 1);
  std::uint32_t p = 1;
  std::string shown = t::kReasonLegacy;
  if (!c.gamjeomHistory.empty()) {
    // Taken out before pop_back, which destroys the element that back() refers to.
    const GamjeomEntry last = std::move(c.gamjeomHistory.back());
    c.gamjeomHistory.pop_back();
    // An entry holding 0 points is treated as 1, the same as a missing entry.
    p = last.pointsAwarded == 0 ? 1 : last.pointsAwarded;
    shown = last.reason;
  }
  // Widened before negating, because negating an unsigned 1 would give 4294967295 rather than -1.
  opp.score = score_add(opp.score, -static_cast<std::int64_t>(p));
  opp.breakdown.gamjeomPoints = floor_sub32(opp.breakdown.gamjeomPoints, p);
  append_audit_event(engine, t::kKindGamjeomChanged,
                     std::string(side_label(side)) + " gam-jeom -1 · reversa=" + shown +
                         " · puntos_rival=-" + std::to_string(p));
  // Lowering the rival's score can open the gap: in best of three, 20 to 6 becomes 20 to 5, and
  // the 15 awards the round. The golden rule needs no check, as a withdrawal only lowers what it
  // measures.
  check_point_gap(engine);
  return ok_status();
}

Status record_pss_impact(MatchEngine& engine, Side side, std::uint32_t count) {
  tick_match_clock(engine);
  MatchState& s = engine.live_state;
  if (s.phase == MatchPhase::Finished || s.winner) return Status::failure(t::kMatchIsFinished);
  // Zero impacts succeed without an audit entry.
  if (count == 0) return ok_status();
  ScoreBreakdown& b = corner(s, side).breakdown;
  b.pssImpacts = sat_add32(b.pssImpacts, count);
  append_audit_event(engine, t::kKindPssImpact,
                     std::string(side_label(side)) + " +" + std::to_string(count) + " impacto(s) PSS");
  return ok_status();
}

// Returns true when it finished the match, which tells the caller to stop checking. Round 4 is the
// golden round of the traditional system.
bool check_golden_round_rule(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  if (!is_traditional(s.rules) || s.currentRound != 4 || s.phase != MatchPhase::Pelea) return false;
  // Subtracts the count held at the round start, so earlier penalties do not matter: 3 at the
  // start and 5 now is 2, and the rival wins.
  if (floor_sub32(s.rojo.gamjeoms, s.roundStartGamjeomsRojo) >= 2) {
    ticked::finish_match(engine, Side::Azul, t::kGdpGamjeoms);
    return true;
  }
  if (floor_sub32(s.azul.gamjeoms, s.roundStartGamjeomsAzul) >= 2) {
    ticked::finish_match(engine, Side::Rojo, t::kGdpGamjeoms);
    return true;
  }
  if (s.rojo.score >= 2) {
    ticked::finish_match(engine, Side::Rojo, t::kGdpTwoPoints);
    return true;
  }
  if (s.azul.score >= 2) {
    ticked::finish_match(engine, Side::Azul, t::kGdpTwoPoints);
    return true;
  }
  return false;
}

// In best of three a gap awards the round in any round; in the traditional system it acts only in
// round 3 and finishes the match. A traditional gap of 25 in round 2 therefore changes nothing
// here.
void check_point_gap(MatchEngine& engine) {
  MatchState& s = engine.live_state;
  const MatchRules& r = s.rules;
  if (!r.pointGapEnabled || s.phase != MatchPhase::Pelea || point_gap_exempt(r)) return;
  if (is_traditional(r) && s.currentRound > 3) return;
  // Subtracts in 64 bits, so scores at opposite ends of the 32-bit range cannot overflow.
  const std::int64_t diff = std::llabs(static_cast<std::int64_t>(s.azul.score) - s.rojo.score);
  // A tie names Azul, but with a gap of at least 1, as normalisation ensures, a tie returns on the
  // next line.
  const Side leader = s.azul.score >= s.rojo.score ? Side::Azul : Side::Rojo;
  if (diff < r.pointGapPoints) return;
  if (!is_traditional(r)) {
    ticked::award_round(engine, leader,
                "PTG – " + std::to_string(r.pointGapPoints) + " puntos de diferencia en el round");
  } else if (s.currentRound == 3) {
    ticked::finish_match(engine, leader, t::kPtgTraditionalRound3);
  }
}

namespace {

// The words of a lower-cased stage text: runs of ASCII letters and digits and
// of bytes beyond ASCII (so an accented word stays whole).
std::vector<std::string_view> stage_words(std::string_view text) {
  // The words are views into text, which must outlive them.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs one step past the end, so a word that closes the text is stored too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The cast to unsigned is required: isalnum is undefined for negative char values.
    const bool word_byte = i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                               static_cast<unsigned char>(text[i]) >= 0x80);
    if (word_byte) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

// A final or a semi-final, by whole words: "cuartos de final" is neither,
// "semifinal 1" and "gran_final" are.
bool is_medal_stage(std::string_view stage) {
  const std::vector<std::string_view> w = stage_words(stage);
  auto has = [&](std::initializer_list<std::string_view> any) {
    return std::any_of(w.begin(), w.end(), [&](std::string_view word) {
      return std::find(any.begin(), any.end(), word) != any.end();
    });
  };
  // "semi-final" and "semi final" split into two words, so the pair is looked for. Writing i + 1 <
  // size avoids the wrap that size - 1 would give on an empty list.
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == "semi" && w[i + 1] == "final") return true;
  if (has({"semifinal", "semifinales", "semifinals"})) return true;
  // Must come before the test for "final", which "cuartos de final" and "octavos de final" also
  // contain.
  if (has({"cuartos", "quarterfinal", "quarterfinals", "octavos", "dieciseisavos"})) return false;
  return has({"final", "finales", "finals"});
}

}  // namespace

// Needs the exemption switched on, a senior division and a medal stage together. The division must
// match one of the listed words exactly, so it relies on the normalised text.
bool point_gap_exempt(const MatchRules& r) {
  if (!r.pointGapSeniorMedalRoundExempt) return false;
  const std::string& a = r.ageDivision;
  const bool senior = a == "mayores" || a == "adultos" || a == "senior" || a == "adulto";
  return senior && is_medal_stage(r.competitionStage);
}

}  // namespace kavel::match_engine
