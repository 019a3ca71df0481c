#pragma once
// The match records. Members carry the JSON key names; declaration order is
// the key order of the text form. Default member values are the values the
// readers give a missing optional key (and, for MatchRules, the default rules).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/int128.hpp"
#include "core/match_engine/uuid.hpp"

namespace kavel::match_engine {

using json::u128;

enum class MatchPhase : std::uint8_t { Configuring, Ready, Pelea, Descanso, Kyeshi, Finished };
enum class Side : std::uint8_t { Rojo, Azul };

// An optional value held on the heap and copied deeply (a record that may
// hold a copy of its own type).
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  OptionalBox(const T& v) : p_(std::make_unique<T>(v)) {}
  OptionalBox(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  OptionalBox(const OptionalBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  void reset() { p_.reset(); }
  T& emplace(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *p_;
  }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

struct ScoreBreakdown {
  std::uint32_t punio = 0;
  std::uint32_t peto = 0;
  std::uint32_t casco = 0;
  std::uint32_t petogiro = 0;
  std::uint32_t cascogiro = 0;
  std::uint32_t gamjeomPoints = 0;
  std::uint32_t pssImpacts = 0;
  friend bool operator==(const ScoreBreakdown&, const ScoreBreakdown&) = default;
};

struct GamjeomEntry {
  std::uint8_t pointsAwarded = 0;
  std::string reason;  // "normal" or "passive_last_10"
  std::uint8_t round = 0;
  std::uint64_t remainingMs = 0;
  std::string utc;
  friend bool operator==(const GamjeomEntry&, const GamjeomEntry&) = default;
};

struct CompetitorState {
  std::string name;
  std::string club;
  std::string country;
  std::int32_t score = 0;
  std::uint32_t gamjeoms = 0;
  std::uint32_t totalGamjeoms = 0;
  std::vector<GamjeomEntry> gamjeomHistory;
  std::uint8_t roundsWon = 0;
  ScoreBreakdown breakdown;
  friend bool operator==(const CompetitorState&, const CompetitorState&) = default;
};

// Defaults are the default rules (default_match_rules()).
struct MatchRules {
  std::string rulesProfileId = "WT_2026_BEST_OF_THREE";
  std::string rulePackId = "WT-KYORUGI-2026-06-01";
  std::string rulePackEffectiveDate = "2026-06-01";
  std::string rulePackSource = "World Taekwondo Competition Rules & Interpretation";
  bool passiveLast10DoublePoint = true;
  std::string sistema = "best3";  // "best3" or "tradicional" (normalize_sistema)
  std::uint64_t roundDurationMs = 120000;
  std::uint64_t restDurationMs = 60000;
  std::uint64_t medicalDurationMs = 60000;
  std::uint64_t medicalMaxDurationMs = 120000;
  std::uint64_t goldenDurationMs = 60000;
  std::uint8_t roundsToWin = 2;
  std::uint8_t coincidencesRequired = 2;
  std::uint64_t voteWindowMs = 1000;
  bool pointGapEnabled = true;
  std::int32_t pointGapPoints = 15;
  bool gamjeomLimitEnabled = true;
  std::uint8_t gamjeomMax = 5;
  std::uint8_t gamjeomMatchMax = 10;
  std::string competitionStage = "preliminary";
  std::string ageDivision = "open";
  bool pointGapSeniorMedalRoundExempt = true;
  friend bool operator==(const MatchRules&, const MatchRules&) = default;
};

// The two scoring systems and the one reading of a system name: exactly "tradicional"
// (case-sensitive, not trimmed) is the cumulative system, anything else best of three.
inline constexpr std::string_view kSistemaTraditional = "tradicional";
inline constexpr std::string_view kSistemaBest3 = "best3";
inline std::string_view normalize_sistema(std::string_view sistema) {
  return sistema == kSistemaTraditional ? kSistemaTraditional : kSistemaBest3;
}

// The cumulative system ("tradicional"), with its golden round as the fourth.
inline bool is_traditional(const MatchRules& rules) { return normalize_sistema(rules.sistema) == kSistemaTraditional; }

struct MatchState {
  Uuid matchId;
  nlohmann::json sourceContext;  // null: none
  // Copy of the state when the current period's result was first resolved;
  // itself without a snapshot.
  OptionalBox<MatchState> resolutionSnapshot;
  std::uint64_t medicalElapsedMs = 0;
  bool correctionPending = false;
  std::uint64_t sequence = 0;
  MatchRules rules;
  MatchPhase phase = MatchPhase::Configuring;
  std::uint8_t currentRound = 1;
  std::uint64_t remainingMs = 0;
  bool running = false;
  CompetitorState rojo;
  CompetitorState azul;
  std::optional<Side> winner;
  std::optional<std::string> finishReason;
  std::optional<std::string> safetyPauseReason;
  std::optional<std::uint64_t> suspendedFightMs;
  std::int32_t roundStartScoreRojo = 0;
  std::int32_t roundStartScoreAzul = 0;
  std::uint32_t roundStartGamjeomsRojo = 0;
  std::uint32_t roundStartGamjeomsAzul = 0;
  ScoreBreakdown roundStartBreakdownRojo;
  ScoreBreakdown roundStartBreakdownAzul;
  bool pendingSuperiority = false;
  std::optional<std::string> superiorityReason;
  std::string updatedUtc;

  // Field by field; sourceContext compared as nlohmann::json values (which
  // count 120 and 120.0 equal; see json_values_equal for the strict rule).
  friend bool operator==(const MatchState&, const MatchState&) = default;
};

// One audit event, chained to the one before by SHA-256.
struct MatchEventRecord {
  std::string eventId;
  std::string matchId;
  std::uint64_t sequence = 0;
  std::uint8_t round = 0;
  std::string kind;
  std::string detail;
  std::string actor;  // "judge", "operator" or "system"
  std::string rulePackId;
  std::string previousHash;
  std::string eventHash;
  u128 monotonicNs = 0;
  std::string utc;
  friend bool operator==(const MatchEventRecord&, const MatchEventRecord&) = default;
};

// One judge's press.
struct JudgeVote {
  std::uint8_t judge = 0;  // 0 = J1, 1 = J2
  Side side = Side::Rojo;
  std::int32_t points = 0;
  std::string action;
  u128 timestampNs = 0;  // since the engine's started_at; 0: not stamped yet
  friend bool operator==(const JudgeVote&, const JudgeVote&) = default;
};

}  // namespace kavel::match_engine
