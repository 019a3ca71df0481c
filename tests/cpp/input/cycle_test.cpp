#include "input_fixture.hpp"
#include "persistence/rows.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/engine_steps.hpp"

using namespace kavel;
using namespace kavel::runtime;
using kavel::testing::FakeSdl;
using njson = nlohmann::json;
namespace t = kavel::input::texts;

namespace {

class Cycle : public kavel::testing::InputFixture {
 protected:
  // Pads 1 and 2 as J1 and J2, the fight clock running.
  void fight_with_two_pads() {
    plug(1);
    plug(2);
    step();
    start_clock();
  }
};

TEST_F(Cycle, AHeldButtonPressesOnceAndAgainAfterRelease) {
  plug(1);
  step();
  hold(1, 12);
  for (int i = 0; i < 3; ++i) step();
  release(1, 12);
  step();
  hold(1, 12);
  step();
  auto presses = events(t::kInputButtonEvent);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0]["deviceId"], id_of(1));
  EXPECT_EQ(presses[0]["action"], "rojo_punio");
  EXPECT_EQ(presses[0]["judge"], 0);
}

TEST_F(Cycle, AControllerArrivingWithAButtonDownPressesOnlyOutsideAMatch) {
  plug(1);
  plug(2);
  step();
  // Outside a match: one press from the held button.
  plug(3);
  hold(3, 0);
  unplug(2);
  step();  // J2 now holds 3 by the upkeep
  EXPECT_EQ(slots()[1], id_of(3));
  EXPECT_EQ(events(t::kInputButtonEvent).size(), 1u);

  // During a round: none in its first cycle, one on the next fresh press.
  start_clock();
  clear_events();
  plug(4);
  hold(4, 0);
  step();
  EXPECT_TRUE(events(t::kInputButtonEvent).empty());
}

TEST_F(Cycle, BothJudgesOnTheSameTechniqueScore) {
  plug(1);
  plug(2);
  step();
  start_clock();
  hold(1, 14);  // rojo_peto on both pads
  hold(2, 14);
  step();
  EXPECT_EQ(state().rojo.score, 2);
  EXPECT_FALSE(sink->payloads(std::string(texts::kJudgeVoteEvent)).empty());
}

TEST_F(Cycle, AChatteringButtonVotesOnceInItsWindow) {
  plug(1);
  plug(2);
  step();
  start_clock();
  {
    std::lock_guard lock(rt->engine_mutex);
    rt->match_engine.live_state.rules.voteWindowMs = 600000;  // a busy machine stays inside it
  }
  clear_events();
  for (int i = 0; i < 20; ++i) {
    hold(1, 12);  // rojo_punio, again and again
    step();
    release(1, 12);
    step();
  }
  EXPECT_EQ(sink->payloads(std::string(texts::kJudgeVoteEvent)).size(), 1u);
  auto presses = events(t::kInputButtonEvent);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0]["count"], 1);
  // The one open vote still counts when the other judge agrees.
  hold(2, 12);
  step();
  EXPECT_EQ(state().rojo.score, 1);
  // With one-vote rules every press a person makes scores.
  release(2, 12);
  set_required(1);
  for (int i = 0; i < 3; ++i) {
    clock->advance(kPressBounce);
    hold(1, 12);
    step();
    release(1, 12);
    step();
  }
  EXPECT_EQ(state().rojo.score, 4);
}

