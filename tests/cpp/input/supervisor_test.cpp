/*
 * Tests how the runtime decides whether a judge has a working input, and what one supervision pass
 * does when judges drop out or come back. The tests set the scene through the fixture (pads
 * plugged, input cycles stepped, the clock started), then edit the runtime's shared state under
 * the mutex that guards it to stage a loss or a heartbeat. A pass runs only where a test asks for
 * it, and its effect is read from the alert events, the match state, the slots and the degradation
 * flag. Events pile up until cleared, so a stage that wants only its own alerts must clear them
 * first.
 */
#include "input_fixture.hpp"
#include "runtime/judge_supervisor.hpp"

using namespace kavel;
using namespace kavel::runtime;
using njson = nlohmann::json;
namespace t = kavel::input::texts;

namespace {

// Writes phone heartbeats, browser reports and the backend flag straight into the runtime, so a
// test can choose any age without waiting for it.
class Availability : public kavel::testing::InputFixture {
 protected:
  // The key comes from the judge, so a second call for the same judge replaces the earlier
  // heartbeat. Judges count from zero here: 1 is the one shown as J2.
  void phone(std::uint8_t judge, SteadyTime seen) {
    std::lock_guard lock(rt->mobile_judge_pads.mutex);
    rt->mobile_judge_pads.value["phone-" + std::to_string(judge)] = {judge, seen};
  }
  // One time covers the whole list, so the pads of a report age together, and each call replaces
  // the previous report.
  void browser_pads(std::vector<std::optional<std::string>> pads, SteadyTime at) {
    std::lock_guard lock(rt->web_judge_pads.mutex);
    rt->web_judge_pads.value = {at, std::move(pads)};
  }
  // Changes the flag alone; slots and devices from an earlier step stay as they were.
  void backend(bool ready) {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.backend_ready = ready;
  }
};

// The slots come from the single step before the loop and stay the same for every row; only manual
// mode, the backend flag and the two ages vary.
TEST_F(Availability, ByManualModePhoneAgeBrowserPadAgeAndBackend) {
  using namespace std::chrono_literals;
  plug(1);
  step();  // J1 holds pad 1, J2 nothing
  struct Case {
    const char* what;
    bool manual, ready;
    // An empty age means no phone at all, or no browser report recent enough to count.
    std::optional<std::chrono::milliseconds> phone_age, pads_age;
    bool j1, j2;
  } cases[] = {
      {"controller only", false, true, {}, {}, true, false},
      {"manual mode: every judge", true, true, {}, {}, true, true},
      {"phone 7 s old still counts", false, true, 7000ms, {}, true, true},
      {"phone 8 s old is forgotten", false, true, 8000ms, {}, true, false},
      {"browser pads never count with the backend ready", false, true, {}, 0ms, true, false},
      {"browser pads 1.9 s old, backend down", false, false, {}, 1900ms, true, true},
      {"browser pads 2 s old, backend down", false, false, {}, 2000ms, false, false},
      {"backend down, no report: the controller does not count", false, false, {}, {}, false, false},
  };
  for (const auto& c : cases) {
    rt->manual_operator_mode.store(c.manual);
    backend(c.ready);
    {
      std::lock_guard lock(rt->mobile_judge_pads.mutex);
      // phone() can only add or replace an entry, so without this a row with no phone would
      // inherit the one from the row before.
      rt->mobile_judge_pads.value.clear();
    }
    // The rows place the limit above 7 s and no later than 8 s.
    if (c.phone_age) phone(1, now - *c.phone_age);
    // An empty list 10 s old stands for no report, and it overwrites what the previous row left.
    // The last row needs this, as it follows one that did report pads.
    browser_pads({}, now - 10s);
    if (c.pads_age) browser_pads({std::string("pad-a"), std::string("pad-b")}, now - *c.pads_age);
    EXPECT_EQ(judge_input_available(*rt, 0), c.j1) << c.what;
    EXPECT_EQ(judge_input_available(*rt, 1), c.j2) << c.what;
  }
}

// Liveness follows the latest heartbeat alone: the same phone goes from forgotten to live with one
// fresh time and no other step. Judge 2 has sent none, so it is not live.
TEST_F(Availability, ThePhoneHeartbeatBringsAJudgeBackAtOnce) {
  phone(1, now - std::chrono::seconds(8));
  EXPECT_FALSE(phone_judge_live(*rt, 1));
  phone(1, now);
  EXPECT_TRUE(phone_judge_live(*rt, 1));
  EXPECT_FALSE(phone_judge_live(*rt, 2));
}

class Supervisor : public Availability {
 protected:
  void tick() { supervise_judges(*rt); }
  // The fallback ended with a one-judge round; the clock waits for the operator.
  void expect_back_with_one_judge() {
    // Comparing the whole list also shows that nothing else was announced since the last clear.
    EXPECT_EQ(events(t::kInputAlertEvent),
              (std::vector<njson>{{{"kind", "operator_fallback_restored"},
                                   {"message", t::kSupervisorRestoredDegraded},
                                   {"round", 1},
                                   {"effectiveRequired", 1}}}));
    // Ending the fallback removes the pause reason but does not start the clock again.
    EXPECT_FALSE(state().safetyPauseReason.has_value());
    EXPECT_FALSE(state().running);
    // One judge of the two is present, so the reduced rule outlives the fallback.
    EXPECT_TRUE(judge_degradation_active(*rt));
  }
};

// Deadlines lie on t0 + n * 750 ms, and the result is strictly later than the current time: at
// exactly 750 ms the next one is 1500 ms.
TEST_F(Supervisor, DeadlinesKeepAFixedPeriodFromThePreviousOne) {
  using namespace std::chrono_literals;
  const SteadyTime t0 = now;
  EXPECT_EQ(next_supervisor_deadline(t0, t0 + 10ms), t0 + 750ms);
  EXPECT_EQ(next_supervisor_deadline(t0, t0 + 749ms), t0 + 750ms);
  // A late tick skips the deadlines already past, keeping the grid.
  EXPECT_EQ(next_supervisor_deadline(t0, t0 + 750ms), t0 + 1500ms);
  // At 2000 ms the deadlines 750 and 1500 are past, so 2250 is next. Counting from the late tick
  // would give 2750 and let the period drift.
  EXPECT_EQ(next_supervisor_deadline(t0, t0 + 2000ms), t0 + 2250ms);
}

// Three losses in a row, each starting from what the last one left: a spare takes over J1, then J2
// goes with no spare, then nobody remains.
TEST_F(Supervisor, ReplacesDegradesAndHandsOverAsJudgesGo) {
  plug(1);
  plug(2);
  step();
  start_clock();
  plug(3, "Reserva");
  step();
  // The controller vanishes between two cycles of the thread: the supervisor sees it first.
  {
    std::lock_guard lock(rt->input_mutex);
    // The first device is pad 1, held by J1. No step() follows, so the slot still names it when
    // the pass runs.
    rt->input_manager.devices.erase(rt->input_manager.devices.begin());
  }
  tick();
  EXPECT_EQ(events(t::kInputAlertEvent),
            (std::vector<njson>{{{"kind", "judge_failover"},
                                 {"message", "J1 reemplazado automáticamente por Reserva"},
                                 {"judge", 0},
                                 {"stableId", id_of(3, "Reserva")}}}));
  clear_events();
  {
    std::lock_guard lock(rt->input_mutex);
    auto& d = rt->input_manager.devices;
    // Pad 3 now serves J1, so no spare is left for J2 and the required count falls from 2 to 1.
    d.erase(std::remove_if(d.begin(), d.end(), [&](const auto& x) { return x.instanceId == 2; }), d.end());
  }
  tick();
  EXPECT_EQ(events(t::kInputAlertEvent),
            (std::vector<njson>{{{"kind", "judge_degraded_round"},
                                 {"message", "J2 sin conexión · round 1 continúa automáticamente con 1 juez / 1 "
                                             "coincidencia; al entrar un segundo juez vuelve a 2/2"},
                                 {"judges", {1}},
                                 {"round", 1},
                                 {"effectiveRequired", 1},
                                 {"configuredRequired", 2}}}));
  tick();  // already degraded: nothing more
  EXPECT_EQ(events(t::kInputAlertEvent).size(), 1u);

  clear_events();
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.devices.clear();
  }
  tick();
  const std::string reason = "J1 / J2 sin conexión · KAVEL pausó el reloj y habilitó control por teclado/mouse";
  EXPECT_EQ(events(t::kInputAlertEvent),
            (std::vector<njson>{{{"kind", "operator_fallback"},
                                 {"message", reason},
                                 {"judges", {0, 1}},
                                 {"effectiveRequired", 0}}}));
  // The alert's text is also the pause reason kept in the match state.
  EXPECT_EQ(state().safetyPauseReason, reason);
  EXPECT_FALSE(state().running);
  tick();  // no judge yet: nothing
  EXPECT_EQ(events(t::kInputAlertEvent).size(), 1u);

