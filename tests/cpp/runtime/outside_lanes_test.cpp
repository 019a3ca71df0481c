// Calls to outside services run on their own lanes: stalled ones never hold the worker pool,
// each kind runs one call at a time in order, and a full lane takes no more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_runtime.hpp"
#include "test_deadline.hpp"

using namespace std::chrono_literals;
namespace rt = kavel::runtime;

namespace {

// Holds every stalled call until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock l(m);
    cv.wait_for(l, 30s, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard l(m);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(OutsideLanes, StalledCallsLeaveThePoolFreeAndRunOneAtATimePerKind) {
  rt::start_worker_pool(4);
  Gate gate;
  std::mutex m;
  std::vector<std::string> order;
  std::atomic<int> in_flight[3] = {0, 0, 0};
  std::atomic<int> most[3] = {0, 0, 0};
  std::atomic<int> finished{0};
  // Three kinds (more than enough to fill a pool of 4 if they ran there), each full.
  const std::string kinds[3] = {"test_lane_heartbeat", "test_lane_publish", "test_lane_commands"};
  const auto until_running = [&](int k) {
    for (auto end = std::chrono::steady_clock::now() + 10s; in_flight[k] == 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(1ms);
  };
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i <= rt::kOutsideWaiting; ++i) {
      // The first one running, the others waiting behind it.
      if (i == 1) until_running(k);
      ASSERT_TRUE(rt::spawn_outside(kinds[k], [&, k, i] {
        const int now = ++in_flight[k];
        for (int seen = most[k]; now > seen && !most[k].compare_exchange_weak(seen, now);) {}
        gate.wait();
        {
          std::lock_guard l(m);
          order.push_back(kinds[k] + "#" + std::to_string(i));
        }
        --in_flight[k];
        ++finished;
      }));
    }
    EXPECT_FALSE(rt::spawn_outside(kinds[k], [] {})) << "a full lane takes no more";
  }

  // The pool answers at once while every lane is stalled.
  for (int round = 0; round < 20; ++round) {
    std::promise<void> ran;
    const auto start = std::chrono::steady_clock::now();
    rt::spawn([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(kavel::test_wait::scaled(2s)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kavel::test_wait::scaled(500ms));
  }

  gate.release();
  const int total = 3 * static_cast<int>(rt::kOutsideWaiting + 1);
  for (auto until = std::chrono::steady_clock::now() + kavel::test_wait::scaled(30s); finished < total && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(finished, total);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(most[k], 1) << kinds[k];
    std::vector<std::string> mine;
    for (const auto& o : order)
      if (o.starts_with(kinds[k] + "#")) mine.push_back(o);
    ASSERT_EQ(mine.size(), rt::kOutsideWaiting + 1);
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i], kinds[k] + "#" + std::to_string(i));
  }
  // Emptied, the lane takes calls again.
  std::promise<void> again;
  ASSERT_TRUE(rt::spawn_outside(kinds[0], [&] { again.set_value(); }));
  EXPECT_EQ(again.get_future().wait_for(kavel::test_wait::scaled(5s)), std::future_status::ready);
}

}  // namespace