TEST_F(Cycle, UnderEveryRuleSetAButtonFasterThanAPersonBouncesAndAPersonsPressesCount) {
  struct Case {
    const char* label;
    std::uint8_t required;
    bool degraded;
    bool scores;  // each counted press is a point at once
  };
  const Case cases[] = {{"two judges", 2, false, false}, {"one coincidence", 1, false, true},
                        {"a one-judge round", 2, true, true}};
  fight_with_two_pads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set_required(c.required);
    if (c.degraded) {  // J2's pad lost in the running round (the last case)
      unplug(2);
      step();
      ASSERT_TRUE(judge_degradation_active(*rt));
    }
    clock->advance(kPressBounce);
    step();  // the cycle at its pace again before the pad chatters
    const int before = state().rojo.score + state().azul.score;
    clear_events();
    // J1 toggles rojo_punio and azul_punio in turn, a cycle every 10 ms, for 2 s.
    const auto cycle_time = std::chrono::milliseconds(10);
    const int cycles = 200;
    for (int i = 0; i < cycles; ++i) {
      release(1, 12);
      release(1, 0);
      if (i % 2 == 0) hold(1, i % 4 == 0 ? 12 : 0);
      step();
      clock->advance(cycle_time);
    }
    release(1, 12);
    release(1, 0);
    step();
    // Each button counts at most once in kPressBounce (the bounces never extend it).
    const std::size_t per_button = static_cast<std::size_t>(cycles * cycle_time / kPressBounce) + 1;
    const auto votes = events(texts::kJudgeVoteEvent);
    EXPECT_GE(votes.size(), per_button);
    EXPECT_LE(votes.size(), 2 * per_button);
    std::size_t presses = 0;
    for (const auto& p : events(t::kInputButtonEvent)) presses += p["count"].get<std::size_t>();
    EXPECT_EQ(presses, votes.size()) << "a bounce never reaches the pages";
    EXPECT_EQ(state().rojo.score + state().azul.score - before, c.scores ? static_cast<int>(votes.size()) : 0);

    // A person pressing each button again after kPressBounce: every press is a vote.
    clock->advance(kPressBounce);
    clear_events();
    for (int i = 0; i < 6; ++i) {
      clock->advance(kPressBounce / 2);
      const int button = i % 2 ? 0 : 12;
      hold(1, button);
      step();
      release(1, button);
      step();
    }
    EXPECT_EQ(events(texts::kJudgeVoteEvent).size(), 6u);
  }
}

TEST_F(Cycle, PressesReachThePagesAtMostOnceInTwoCyclesWithTheirCount) {
  plug(1);
  plug(2);
  step();
  start_clock();
  clear_events();
  const int buttons[] = {12, 14, 0, 3};  // four techniques: none repeats its open vote
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    for (int b : buttons) release(1, b);
    hold(1, buttons[i % 4]);
    step();
    clock->advance(kPressBounce / 4);  // each button again after the bounce time
  }
  for (int b : buttons) release(1, b);
  step();
  step();
  auto presses = events(t::kInputButtonEvent);
  EXPECT_LE(presses.size(), static_cast<std::size_t>(n / 2 + 1));
  int counted = 0;
  for (const auto& p : presses) counted += p["count"].get<int>();
  EXPECT_EQ(counted, n);
  ASSERT_FALSE(presses.empty());
  EXPECT_EQ(presses.back()["action"], "azul_casco");
  EXPECT_EQ(sink->payloads(std::string(texts::kJudgeVoteEvent)).size(), static_cast<std::size_t>(n));
}

TEST_F(Cycle, LearningTakesThePressBeforeAnyVote) {
  plug(1);
  plug(2);
  step();
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.learn_request = LearnRequest{0, "rojo_casco"};
  }
  hold(2, 0);  // J2's press is a vote as usual
  step();
  ASSERT_EQ(events(t::kInputButtonEvent).size(), 1u);
  EXPECT_EQ(events(t::kInputButtonEvent)[0]["judge"], 1);
  hold(1, 0);  // J1's is learned
  step();
  EXPECT_EQ(events(t::kInputButtonEvent).size(), 1u);
  EXPECT_EQ(events(t::kInputLearnedEvent), (std::vector<njson>{{{"judge", 0}, {"action", "rojo_casco"}, {"code", 0}}}));
  auto row = persistence::read_input_config(rt->db);
  ASSERT_TRUE(row.ok() && row.value());
  EXPECT_NE(row.value()->find(R"("rojo_casco":0)"), std::string::npos) << *row.value();
  release(1, 0);
  step();
  hold(1, 0);
  step();
  ASSERT_EQ(events(t::kInputButtonEvent).size(), 2u);
  EXPECT_EQ(events(t::kInputButtonEvent)[1]["action"], "rojo_casco");
}

TEST_F(Cycle, ALostControllerIsReplacedByASpare) {
  plug(1);
  plug(2);
  step();
  plug(3, "Reserva");
  step();
  start_clock();
  unplug(1);
  step();
  auto alerts = events(t::kInputAlertEvent);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], (njson{{"kind", "judge_failover"},
                              {"message", "J1 desconectado · Reserva pasó automáticamente de RESERVA a J1"},
                              {"judge", 0},
                              {"stableId", id_of(3, "Reserva")}}));
  EXPECT_EQ(slots()[0], id_of(3, "Reserva"));
  EXPECT_FALSE(judge_degradation_active(*rt));
  EXPECT_EQ(events(texts::kInputStatusEvent).back()["assignments"][0]["stableId"], id_of(3, "Reserva"));
}

