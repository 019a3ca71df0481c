/*
 * Runs the input commands by name, as a page would call them, and checks the answer together with
 * what it leaves behind: the judges' slots, the saved configuration and the published status. The
 * fixture starts each test with two pads plugged in and assigned. Tests then change the engine or
 * input state directly, under its mutex, to set up match phases, missing devices or degraded
 * rounds before calling a command.
 */
#include "commands/dispatcher.hpp"
#include "run_command.hpp"
#include "input_fixture.hpp"
#include "persistence/rows.hpp"
#include "runtime/operator_fallback.hpp"

using namespace kavel;
using namespace kavel::runtime;
namespace cmd = kavel::commands;
namespace me = kavel::match_engine;
namespace t = kavel::input::texts;
using njson = nlohmann::json;

namespace {

class InputCommands : public kavel::testing::InputFixture {
 protected:
  // The base set-up comes first because plug and step work on the runtime it prepares. The pads
  // are handed to the judges during step, so without it both slots would still be empty.
  void SetUp() override {
    InputFixture::SetUp();
    plug(1);
    plug(2);
    step();  // J1 = pad 1, J2 = pad 2
  }
  Result<njson> call(std::string_view name, const njson& args = njson::object()) {
    return kavel::runtime::testing::run_command(rt, name, args);
  }
  // The clock is started or stopped on every call, so a table row never inherits a running clock
  // from the row before it.
  void phase(me::MatchPhase p, bool running = false) {
    std::lock_guard lock(rt->engine_mutex);
    rt->match_engine.live_state.phase = p;
    if (running) me::start_match_clock(rt->match_engine);
    else me::stop_match_clock(rt->match_engine);
  }
  // A failed read and a missing row both come back as "", so comparing with a full text also
  // catches a configuration that was never saved.
  std::string saved() {
    auto row = persistence::read_input_config(rt->db);
    return row.ok() && row.value() ? *row.value() : "";
  }
};

TEST_F(InputCommands, AssignmentIsLockedDuringAMatchUnlessConfirmedWithTheClockStopped) {
  // Plain assignment passes only in the Configuring row. The confirmed one depends on the clock:
  // Pelea with the clock stopped lets it through, while Pelea or Ready with it running asks for a
  // pause first.
  struct Case {
    me::MatchPhase phase;
    bool running;
    std::string assign, confirm;  // "" when it succeeds
  } cases[] = {
      {me::MatchPhase::Configuring, false, "", ""},
      {me::MatchPhase::Ready, true, std::string(t::kAssignLockedInMatch), std::string(t::kPauseBeforeReassign)},
      {me::MatchPhase::Pelea, false, std::string(t::kAssignLockedInMatch), ""},
      {me::MatchPhase::Descanso, false, std::string(t::kAssignLockedInMatch), ""},
      {me::MatchPhase::Kyeshi, false, std::string(t::kAssignLockedInMatch), ""},
      {me::MatchPhase::Pelea, true, std::string(t::kAssignLockedInMatch), std::string(t::kPauseBeforeReassign)},
  };
  for (const auto& c : cases) {
    phase(c.phase, c.running);
    auto a = call("kavel_input_assign", {{"judge", 1}, {"stableId", id_of(1)}});
    EXPECT_EQ(a.ok() ? "" : a.error(), c.assign) << static_cast<int>(c.phase);
    auto r = call("kavel_input_confirm_reassign", {{"judge", 1}, {"stableId", id_of(2)}, {"confirmed", true}});
    EXPECT_EQ(r.ok() ? "" : r.error(), c.confirm) << static_cast<int>(c.phase);
  }
  // The last row left the clock running, yet the error is about the confirmation, so that check
  // comes before the one on the clock.
  auto unconfirmed = call("kavel_input_confirm_reassign", {{"judge", 0}, {"stableId", nullptr}, {"confirmed", false}});
  EXPECT_EQ(unconfirmed.error(), t::kReassignNeedsConfirmation);
}

TEST_F(InputCommands, AssignAnswersTheStatusSavesAndPublishes) {
  // The subscription is taken before the command so that its broadcast lands in this receiver.
  auto lan = rt->lan_broadcast->subscribe();
  clear_events();
  auto a = call("kavel_input_assign", {{"judge", 1}, {"stableId", id_of(1)}});
  ASSERT_TRUE(a.ok()) << a.error();
  // Pad 1 belonged to judge 0. Giving it to judge 1 moves it instead of sharing it: slot 0 becomes
  // null and pad 2 loses its place.
  EXPECT_EQ((*a)["assignments"][0]["stableId"], nullptr);
  EXPECT_EQ((*a)["assignments"][1]["stableId"], id_of(1));
  EXPECT_EQ(saved(), R"({"assignments":[null,")" + id_of(1) + R"("],"mappings":{}})");
  EXPECT_EQ(events(texts::kInputStatusEvent).size(), 1u);
  auto m = lan.try_recv();
  ASSERT_TRUE(m && m->message);
  EXPECT_EQ(njson::parse(*m->message)["comandoAccion"], "INPUT_STATUS");

  // A missing stableId counts as null: the slot is emptied and the upkeep suspended.
  ASSERT_TRUE(call("kavel_input_assign", {{"judge", 0}}).ok());
  // Pad 2 is still plugged in and free, so an active upkeep could fill slot 0 in this step; the
  // slot has to stay empty.
  step();
  EXPECT_EQ(slots(), (JudgeSlots{std::nullopt, id_of(1)}));

  // Judges are numbered 0 and 1, so 2 is out of range even with a connected pad; a valid judge
  // with an unknown id fails on the device instead.
  struct Refusal {
    njson args;
    std::string_view error;
  } refusals[] = {{{{"judge", 2}, {"stableId", id_of(1)}}, t::kOnlyTwoJudges},
                  {{{"judge", 0}, {"stableId", "sdl3:nope"}}, t::kDeviceNotConnected}};
  for (const auto& r : refusals) EXPECT_EQ(call("kavel_input_assign", r.args).error(), r.error);
}

TEST_F(InputCommands, LearnCancelAndReset) {
  // Learning is refused for a judge out of range and for an action that is not known, with the
  // same text for both.
  struct Case {
    njson args;
    std::string error;
  } cases[] = {
      {{{"judge", 0}, {"action", "azul_peto"}}, ""},
      {{{"judge", 2}, {"action", "azul_peto"}}, std::string(t::kInvalidLearn)},
      {{{"judge", 0}, {"action", "azul_patada"}}, std::string(t::kInvalidLearn)},
  };
  for (const auto& c : cases) {
    auto r = call("kavel_input_learn", c.args);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.args.dump();
    if (r.ok()) { EXPECT_EQ(*r, (njson{{"ok", true}, {"judge", 0}, {"action", "azul_peto"}})); }
  }
  ASSERT_TRUE(call("kavel_input_cancel_learn").ok());
  {
    std::lock_guard lock(rt->input_mutex);
    EXPECT_FALSE(rt->input_manager.learn_request);
    // This mapping is planted on judge 0's pad so that the reset below has something to remove;
    // its absence from the saved text would prove nothing otherwise.
    rt->input_manager.mappings[id_of(1)]["azul_peto"] = 7;
  }
  ASSERT_TRUE(call("kavel_input_assign", {{"judge", 1}, {"stableId", nullptr}}).ok());
  EXPECT_EQ(call("kavel_input_learn", {{"judge", 1}, {"action", "azul_peto"}}).error(), t::kAssignFirst);
  EXPECT_EQ(call("kavel_input_reset_mapping", {{"judge", 1}}).error(), t::kNoDeviceForJudge);
  // A judge out of range gets the same answer here as a judge whose slot is empty.
  EXPECT_EQ(call("kavel_input_reset_mapping", {{"judge", 5}}).error(), t::kNoDeviceForJudge);

  clear_events();
  auto reset = call("kavel_input_reset_mapping", {{"judge", 0}});
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(*reset, (njson{{"ok", true}}));
  // A reset saves the configuration but raises no status event, unlike an assignment.
  EXPECT_TRUE(events(texts::kInputStatusEvent).empty());
  EXPECT_EQ(saved().find("azul_peto"), std::string::npos);
}

TEST_F(InputCommands, MobileJudgesStatusReportsRequiredAndEffectiveJudges) {
  {
    std::lock_guard lock(rt->mobile_judge_pads.mutex);
    // The age of the last sign of life decides: 3 seconds old still counts as active for judge 1,
    // while 8 seconds old no longer does for judge 0.
    rt->mobile_judge_pads.value["p"] = {1, now - std::chrono::seconds(3)};
    rt->mobile_judge_pads.value["old"] = {0, now - std::chrono::seconds(8)};
  }
  // A setting of 0 coincidences is reported as 1 required judge. Degradation lowers the effective
  // number from 2 to 1 but leaves the configured one at 2, and fallback with no judges brings it
  // to 0.
  struct Case {
    std::uint8_t coincidences;
    bool degraded, fallback, no_judges, winner;
    int required, effective;
    bool degraded_round;
  } cases[] = {
      {2, false, false, false, false, 2, 2, false},
      {2, true, false, false, false, 2, 1, true},
      {2, true, false, false, true, 2, 1, false},  // a finished match is never a degraded round
      {0, false, false, false, false, 1, 1, false},
      {1, false, true, true, false, 1, 0, false},
      {2, false, true, false, false, 2, 2, false},  // fallback with a judge present
  };
  for (const auto& c : cases) {
    set_required(c.coincidences);
    {
      // Each lock lives in its own block, so neither mutex is held when the command is called
      // further down.
      std::lock_guard lock(rt->engine_mutex);
      if (c.winner) rt->match_engine.live_state.winner = me::Side::Azul;
      else rt->match_engine.live_state.winner.reset();
    }
    if (c.degraded) set_judge_degradation(*rt, 1); else clear_judge_degradation(*rt);
    (c.fallback ? runtime::raise_operator_fallback(*rt) : runtime::drop_operator_fallback(*rt));
    {
      std::lock_guard lock(rt->input_mutex);
      if (c.no_judges) rt->input_manager.devices.clear();
    }
    auto r = call("kavel_mobile_judges_status");
    ASSERT_TRUE(r.ok());
    // The whole object is compared, so a field added to or dropped from the answer fails here too.
    EXPECT_EQ(*r, (njson{{"judges", {{{"judge", 0}, {"active", false}}, {{"judge", 1}, {"active", true}}}},
                         {"required", c.required},
                         {"configuredRequired", c.required},
                         {"effectiveRequired", c.effective},
                         {"degradedRound", c.degraded_round},
                         {"operatorFallback", c.fallback},
                         {"manualOperatorMode", false}}))
        << int(c.coincidences) << c.degraded << c.fallback;
  }
}

TEST_F(InputCommands, WebJudgesPresenceKeepsTwoDistinctPads) {
  // Only the first two entries are kept. A repeated pad leaves the second slot empty, so one
  // device can't fill both places; a null keeps its position, and an empty list is stored as
  // empty, not as two nulls.
  struct Case {
    njson devices;
    std::vector<std::optional<std::string>> stored;
  } cases[] = {
      {{"a", "b", "c"}, {std::string("a"), std::string("b")}},
      {{"a", "a"}, {std::string("a"), std::nullopt}},
      {{nullptr, "b"}, {std::nullopt, std::string("b")}},
      {njson::array(), {}},
  };
  for (const auto& c : cases) {
    auto r = call("kavel_web_judges_presence", {{"devices", c.devices}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, nullptr);
    std::lock_guard lock(rt->web_judge_pads.mutex);
    EXPECT_EQ(rt->web_judge_pads.value.devices, c.stored) << c.devices.dump();
    // The time is renewed even when the list is empty.
    EXPECT_EQ(rt->web_judge_pads.value.updated_at, now);
  }
  // Entries that are numbers and a missing "devices" field are both errors; neither is treated as
  // an empty list.
  EXPECT_FALSE(call("kavel_web_judges_presence", {{"devices", {1, 2}}}).ok());
  EXPECT_FALSE(call("kavel_web_judges_presence", njson::object()).ok());
}

}  // namespace
