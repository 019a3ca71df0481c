/*
 * Checks how an operator fallback ends once a judge is back, and what happens to the safety pause
 * that came with it. Each fixture test enters the fallback through enter_fallback, calls
 * end_operator_fallback, then compares the returned FallbackExit with the runtime's state, the
 * audit events and the messages in the sink. The fallback flag and the pause are separate: either
 * can outlast the other, and the tests cover both ways round.
 */
#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/match_engine/clock.hpp"
#include "input/manager/texts.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

using namespace kavel::runtime;
using namespace kavel::runtime::testing;
namespace t = kavel::input::texts;
namespace me = kavel::match_engine;
using njson = nlohmann::json;

namespace {

// A supervisor reason is the missing judges followed by a fixed tail. The table below also tries
// the tail after "J2" alone.
const std::string kSupervisorReason = std::string("J1 / J2") + std::string(t::kSupervisorFallbackTail);

// This check decides whether a returning judge may lift a pause, so an injury or an empty reason
// must not match. Shorter wordings such as "J1 desconectado" match as well as the full texts.
TEST(JudgesMissingReason, RecognisesEveryReasonTheFallbackWrites) {
  struct Case {
    std::string reason;
    bool missing;
  } cases[] = {
      {std::string(t::kThreadFallback), true},
      {kSupervisorReason, true},
      {"J2" + std::string(t::kSupervisorFallbackTail), true},
      {"J1 desconectado", true},
      {"ningún juez disponible", true},
      {"Lesión de competidor", false},
      {"sin jueces", false},  // case-sensitive
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_judges_missing_reason(c.reason), c.missing) << c.reason;
}

class FallbackExitTest : public RuntimeFixture {
 protected:
  std::shared_ptr<AppRuntime> rt;

  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
  }
  // The runtime's saver writes into the folder: stop it before the folder goes.
  void TearDown() override {
    rt.reset();
    RuntimeFixture::TearDown();
  }
  // Pauses the match first and then raises the fallback, with the engine mutex released in
  // between. Neither step publishes a match state, so the tests can count the exit's own event.
  void enter_fallback(const std::string& reason) {
    {
      std::lock_guard lock(rt->engine_mutex);
      me::start_safety_pause(rt->match_engine, reason);
    }
    raise_operator_fallback(*rt);
  }
  // The audit log keeps growing through a test, so callers compare with a count taken before the
  // exit.
  std::size_t cleared_events() {
    std::lock_guard lock(rt->engine_mutex);
    const auto& ev = rt->match_engine.audit_events;
    return std::count_if(ev.begin(), ev.end(), [](const me::MatchEventRecord& e) { return e.kind == "safety_cleared"; });
  }
  // An empty result means the match is not in a safety pause.
  std::optional<std::string> reason() {
    std::lock_guard lock(rt->engine_mutex);
    return rt->match_engine.live_state.safetyPauseReason;
  }
  std::size_t published() { return sink->payloads(std::string(texts::kMatchStateEvent)).size(); }
  std::vector<njson> alerts() {
    std::vector<njson> out;
    for (const auto& p : sink->payloads(std::string(t::kInputAlertEvent))) out.push_back(njson::parse(p));
    return out;
  }
};

// The exit is degraded when fewer judges are available than required, and the effective number is
// the smaller of the two. With 2 required and 1 available the round goes on with 1; with 2 and 2,
// or 1 and 1, it is a full restore.
TEST_F(FallbackExitTest, ChoosesTheRoundAndSendsTheCallersAlert) {
  struct Case {
    std::uint8_t required, available;
    bool degraded_before;
    const FallbackRestoredAlert* alert;
    bool degraded_after;
    int effective;
    std::string_view message;
  } cases[] = {
      {2, 1, false, &kControllerThreadRestored, true, 1, t::kThreadRestoredDegraded},
      {2, 2, true, &kControllerThreadRestored, false, 2, t::kThreadRestoredFull},
      {2, 1, false, &kSupervisorRestored, true, 1, t::kSupervisorRestoredDegraded},
      {2, 2, true, &kSupervisorRestored, false, 2, t::kSupervisorRestoredFull},
      {1, 1, true, &kSupervisorRestored, false, 1, t::kSupervisorRestoredFull},
      {2, 1, false, nullptr, true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.required) + "/" + std::to_string(c.available));
    sink->events.clear();
    // Starts each case from the opposite state, so the exit itself has to set or clear the
    // degradation.
    if (c.degraded_before) set_judge_degradation(*rt, 1); else clear_judge_degradation(*rt);
    enter_fallback(kSupervisorReason);
    const std::size_t before = cleared_events();

    auto alert = c.alert ? std::optional<FallbackRestoredAlert>(*c.alert) : std::nullopt;
    // Round 3 differs from the round 1 used in the set-up above, so the stored round can only come
    // from this call.
    FallbackExit exit = end_operator_fallback(*rt, c.required, c.available, 3, alert);

    EXPECT_TRUE(exit.ended);
    EXPECT_TRUE(exit.pause_cleared);
    EXPECT_EQ(exit.degraded, c.degraded_after);
    EXPECT_EQ(judge_degradation_active(*rt), c.degraded_after);
    if (c.degraded_after) {
      std::lock_guard lock(rt->judge_degradation.mutex);
      EXPECT_EQ(rt->judge_degradation.value.round, 3);
    }
    EXPECT_FALSE(rt->operator_fallback.active());
    EXPECT_FALSE(reason().has_value());
    EXPECT_EQ(cleared_events(), before + 1);
    EXPECT_EQ(published(), 1u);
    auto sent = alerts();
    if (!c.alert) {
      // Without an alert the exit still lifts the pause and publishes the match state; only the
      // message is left out.
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole object, so an extra or missing field fails too.
    EXPECT_EQ(sent[0], (njson{{"kind", "operator_fallback_restored"},
                              {"message", c.message},
                              {"round", 3},
                              {"effectiveRequired", c.effective}}));
  }
}