TEST_F(Cycle, LosingOneThenBothJudgesDegradesThenHandsOverToTheOperator) {
  plug(1);
  plug(2);
  step();
  start_clock();
  unplug(1);
  step();
  ASSERT_EQ(alert_kinds(), (std::vector<std::string>{"judge_degraded_round"}));
  EXPECT_EQ(events(t::kInputAlertEvent)[0],
            (njson{{"kind", "judge_degraded_round"},
                   {"message", "Un juez se desconectó · round 1 continúa automáticamente con 1 juez / 1 coincidencia; "
                               "al entrar un segundo juez vuelve a 2/2"},
                   {"judges", {0}},
                   {"round", 1},
                   {"effectiveRequired", 1},
                   {"configuredRequired", 2}}));
  EXPECT_TRUE(judge_degradation_active(*rt));
  EXPECT_TRUE(state().running);

  const std::size_t published = sink->payloads(std::string(texts::kMatchStateEvent)).size();
  unplug(2);
  step();
  ASSERT_EQ(alert_kinds().back(), "operator_fallback");
  EXPECT_EQ(events(t::kInputAlertEvent).back(),
            (njson{{"kind", "operator_fallback"}, {"message", t::kThreadFallback}, {"judges", {1}}, {"effectiveRequired", 0}}));
  EXPECT_TRUE(rt->operator_fallback.active());
  EXPECT_FALSE(state().running);
  EXPECT_EQ(state().safetyPauseReason, std::string(t::kThreadFallback));
  EXPECT_GT(sink->payloads(std::string(texts::kMatchStateEvent)).size(), published);

  // One controller plugged back (a new instance): it takes J1 and the fallback ends with a
  // one-judge round; the clock stays stopped.
  clear_events();
  plug(5);
  step();
  ASSERT_EQ(alert_kinds(), (std::vector<std::string>{"operator_fallback_restored"}));
  EXPECT_EQ(events(t::kInputAlertEvent)[0]["message"], t::kThreadRestoredDegraded);
  EXPECT_EQ(slots()[0], id_of(5));
  EXPECT_FALSE(rt->operator_fallback.active());
  EXPECT_TRUE(judge_degradation_active(*rt));
  EXPECT_FALSE(state().safetyPauseReason.has_value());
  EXPECT_FALSE(state().running);

  // The operator restarts the clock: J1 scores alone.
  start_clock();
  step();
  hold(5, 14);
  step();
  EXPECT_EQ(state().rojo.score, 2);

  // The second pad back: it takes J2 and two agreeing judges are needed again.
  clear_events();
  plug(6);
  step();
  EXPECT_EQ(slots(), (JudgeSlots{id_of(5), id_of(6)}));
  EXPECT_EQ(alert_kinds(), (std::vector<std::string>{"judge_restored_full"}));
  EXPECT_FALSE(judge_degradation_active(*rt));
  release(5, 14);
  step();
  hold(5, 0);  // azul_punio on J1 alone: no point
  step();
  EXPECT_EQ(state().azul.score, 0);
  hold(6, 0);
  step();
  EXPECT_EQ(state().azul.score, 1);
}

TEST_F(Cycle, OneRequiredJudgeLostGoesStraightToTheOperator) {
  set_required(1);
  plug(1);
  step();
  start_clock();
  unplug(1);
  step();
  EXPECT_EQ(alert_kinds(), (std::vector<std::string>{"operator_fallback"}));
}

TEST_F(Cycle, ALossWithTheClockStoppedRaisesNoAlert) {
  plug(1);
  plug(2);
  step();
  start_clock();
  start_clock();  // paused again, still in "pelea"
  unplug(1);
  step();
  EXPECT_TRUE(alert_kinds().empty());
  EXPECT_EQ(slots()[0], id_of(1));  // the upkeep rests during a match
}

TEST_F(Cycle, BothBackDuringAOneJudgeRoundRestoresTwoJudges) {
  plug(1);
  plug(2);
  step();
  set_judge_degradation(*rt, 1);
  step();
  EXPECT_EQ(events(t::kInputAlertEvent),
            (std::vector<njson>{{{"kind", "judge_restored_full"},
                                 {"message", t::kThreadBackToTwo},
                                 {"round", 1},
                                 {"effectiveRequired", 2}}}));
  EXPECT_FALSE(judge_degradation_active(*rt));
}

