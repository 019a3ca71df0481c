/*
 * Flattens one match state into a JSON object with fallback names, phase label and flags already
 * decided, so a display needs no match rules. Nothing is kept between calls: each message is
 * complete and depends on the given state alone. The clock text and the critical-time flag both
 * come from the same remainingMs and so agree.
 */
#include "network/scoreboard.hpp"

#include <string_view>

#include "core/match_engine/texts.hpp"
#include "core/match_engine/uuid.hpp"
#include "network/texts.hpp"

namespace kavel::network {

using json = nlohmann::json;

// Rounding up leaves 00:00 for exactly 0 ms: 59001 ms gives 60 s, so 01:00. Testing the remainder
// instead of adding 999 first cannot overflow. Minutes do not roll into hours: 100 minutes reads
// 100:00.
std::string clock_text(std::uint64_t remaining_ms) {
  const std::uint64_t secs = remaining_ms / 1000 + (remaining_ms % 1000 != 0 ? 1 : 0);
  const std::uint64_t m = secs / 60, s = secs % 60;
  std::string mm = std::to_string(m), ss = std::to_string(s);
  if (mm.size() < 2) mm.insert(0, 1, '0');
  if (ss.size() < 2) ss.insert(0, 1, '0');
  return mm + ":" + ss;
}

json public_scoreboard_message(const match_engine::MatchState& s) {
  json m = json::object();
  m["comandoAccion"] = texts::kPublicState;
  m["nombreRojo"] = s.rojo.name.empty() ? std::string(match_engine::texts::kDefaultRedName) : s.rojo.name;
  m["subtextoRojo"] = s.rojo.club;
  m["nombreAzul"] = s.azul.name.empty() ? std::string(match_engine::texts::kDefaultBlueName) : s.azul.name;
  m["subtextoAzul"] = s.azul.club;
  std::string category(texts::kDefaultCategory);
  // A context that is no object, lacks the key or holds a non-string there keeps the default; an
  // empty string replaces it.
  if (s.sourceContext.is_object()) {
    auto it = s.sourceContext.find("categoria");
    if (it != s.sourceContext.end() && it->is_string()) category = it->get<std::string>();
  }
  m["categoriaCombate"] = category;
  m["mandosActivos"] = s.rules.coincidencesRequired;
  m["ptsRojo"] = s.rojo.score;
  m["ptsAzul"] = s.azul.score;
  m["fltRojo"] = s.rojo.gamjeoms;
  m["fltAzul"] = s.azul.gamjeoms;
  m["roundActual"] = s.currentRound;
  m["cronometro"] = clock_text(s.remainingMs);
  std::string_view phase = texts::kPhaseRound;
  switch (s.phase) {
    case match_engine::MatchPhase::Descanso: phase = texts::kPhaseRest; break;
    case match_engine::MatchPhase::Kyeshi: phase = texts::kPhaseMedical; break;
    case match_engine::MatchPhase::Finished: phase = texts::kPhaseFinished; break;
    default:
      if (s.currentRound == 4 && match_engine::is_traditional(s.rules)) phase = texts::kPhaseGolden;
  }
  m["lblFase"] = phase;
  m["roundRojo1"] = s.rojo.roundsWon >= 1;
  m["roundRojo2"] = s.rojo.roundsWon >= 2;
  m["roundAzul1"] = s.azul.roundsWon >= 1;
  m["roundAzul2"] = s.azul.roundsWon >= 2;
  // Counting down, 10000 ms is where the clock first reads 00:10, so flag and text change
  // together.
  m["esTiempoCritico"] = s.phase == match_engine::MatchPhase::Pelea && s.remainingMs <= 10000;
  m["nativeCore"] = true;
  m["nativeMatchId"] = match_engine::uuid_to_string(s.matchId);
  m["updatedUtc"] = s.updatedUtc;
  m["sequence"] = s.sequence;
  return m;
}

}  // namespace kavel::network
