/*
 * Runs commands by name with JSON arguments against a runtime built on the test fixture, then
 * checks three sides of each: the answer, the engine state behind it and what reached the event
 * sink. Every call goes through one helper, so a test sees the same success or error text that a
 * caller of the command gets. Time moves only where a test advances the fixture's clock. Counts of
 * published states are cumulative within a test, so the place of each count among the calls
 * matters.
 */
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/operator_fallback.hpp"
#include "commands/dispatcher.hpp"
#include "run_command.hpp"
#include "core/match_engine/clock.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

using namespace kavel::runtime;
using namespace kavel::runtime::testing;
namespace cmd = kavel::commands;
namespace me = kavel::match_engine;
using njson = nlohmann::json;

namespace {

class Commands : public RuntimeFixture {
 protected:
  std::shared_ptr<AppRuntime> rt;
  // The base set-up goes first, because create() and the tests rely on what the fixture prepares.
  // Each test gets its own runtime.
  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
  }
  kavel::Result<njson> call(std::string_view name, const njson& args = njson::object()) {
    return kavel::runtime::testing::run_command(rt, name, args);
  }
  // Counts every match-state payload the sink holds, not just those since the last look. A test
  // that needs a difference takes the count before the call and compares after it.
  std::size_t states_sent() { return sink->payloads(std::string(texts::kMatchStateEvent)).size(); }
  // The ASSERT here returns from this helper only: a failed start marks the test as failed, but
  // its body goes on.
  void start_round() {
    ASSERT_TRUE(call("kavel_toggle_timer").ok());
  }
};

TEST_F(Commands, ArgumentsAreCheckedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    njson args;
    const char* key;
  };
  // Each row breaks one rule: a side in capitals, a missing side, a fraction type for whole
  // milliseconds (1000.0), a negative count, a number as text, 1 for a boolean, an object for an
  // array. The key is the argument the error must name.
  const Case refused[] = {
      {"kavel_score", {{"side", "ROJO"}, {"points", 1}, {"action", "punio"}}, "side"},
      {"kavel_score", {{"points", 1}, {"action", "punio"}}, "side"},
      {"kavel_adjust_time", {{"deltaMs", 1000.0}}, "deltaMs"},
      {"kavel_record_pss_impact", {{"side", "rojo"}, {"count", -1}}, "count"},
      {"kavel_gamjeom", {{"side", "azul"}, {"delta", "1"}}, "delta"},
      {"kavel_set_manual_operator_mode", {{"enabled", 1}}, "enabled"},
      {"kavel_history_import", {{"rows", njson::object()}}, "rows"},
  };
  for (const Case& c : refused) {
    auto r = call(c.name, c.args);
    ASSERT_FALSE(r.ok()) << c.name;
    // rfind with position 0 is a starts-with check, so the reason after the colon is left free.
    // The fourth row expects "invalid args `count` for command `kavel_record_pss_impact`: ".
    const std::string prefix = "invalid args `" + std::string(c.key) + "` for command `" + c.name + "`: ";
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  }
  // Must stay ahead of the two accepted calls below, since it covers the refused ones alone.
  EXPECT_EQ(states_sent(), 0u);
  EXPECT_TRUE(call("kavel_adjust_time", {{"deltaMs", -1000}}).ok());
  // An argument the command does not know is ignored, not refused.
  EXPECT_TRUE(call("kavel_gamjeom", {{"side", "azul"}, {"delta", 1}, {"extra", true}}).ok());
}

TEST_F(Commands, NamesMatchExactly) {
  std::set<std::string_view> seen;
  for (const cmd::CommandSpec& command : cmd::command_table()) {
    EXPECT_TRUE(seen.insert(command.name).second) << "listed twice: " << command.name;
    // Compares addresses, so the lookup has to return the table's own entry and not an equal copy.
    EXPECT_EQ(cmd::find_command(command.name), &command) << command.name;
  }
  // Near misses: one letter in another case, a trailing space, the last letter gone, all capitals.
  // A lookup by prefix, or one that trims or folds case, would fail here.
  for (const char* name : {"kavel_Get_state", "kavel_get_state ", "kavel_get_stat", "KAVEL_GET_STATE"})
    EXPECT_EQ(cmd::find_command(name), nullptr) << name;
}

