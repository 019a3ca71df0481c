// The vote path (a vote that confirms a point, with its audit events) and the
// clock tick, on the production clock and identifiers unless said otherwise.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/engine.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/rules.hpp"
#include "core/match_engine/votes.hpp"
#include "runtime/engine_steps.hpp"

namespace me = kavel::match_engine;

namespace {

struct Bench {
  std::mutex mutex;
  me::EngineEnvironment env;  // no runtime around: events and tail are no-ops
  me::MatchEngine engine;

  Bench(std::shared_ptr<me::EngineClock> clock, int judges)
      : engine(me::make_match_engine(clock, std::make_shared<me::RandomUuidSource>())) {
    const auto rules = me::rules_from_config(
        {{"tiempoRound", 600}, {"pointGapActivo", false}, {"coincidenciasRequeridas", judges}});
    me::reset_match_engine(engine, me::reset_match_state(rules, *engine.clock, *engine.uuids));
    (void)me::configure_competitors(engine, "ANA", "BEA", "", "", "", "");
    (void)kavel::runtime::toggle_timer(mutex, engine, env);
  }
  me::JudgeVote vote(std::uint8_t judge) { return me::JudgeVote{judge, me::Side::Rojo, 2, "peto", 0}; }
};

// Two judges agree: J1 opens the vote, J2 confirms it (two submits per point).
void BM_VotePairConfirmsPoint(benchmark::State& st) {
  Bench b(std::make_shared<me::SystemEngineClock>(), 2);
  for (auto _ : st) {
    auto first = kavel::runtime::submit_judge_vote(b.mutex, b.engine, b.env, b.vote(0), "sdl3");
    auto second = kavel::runtime::submit_judge_vote(b.mutex, b.engine, b.env, b.vote(1), "sdl3");
    benchmark::DoNotOptimize(second);
    if (!second.ok() || second->status != me::kVoteStatusConfirmed) st.SkipWithError("not confirmed");
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_VotePairConfirmsPoint);

// One-coincidence rules: every vote confirms at once.
void BM_VoteConfirmsPointOneJudge(benchmark::State& st) {
  Bench b(std::make_shared<me::SystemEngineClock>(), 1);
  for (auto _ : st) {
    auto r = kavel::runtime::submit_judge_vote(b.mutex, b.engine, b.env, b.vote(0), "sdl3");
    benchmark::DoNotOptimize(r);
    if (!r.ok()) st.SkipWithError(r.error().c_str());
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_VoteConfirmsPointOneJudge);

// Tick of a running clock whose remaining time changes every call (updatedUtc rewritten).
void BM_TickRemainingChanges(benchmark::State& st) {
  auto clock = std::make_shared<me::FakeEngineClock>();
  Bench b(clock, 2);
  b.engine.clock_base_ms = 1'000'000'000'000ull;  // never runs out here
  for (auto _ : st) {
    clock->advance(std::chrono::milliseconds(1));
    me::tick_match_clock(b.engine);
    benchmark::DoNotOptimize(b.engine.live_state.remainingMs);
  }
}
BENCHMARK(BM_TickRemainingChanges);

// Tick within the same millisecond (what most 50 ms publisher ticks between steps cost).
void BM_TickNoChange(benchmark::State& st) {
  auto clock = std::make_shared<me::FakeEngineClock>();
  Bench b(clock, 2);
  for (auto _ : st) {
    me::tick_match_clock(b.engine);
    benchmark::DoNotOptimize(b.engine.live_state.remainingMs);
  }
}
BENCHMARK(BM_TickNoChange);

// Tick of a running clock on the production monotonic clock.
void BM_TickSystemClock(benchmark::State& st) {
  Bench b(std::make_shared<me::SystemEngineClock>(), 2);
  for (auto _ : st) {
    me::tick_match_clock(b.engine);
    benchmark::DoNotOptimize(b.engine.live_state.remainingMs);
  }
}
BENCHMARK(BM_TickSystemClock);

// One audit event alone (UUID, hash input, SHA-256, append), for comparison.
void BM_AppendAuditEvent(benchmark::State& st) {
  Bench b(std::make_shared<me::SystemEngineClock>(), 2);
  for (auto _ : st) me::append_audit_event(b.engine, "judge_vote", "J1 Rojo +2 peto => pending");
}
BENCHMARK(BM_AppendAuditEvent);

}  // namespace

BENCHMARK_MAIN();
