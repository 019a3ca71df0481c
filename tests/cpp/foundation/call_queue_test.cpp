// The main thread's queues: the pages' calls run in order a slice of time at a time, and a
// keyed job replaces the one of its key that still waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/call_queue.hpp"

using namespace kavel::shell;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  CallQueue::Clock fn() {
    return [this] { return now; };
  }
};

TEST(CallQueue, RunsCallsInOrderASliceAtATime) {
  FakeClock clock;
  CallQueue q(5ms, clock.fn());
  std::vector<int> ran;
  for (int i = 0; i < 10; ++i)
    q.push([&, i] {
      ran.push_back(i);
      clock.now += 2ms;  // each call takes 2 ms: three fit in a slice of 5 ms
    });
  EXPECT_TRUE(q.run_slice());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(q.run_slice());
  EXPECT_TRUE(q.run_slice());
  EXPECT_FALSE(q.run_slice());
  EXPECT_EQ(ran.size(), 10u);
  EXPECT_EQ(ran.back(), 9);
  EXPECT_FALSE(q.run_slice());  // nothing left: nothing runs
}

TEST(CallQueue, ASlowCallStillRunsAndACallsOwnCallsWaitTheirTurn) {
  FakeClock clock;
  CallQueue q(5ms, clock.fn());
  std::vector<std::string> ran;
  q.push([&] {
    ran.push_back("lenta");
    clock.now += 50ms;
    q.push([&] { ran.push_back("hija"); });
  });
  q.push([&] { ran.push_back("segunda"); });
  EXPECT_TRUE(q.run_slice());
  EXPECT_EQ(ran, (std::vector<std::string>{"lenta"}));
  EXPECT_FALSE(q.run_slice());
  EXPECT_EQ(ran, (std::vector<std::string>{"lenta", "segunda", "hija"}));
}

void drain(JobQueue& q) {
  while (auto job = q.pop()) (*job)();
}

TEST(JobQueue, AKeyedJobReplacesTheWaitingOneOfItsKeyAndTakesTheLaterPlace) {
  JobQueue q;
  std::vector<std::string> ran;
  auto job = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  EXPECT_TRUE(q.push(job("estado 1"), "estado"));  // idle: the caller has it drained
  EXPECT_FALSE(q.push(job("voto"), ""));
  EXPECT_FALSE(q.push(job("estado 2"), "estado"));
  EXPECT_FALSE(q.push(job("alerta"), "otra"));
  EXPECT_FALSE(q.push(job("estado 3"), "estado"));
  EXPECT_FALSE(q.push(job("voto 2"), ""));
  EXPECT_FALSE(q.push(job("voto 3"), ""));  // jobs without a key are all kept
  drain(q);
  EXPECT_EQ(ran, (std::vector<std::string>{"voto", "alerta", "estado 3", "voto 2", "voto 3"}));
  // Drained: the next push asks for a drain again, and a key that already went out is new.
  EXPECT_TRUE(q.push(job("estado 4"), "estado"));
  drain(q);
  EXPECT_EQ(ran.back(), "estado 4");
}

TEST(JobQueue, PushesFromManyThreadsAskForOneDrainAndLoseNothing) {
  JobQueue q;
  std::atomic<int> drains{0}, ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (q.push([&] { ++ran; })) ++drains;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(drains.load(), 1);
  drain(q);
  EXPECT_EQ(ran.load(), 4000);
}

}  // namespace