TEST_F(Commands, ScoreWithoutSourceIsManualAndPublishes) {
  // A null source counts as a source left out: the audit text below then says "manual".
  auto r = call("kavel_score", {{"side", "rojo"}, {"points", 2}, {"action", "peto"}, {"source", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["rojo"]["score"], 2);
  EXPECT_EQ((*r)["sequence"], 1);
  EXPECT_EQ(rt->match_engine.audit_events.back().detail, "Rojo +2 (peto, manual)");
  EXPECT_EQ(states_sent(), 1u);
}

TEST_F(Commands, RefusalAnswersTheEngineTextAndPublishesNothing) {
  auto r = call("kavel_end_medical");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No hay un tiempo médico activo.");
  EXPECT_EQ(states_sent(), 0u);
}

TEST_F(Commands, GetStateTwiceWithTheClockStoppedKeepsTheSequence) {
  auto a = call("kavel_get_state");
  auto b = call("kavel_get_state");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ((*a)["sequence"], (*b)["sequence"]);
  EXPECT_EQ(states_sent(), 0u);
}

TEST_F(Commands, MatchEventsAnswerTheLiveMatchAndItsWholeLogWithoutChangingIt) {
  ASSERT_TRUE(call("kavel_score", {{"side", "rojo"}, {"points", 2}, {"action", "peto"}, {"source", "operator"}}).ok());
  ASSERT_TRUE(call("kavel_gamjeom", {{"side", "azul"}, {"delta", 1}}).ok());
  auto state = call("kavel_get_state");
  // Taken after both changes and the state read, so the comparison further down covers only the
  // reading of the events.
  const std::size_t sent = states_sent();
  auto events = call("kavel_match_events");
  ASSERT_TRUE(state.ok() && events.ok());
  EXPECT_EQ((*events)["matchId"], (*state)["matchId"]);
  const njson& list = (*events)["events"];
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back()["sequence"], (*state)["sequence"]);
  EXPECT_EQ(list.back()["kind"], "gamjeom_changed");
  // The gamjeom logged one event after the score, so the score is the last but one.
  EXPECT_EQ(list[list.size() - 2]["detail"], "Rojo +2 (peto, operator)");
  EXPECT_EQ(list.back()["round"], 1);
  EXPECT_EQ(states_sent(), sent);
  EXPECT_EQ((*call("kavel_get_state"))["sequence"], (*state)["sequence"]);
}

TEST_F(Commands, JudgeVotesByBothJudgesScore) {
  start_round();
  // Judges are numbered from 0 in the arguments: 0 and 1 are accepted below, 5 is refused with the
  // engine's text.
  auto five = call("kavel_judge_vote", {{"judge", 5}, {"side", "rojo"}, {"points", 2}, {"action", "peto"}});
  ASSERT_FALSE(five.ok());
  EXPECT_EQ(five.error(), "Esta versión oficial habilita J1 y J2.");
  // Subscribed before the first accepted vote, so the messages of both votes are there to be read
  // at the end.
  auto lan = rt->lan_broadcast->subscribe();
  auto j1 = call("kavel_judge_vote", {{"judge", 0}, {"side", "rojo"}, {"points", 2}, {"action", "peto"}});
  ASSERT_TRUE(j1.ok()) << j1.error();
  EXPECT_EQ((*j1)["status"], "pending");
  // 800 ms apart, the two equal votes still count as one agreement, and the 2 points are given
  // once.
  clock->advance(std::chrono::milliseconds(800));
  auto j2 = call("kavel_judge_vote", {{"judge", 1}, {"side", "rojo"}, {"points", 2}, {"action", "peto"}});
  ASSERT_TRUE(j2.ok()) << j2.error();
  EXPECT_EQ((*j2)["status"], "confirmed");
  EXPECT_EQ((*j2)["judges"], njson::array({0, 1}));
  EXPECT_EQ(rt->match_engine.live_state.rojo.score, 2);
  EXPECT_EQ(sink->payloads(std::string(texts::kJudgeVoteEvent)).size(), 2u);
  std::vector<std::string> kinds;
  while (auto m = lan.try_recv())
    if (m->message) kinds.push_back(njson::parse(*m->message)["comandoAccion"]);
  // The pending vote is followed by a public state as well, although it gives no points yet.
  EXPECT_EQ(kinds, (std::vector<std::string>{"VOTO_JUEZ_VISUAL", "ESTADO_COMBATE_PUBLICO", "VOTO_JUEZ_VISUAL",
                                             "ESTADO_COMBATE_PUBLICO"}));
}

TEST_F(Commands, ManualOperatorModeClearsTheSafetyPauseAndRefusesVotes) {
  {
    // The engine is changed directly here, so the test takes its mutex itself. The block ends the
    // lock before the calls below work on the same engine.
    std::lock_guard lock(rt->engine_mutex);
    me::start_safety_pause(rt->match_engine, "Sin jueces disponibles");
  }
  kavel::runtime::raise_operator_fallback(*rt);
  // Read after the pause has logged its own event, so the one extra event expected below is the
  // clearing.
  const auto events_before = rt->match_engine.audit_events.size();
  auto on = call("kavel_set_manual_operator_mode", {{"enabled", true}});
  ASSERT_TRUE(on.ok()) << on.error();
  // The judges count as available in this mode though none is connected; switching it off below
  // turns that to false.
  EXPECT_EQ(*on, (njson{{"ok", true}, {"manualOperatorMode", true}, {"requiredJudgesAvailable", true}}));
  EXPECT_FALSE(rt->match_engine.live_state.safetyPauseReason.has_value());
  EXPECT_EQ(rt->match_engine.audit_events.size(), events_before + 1);
  EXPECT_EQ(rt->match_engine.audit_events.back().kind, "safety_cleared");
  EXPECT_FALSE(rt->operator_fallback.active());
  EXPECT_EQ(states_sent(), 1u);
  auto vote = call("kavel_judge_vote", {{"judge", 0}, {"side", "rojo"}, {"points", 2}, {"action", "peto"}});
  ASSERT_FALSE(vote.ok());
  EXPECT_EQ(vote.error(), "Modo Operador activo: los votos J1/J2 están deshabilitados; use los controles de la PC.");

  auto off = call("kavel_set_manual_operator_mode", {{"enabled", false}});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ((*off)["manualOperatorMode"], false);
  EXPECT_EQ((*off)["requiredJudgesAvailable"], false);  // no controller, phone or browser pad
  // Still 1: switching the mode off publishes no match state.
  EXPECT_EQ(states_sent(), 1u);
}

// What the pages send between a decided fight and the next one in operator-only mode: the
// control mode said again (the set-up's and the combat page's) and the adapter's clear of the
// pause, then the new match. The decided fight keeps its record as it was decided.
TEST_F(Commands, OperatorOnlyModeLeavesTheDecidedFightAsDecidedWhenTheNextStarts) {
  struct Case {
    const char* what;
    std::vector<std::string> between;
  };
  const Case cases[] = {
      {"INICIAR COMBATE", {"kavel_set_manual_operator_mode", "kavel_set_manual_operator_mode"}},
      {"SIGUIENTE PELEA", {"kavel_set_manual_operator_mode", "kavel_clear_safety_pause",
                           "kavel_set_manual_operator_mode", "kavel_clear_safety_pause"}},
  };
  // The mode is on before the first fight, so each later call in the lists only repeats it.
  ASSERT_TRUE(call("kavel_set_manual_operator_mode", {{"enabled", true}}).ok());
  std::size_t fights = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(call("kavel_new_match", {{"config", njson::object()}}).ok());
    start_round();
    clock->advance(std::chrono::seconds(20));
    ASSERT_TRUE(call("kavel_score", {{"side", "rojo"}, {"points", 3}, {"action", "casco"}}).ok());
    auto decided = call("kavel_finish_match", {{"side", "rojo"}, {"reason", "RSC – Detención del árbitro"}});
    ASSERT_TRUE(decided.ok()) << decided.error();
    ++fights;
    const std::string decided_at = (*decided)["updatedUtc"];
    // A copy, not a reference: later commands can grow or replace the event list.
    const me::MatchEventRecord finished = rt->match_engine.audit_events.back();
    ASSERT_EQ(finished.kind, "match_finished");
    for (const std::string& name : c.between) {
      // Time passes before each command, so one that stamped the decided fight again would show a
      // different updatedUtc.
      clock->advance(std::chrono::minutes(3));
      const njson args = name == "kavel_set_manual_operator_mode" ? njson{{"enabled", true}} : njson::object();
      auto r = call(name, args);
      ASSERT_TRUE(r.ok()) << name << ": " << r.error();
      EXPECT_EQ(rt->match_engine.audit_events.back().sequence, finished.sequence) << name;
      EXPECT_EQ(rt->match_engine.live_state.updatedUtc, decided_at) << name;
    }
    // The next match starts well after the decision: 2 x 3 + 1 = 7 minutes in the first case, 4 x
    // 3 + 1 = 13 in the second. A finish time taken at the archiving would not match decided_at.
    clock->advance(std::chrono::minutes(1));
    ASSERT_TRUE(call("kavel_new_match", {{"config", njson::object()}}).ok());
    start_round();

    auto list = call("kavel_history_list");
    ASSERT_TRUE(list.ok()) << list.error();
    // The history is kept across the cases: one row after the first, two after the second.
    ASSERT_EQ(list->size(), fights);
    const njson& row = (*list)[0];  // newest first
    EXPECT_EQ(row["finishedUtc"], decided_at);
    EXPECT_EQ(row["finishedUtc"], finished.utc);
    ASSERT_FALSE(row["audit"].empty());
    EXPECT_EQ(row["audit"].back()["kind"], "match_finished");
    EXPECT_EQ(row["audit"].back()["sequence"], finished.sequence);
    EXPECT_EQ(row["state"]["updatedUtc"], decided_at);
  }
}

