// The LAN scoreboard message of a match state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "network/scoreboard.hpp"

using namespace kavel::network;
namespace me = kavel::match_engine;
using njson = nlohmann::json;

namespace {

TEST(ClockText, RoundsUpToWholeSeconds) {
  // Milliseconds round up, so 61001 reads as 62 seconds, "01:02", and a single millisecond left
  // still shows "00:01"; only 0 gives "00:00". Minutes never carry into hours: 6000000 is
  // "100:00".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {61001, "01:02"}, {60000, "01:00"}, {1, "00:01"}, {0, "00:00"}, {600000, "10:00"}, {6000000, "100:00"}};
  for (const auto& [ms, want] : cases) EXPECT_EQ(clock_text(ms), want) << ms;
}

TEST(ScoreboardMessage, DefaultsPhaseLabelsAndCriticalTime) {
  me::MatchState s;
  auto m = public_scoreboard_message(s);
  EXPECT_EQ(m["nombreRojo"], "HONG");
  EXPECT_EQ(m["nombreAzul"], "CHONG");
  EXPECT_EQ(m["categoriaCombate"], "DIVISIÓN OFICIAL WT");
  EXPECT_EQ(m["nativeCore"], true);
  // Pins the whole key set: a field added to or dropped from the message must change this count.
  EXPECT_EQ(m.size(), 23u);

  // A category that is not a string falls back to the default label, while an empty string is kept
  // as given.
  s.sourceContext = njson{{"categoria", 5}};
  EXPECT_EQ(public_scoreboard_message(s)["categoriaCombate"], "DIVISIÓN OFICIAL WT");
  s.sourceContext = njson{{"categoria", ""}};
  EXPECT_EQ(public_scoreboard_message(s)["categoriaCombate"], "");

  struct Case {
    me::MatchPhase phase;
    std::uint8_t round;
    const char* sistema;
    std::uint64_t remaining;
    const char* label;
    bool critical;
  };
  // Round 4 is the golden point only in "tradicional" and during Pelea; the same round reads
  // "DESCANSO" in the break and "ROUND" in "best3". In Pelea 10000 ms is already critical and
  // 10001 is not; other phases stay uncritical even at 5000 or 0.
  const Case cases[] = {
      {me::MatchPhase::Pelea, 4, "tradicional", 10000, "PUNTO DE ORO", true},
      {me::MatchPhase::Descanso, 4, "tradicional", 10000, "DESCANSO", false},
      {me::MatchPhase::Pelea, 4, "best3", 10001, "ROUND", false},
      {me::MatchPhase::Kyeshi, 1, "best3", 5000, "TIEMPO MÉDICO", false},
      {me::MatchPhase::Finished, 3, "best3", 0, "COMBATE FINALIZADO", false},
  };
  for (const Case& c : cases) {
    s.phase = c.phase;
    s.currentRound = c.round;
    s.rules.sistema = c.sistema;
    s.remainingMs = c.remaining;
    auto msg = public_scoreboard_message(s);
    EXPECT_EQ(msg["lblFase"], c.label);
    EXPECT_EQ(msg["esTiempoCritico"], c.critical) << c.label;
  }
  // One win lights only the first mark, two light the second as well.
  s.rojo.roundsWon = 1;
  s.azul.roundsWon = 2;
  auto msg = public_scoreboard_message(s);
  EXPECT_EQ(msg["roundRojo1"], true);
  EXPECT_EQ(msg["roundRojo2"], false);
  EXPECT_EQ(msg["roundAzul2"], true);
}

// The displays order states by match and sequence: both come from the engine's state.
TEST(ScoreboardMessage, CarriesTheMatchAndItsSequence) {
  me::MatchState s;
  const std::string id = "6f1c2a4e-0000-4000-8000-000000000007";
  s.matchId = me::uuid_from_string(id).value();
  s.sequence = 41;
  auto m = public_scoreboard_message(s);
  // The id must come back as the same lowercase, hyphenated text it was parsed from.
  EXPECT_EQ(m["nativeMatchId"], id);
  EXPECT_EQ(m["sequence"], 41u);
}

}  // namespace