  // A phone for J2: one judge back, the fallback ends with a one-judge round.
  clear_events();
  // Judge 1 is J2. The phone counts although the device list is still empty.
  phone(1, now);
  tick();
  expect_back_with_one_judge();
}

// The reduced round is set by hand while both pads are present, so the first pass finds two judges
// and lifts it. The clock was never started, so this does not depend on it running.
TEST_F(Supervisor, BothJudgesBackEndTheOneJudgeRound) {
  plug(1);
  plug(2);
  step();
  set_judge_degradation(*rt, 1);
  tick();
  EXPECT_EQ(events(t::kInputAlertEvent),
            (std::vector<njson>{{{"kind", "judge_restored_full"},
                                 {"message", t::kSupervisorBackToTwo},
                                 {"round", 1},
                                 {"effectiveRequired", 2}}}));
  EXPECT_FALSE(judge_degradation_active(*rt));
}

// Two passes run with every device gone, the first in manual mode with the clock running, the
// second with manual mode off and the clock stopped. Either condition is enough to keep the
// supervisor silent.
TEST_F(Supervisor, RestsInManualModeOutsideTheFightAndWithTheClockStopped) {
  plug(1);
  plug(2);
  step();
  start_clock();
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.devices.clear();
  }
  rt->manual_operator_mode.store(true);
  tick();
  rt->manual_operator_mode.store(false);
  start_clock();  // paused
  tick();
  // Nothing was cleared between the two passes, so this covers both.
  EXPECT_TRUE(events(t::kInputAlertEvent).empty());
  EXPECT_FALSE(rt->operator_fallback.active());
}