TEST_F(Commands, FinishedMatchIsInTheHistoryListedRightAfterIt) {
  auto r = call("kavel_finish_match", {{"side", "azul"}, {"reason", "Descalificación"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["winner"], "azul");
  // Read with no wait for the saver: the match has to be listed by the time the deciding command
  // has answered.
  auto list = call("kavel_history_list");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["reason"], "Descalificación");
  auto del = call("kavel_history_delete", {{"matchId", (*list)[0]["matchId"]}});
  EXPECT_EQ((*del)["ok"], true);
}

TEST_F(Commands, FailedSaveIsToldToThePagesRetriedAndLosesNoAnsweredPoint) {
  // Making a folder with an entry inside it under the backup file's name is what makes the save
  // fail.
  const auto blocker = dir / "active-match-backup.json" / "x";
  std::filesystem::create_directories(blocker);  // the backup file cannot be written
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call("kavel_score", {{"side", "rojo"}, {"points", 2}, {"action", "peto"}}).ok());
  rt->saver->wait_idle();
  // Three answered commands leave one pending save, and the pages are told of the failure once,
  // not three times.
  const njson failed = {{"ok", false}, {"what", "save"}, {"error", "Is a directory"}, {"pending", 1}};
  auto events = sink->payloads(std::string(texts::kPersistenceStatusEvent));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(njson::parse(events[0]), failed);
  EXPECT_EQ(*call("kavel_persistence_status"), failed);

  // The parent path is the folder standing in the backup file's place; with it gone the retry can
  // write.
  std::filesystem::remove_all(blocker.parent_path());
  rt->saver->retry_now();
  rt->saver->wait_idle();
  EXPECT_EQ(sink->payloads(std::string(texts::kPersistenceStatusEvent)).back(), R"({"ok":true})");
  EXPECT_EQ(*call("kavel_persistence_status"), (njson{{"ok", true}}));

  // Released before create(): a plain assignment would build the new runtime while the old one was
  // still alive.
  rt.reset();  // a restart
  rt = create();
  // Three scores of 2 points, one event each, all answered while the backup could not be written.
  EXPECT_EQ(rt->match_engine.live_state.rojo.score, 6);
  EXPECT_EQ(rt->match_engine.audit_events.size(), 3u);
}

TEST_F(Commands, PersistenceStatusCarriesTheStartUpNotice) {
  rt->startup_notices = {"uno", "dos"};
  // The notices are joined by a line break into one text, and the status stays ok.
  EXPECT_EQ(*call("kavel_persistence_status"), (njson{{"ok", true}, {"notice", "uno\ndos"}}));
}

TEST_F(Commands, LegalConsentRoundTrip) {
  auto before = call("kavel_legal_status");
  ASSERT_TRUE(before.ok());
  EXPECT_EQ((*before)["required"], true);
  auto accepted = call("kavel_accept_legal");
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ((*accepted)["required"], false);
  // The time of acceptance is kept, not made anew at each status call.
  EXPECT_EQ((*call("kavel_legal_status"))["acceptedAtUtc"], (*accepted)["acceptedAtUtc"]);
}

}  // namespace