TEST_F(Cycle, AFailedListingKeepsEverythingAndTheNextGoodOneRecovers) {
  plug(1);
  plug(2);
  step();
  clear_events();
  FakeSdl::world().listing_fails = true;
  FakeSdl::world().failed_count = 2;
  EXPECT_EQ(step(), kInputFailurePause);
  EXPECT_EQ(events(texts::kInputErrorEvent),
            (std::vector<njson>{{{"error", "joystick subsystem lost"}, {"graceMs", 3000}}}));
  {
    std::lock_guard lock(rt->input_mutex);
    EXPECT_FALSE(rt->input_manager.backend_ready);
    EXPECT_EQ(rt->input_manager.backend_message, "joystick subsystem lost");
    EXPECT_EQ(rt->input_manager.devices.size(), 2u);
  }
  EXPECT_EQ(slots(), (JudgeSlots{id_of(1), id_of(2)}));
  FakeSdl::world().listing_fails = false;
  EXPECT_EQ(step(), kInputCyclePause);
  auto status = events(texts::kInputStatusEvent);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0]["backendReady"], true);
  EXPECT_EQ(status[0]["backendMessage"], input::kInputActive);
}

TEST_F(Cycle, AListingFailureKeepsTheVotesThroughItsGraceAndPastItNoPressCountsForTwoJudges) {
  struct Case {
    const char* label;
    std::chrono::milliseconds failure;
    std::vector<std::int64_t> grace_ms;  // graceMs of each failed listing
    bool browser;                        // the browser layer took over
  };
  const Case cases[] = {{"within the grace", std::chrono::milliseconds(2000), {3000, 1000}, false},
                        {"past the grace", std::chrono::milliseconds(4000), {3000, 0}, true}};
  fight_with_two_pads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clock->advance(std::chrono::seconds(2));  // nothing open from the case before
    release(2, 14);
    step();
    const int before = state().rojo.score;
    hold(1, 14);  // J1 rojo_peto: open
    step();
    release(1, 14);
    step();
    clear_events();
    FakeSdl::world().listing_fails = true;
    FakeSdl::world().failed_count = 2;
    step();
    now += c.failure;
    step();
    std::vector<std::int64_t> grace;
    for (const auto& e : events(texts::kInputErrorEvent)) grace.push_back(e["graceMs"]);
    EXPECT_EQ(grace, c.grace_ms);
    if (c.browser) {
      // J2's pad, as the browser numbers it, votes as J1 on that road.
      RuntimeEnvironment env(*rt);
      auto res = submit_judge_vote(rt->engine_mutex, rt->match_engine, env,
                                   match_engine::JudgeVote{0, match_engine::Side::Rojo, 2, "peto", 0}, "ipc");
      ASSERT_TRUE(res.ok()) << res.error();
      EXPECT_EQ(res.value().status, "pending");
    }
    // The same press held across the return, read on J2's pad.
    hold(2, 14);
    FakeSdl::world().listing_fails = false;
    clear_events();
    step();
    // Two people agree within the grace; past it the one press never counts for J1 and J2.
    EXPECT_EQ(state().rojo.score - before, c.browser ? 0 : 2);
    const auto votes = events(texts::kJudgeVoteEvent);
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0]["judges"], c.browser ? njson{1} : (njson{0, 1}));
    // The pages heard of the backend's return before the vote.
    std::lock_guard l(sink->m);
    auto at = [&](std::string_view name) {
      return std::find_if(sink->events.begin(), sink->events.end(), [&](const auto& e) { return e.name == name; });
    };
    EXPECT_LT(at(texts::kInputStatusEvent), at(texts::kJudgeVoteEvent));
  }
}

TEST_F(Cycle, TheStatusIsSentOnlyWhenItChanges) {
  plug(1);
  step();
  step();
  step();
  EXPECT_EQ(events(texts::kInputStatusEvent).size(), 1u);
  hold(1, 3);
  step();
  EXPECT_EQ(events(texts::kInputStatusEvent).size(), 2u);
  EXPECT_EQ(events(texts::kInputStatusEvent).back()["devices"][0]["pressedCodes"], (njson{3}));
}

#ifdef KAVEL_SDL3_DOUBLE_DIR
TEST_F(Cycle, AThreadThatCannotStartLeavesTheStatusNotReady) {
  auto lib = sdl3::load_sdl3_from({std::string(KAVEL_SDL3_DOUBLE_DIR) + "/full/libSDL3.so.0"});
  ASSERT_TRUE(lib.ok()) << lib.error();
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.backend_ready = true;
  }
  bool started = start_controller_thread(rt, std::move(lib).value(), [](std::function<void()>, std::string& error) {
    error = "Resource temporarily unavailable";
    return false;
  });
  EXPECT_FALSE(started);
  auto status = events(texts::kInputStatusEvent);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0]["backendReady"], false);
  EXPECT_EQ(status[0]["backendMessage"], std::string(kControllerThreadFailed) + "Resource temporarily unavailable");
}
#endif

}  // namespace