// With two judges required, a first loss leads to a one-judge round. With one required there is no
// smaller round to fall back to, so the operator takes over at once.
TEST_F(Supervisor, OneRequiredJudgeLostGoesStraightToTheOperator) {
  set_required(1);
  plug(1);
  step();
  start_clock();
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.devices.clear();
  }
  tick();
  ASSERT_EQ(alert_kinds(), (std::vector<std::string>{"operator_fallback"}));
  // J2 is not required here, so its empty slot is not reported as lost.
  EXPECT_EQ(events(t::kInputAlertEvent)[0]["message"],
            "J1 sin conexión · KAVEL pausó el reloj y habilitó control por teclado/mouse");
}

TEST_F(Supervisor, APadPluggedBackTakesALostSlotAndEndsTheFallback) {
  plug(1);
  plug(2);
  step();
  start_clock();
  unplug(1);
  unplug(2);
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.devices.clear();  // gone before the thread saw it
  }
  tick();
  ASSERT_EQ(alert_kinds(), (std::vector<std::string>{"operator_fallback"}));
  clear_events();
  // A pad plugged back comes as a new instance.
  auto arrive = [&](std::uint32_t id) {
    plug(id);
    std::lock_guard lock(rt->input_mutex);
    InputDeviceStatus d;
    d.instanceId = id;
    d.name = "Pad " + std::to_string(id);
    d.stableId = id_of(id);
    rt->input_manager.devices.push_back(d);
  };
  arrive(5);
  tick();
  expect_back_with_one_judge();
  // With both slots lost, the first arrival goes to J1.
  EXPECT_EQ(slots()[0], id_of(5));

  // The second, with the clock still stopped: the full rule is back.
  clear_events();
  arrive(6);
  tick();
  // Pad 5 keeps J1, and pad 6 fills the slot that is still lost.
  EXPECT_EQ(slots(), (JudgeSlots{id_of(5), id_of(6)}));
  EXPECT_EQ(alert_kinds(), (std::vector<std::string>{"judge_restored_full"}));
  EXPECT_FALSE(judge_degradation_active(*rt));
}

// Judges keep counting for less than 3 s after the first failed listing: at 2900 ms they still do,
// at 3000 ms they no longer do.
TEST_F(Supervisor, AShortListingFailureWhileTheClockRunsIsNoDisconnection) {
  using namespace std::chrono_literals;
  plug(1);
  plug(2);
  step();
  start_clock();
  clear_events();
  kavel::testing::FakeSdl::world().listing_fails = true;
  struct Case {
    std::chrono::milliseconds since_first_failure;
    bool judges_count;
  } cases[] = {{0ms, true}, {1500ms, true}, {2900ms, true}, {3000ms, false}};
  const SteadyTime first = now;
  for (const auto& c : cases) {
    // Set from the first failure rather than added up, so each row's figure is the whole time
    // since then.
    now = first + c.since_first_failure;
    EXPECT_EQ(step(), kInputFailurePause);
    EXPECT_EQ(judge_input_available(*rt, 0), c.judges_count) << c.since_first_failure.count();
    EXPECT_EQ(judge_input_available(*rt, 1), c.judges_count) << c.since_first_failure.count();
    // No pass runs at 3000 ms: it would start the operator fallback and stop the clock, and the
    // recovery check below needs the clock still running.
    if (c.judges_count) {
      tick();
      EXPECT_TRUE(alert_kinds().empty()) << c.since_first_failure.count();
      EXPECT_TRUE(state().running);
    }
  }
  // Listing again: the slots are as they were, the clock still runs, nothing was said.
  kavel::testing::FakeSdl::world().listing_fails = false;
  step();
  tick();
  EXPECT_TRUE(alert_kinds().empty());
  EXPECT_TRUE(state().running);
  EXPECT_EQ(slots(), (JudgeSlots{id_of(1), id_of(2)}));

  // A failure that outlasts the grace is an outage: the operator takes over, and no pad
  // still in its slot is announced as its own replacement.
  kavel::testing::FakeSdl::world().listing_fails = true;
  step();
  // The failed step before this gives the outage its starting time; 4 s later it is past the 3 s
  // limit.
  now += 4s;
  step();
  tick();
  EXPECT_EQ(alert_kinds(), (std::vector<std::string>{"operator_fallback"}));
  EXPECT_FALSE(state().running);
}

}  // namespace