TEST_F(FallbackExitTest, DoesNothingWithoutAFallbackOrWithoutAJudge) {
  enter_fallback(std::string(t::kThreadFallback));
  // Zero available judges leaves the fallback active, whatever the required number.
  EXPECT_FALSE(end_operator_fallback(*rt, 2, 0, 1, kSupervisorRestored).ended);
  EXPECT_TRUE(rt->operator_fallback.active());

  // Drops the fallback but leaves its pause. The next call has enough judges and still does
  // nothing, because there is no fallback to end.
  drop_operator_fallback(*rt);
  EXPECT_FALSE(end_operator_fallback(*rt, 2, 2, 1, kSupervisorRestored).ended);
  EXPECT_TRUE(reason().has_value());
  EXPECT_EQ(published(), 0u);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(FallbackExitTest, LeavesAnotherPauseReasonInPlace) {
  enter_fallback("Lesión de competidor");
  FallbackExit exit = end_operator_fallback(*rt, 2, 2, 1, kControllerThreadRestored);
  // The fallback ends although the pause stays: a judge's return says nothing about an injury. The
  // direct call at the end of the test holds to the same rule.
  EXPECT_TRUE(exit.ended);
  EXPECT_FALSE(exit.pause_cleared);
  EXPECT_EQ(reason(), "Lesión de competidor");
  EXPECT_EQ(cleared_events(), 0u);
  EXPECT_FALSE(clear_judges_missing_pause(*rt));
}

// The controller thread, the supervisor and the phone-pad path see the same judge come
// back at once: one of them ends the fallback, the pause is lifted once.
TEST_F(FallbackExitTest, ThreeWaysOutRacingEndOneFallbackOnce) {
  // Repeats the race because the threads interleave differently from run to run.
  for (int round = 0; round < 50; ++round) {
    sink->events.clear();
    enter_fallback(kSupervisorReason);
    const std::size_t before = cleared_events();
    std::atomic<int> ended{0};
    std::atomic<bool> go{false};
    // Holds the threads at a common start, so that their calls overlap instead of running in the
    // order of creation.
    auto wait = [&] {
      while (!go.load()) std::this_thread::yield();
    };
    std::thread thread([&] {
      wait();
      ended += end_operator_fallback(*rt, 2, 1, 1, kControllerThreadRestored).ended;
    });
    std::thread supervisor([&] {
      wait();
      ended += end_operator_fallback(*rt, 2, 1, 1, kSupervisorRestored).ended;
    });
    std::thread phone([&] {
      wait();
      // This way out sends no alert, so a round it wins has none and the check below allows zero
      // or one. Its extra attempt to clear the pause may meet one already lifted, and must not log
      // a second "safety_cleared".
      ended += end_operator_fallback(*rt, 2, 1, 1, std::nullopt).ended;
      clear_judges_missing_pause(*rt);
    });
    go.store(true);
    // All joins come before the first ASSERT: returning with a joinable std::thread would
    // terminate the program.
    thread.join();
    supervisor.join();
    phone.join();
    ASSERT_EQ(ended.load(), 1);
    ASSERT_EQ(cleared_events(), before + 1);
    ASSERT_LE(alerts().size(), 1u);
    ASSERT_FALSE(reason().has_value());
  }
}

}  // namespace
