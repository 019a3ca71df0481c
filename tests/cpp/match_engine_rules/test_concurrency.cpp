// Votes, ticks and commands from several threads under the engine mutex.
#include <atomic>
#include <thread>

#include "rig.hpp"

namespace kavel::match_engine::testing {
namespace {

// The runtime's view, safe to share between threads.
struct SharedEnv : EngineEnvironment {
  // The counters are atomic so that callbacks arriving from several threads lose no increment,
  // whether or not the caller holds the engine mutex.
  std::atomic<int> emitted{0};
  std::atomic<int> published{0};
  void emit_judge_vote(const std::string&) override { ++emitted; }
  void publish_match_state() override { ++published; }
};

TEST(EngineThreads, VotesTicksAndCommandsInterleave) {
  auto clock = std::make_shared<FakeEngineClock>();
  auto uuids = std::make_shared<SequenceUuidSource>();
  // The point gap is switched off so that the points piled up below cannot end the fight. The
  // publisher moves the clock by only 300 × 3 = 900 ms in all.
  MatchRules rules = rules_from_config({{"tiempoRound", 600}, {"pointGapActivo", false}});
  MatchEngine engine = make_match_engine(clock, uuids);
  reset_match_engine(engine, reset_match_state(rules, *clock, *uuids));
  ASSERT_TRUE(configure_competitors(engine, "ANA", "BEA", "", "", "", "").ok());
  std::mutex mutex;
  SharedEnv env;
  ASSERT_TRUE(toggle_timer(mutex, engine, env).ok());

  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (std::uint8_t judge = 0; judge < 2; ++judge) {
    threads.emplace_back([&, judge] {
      for (int i = 0; i < kRounds; ++i) {
        JudgeVote v{judge, i % 2 ? Side::Azul : Side::Rojo, 2, "peto", 0};
        (void)submit_judge_vote(mutex, engine, env, v, judge == 0 ? "sdl3" : "mobile");
      }
    });
  }
  threads.emplace_back([&] {  // the publisher: ticks while the clock moves
    for (int i = 0; i < kRounds; ++i) {
      // The clock moves outside the mutex, so time can change while another thread is in the
      // middle of an engine call.
      clock->advance(std::chrono::milliseconds(3));
      std::lock_guard lock(mutex);
      tick_match_clock(engine);
    }
  });
  threads.emplace_back([&] {  // the operator: pauses, restarts and scores
    for (int i = 0; i < kRounds / 10; ++i) {
      (void)toggle_timer(mutex, engine, env);
      // Every third pass, from i = 0, pauses with a reason; the others pause without one.
      pause_timer(mutex, engine, i % 3 ? std::nullopt : std::optional<std::string>("pausa"));
      (void)toggle_timer(mutex, engine, env);
      // The lock comes only after the calls that are handed the mutex themselves: std::mutex is
      // not recursive, so holding it earlier would block this thread on itself.
      std::lock_guard lock(mutex);
      (void)apply_score(engine, Side::Azul, 1, "punio", "manual");
      (void)apply_gamjeom(engine, Side::Rojo, i % 2 ? -1 : 1, std::nullopt);
    }
  });
  for (auto& th : threads) th.join();

  std::lock_guard lock(mutex);
  tick_match_clock(engine);
  const MatchState& s = engine.live_state;
  // A lost or doubled update would show here: the counter must match the number of events, and
  // event i must carry number i + 1.
  EXPECT_EQ(s.sequence, engine.audit_events.size());
  EXPECT_FALSE(first_broken_link(engine.audit_events).has_value());
  for (std::size_t i = 0; i < engine.audit_events.size(); ++i)
    ASSERT_EQ(engine.audit_events[i].sequence, i + 1);
  EXPECT_EQ(env.emitted.load(), env.published.load());
  EXPECT_LE(engine.pending_votes.size(), 2u);
  // The operator gives azul 30 points by hand, so this holds even if no pair of votes ever agreed.
  EXPECT_GT(s.azul.score, 0);
}

}  // namespace
}  // namespace kavel::match_engine::testing
