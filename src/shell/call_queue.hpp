#pragma once
// The two queues of the main thread. No GTK here.
// - CallQueue: the pages' command calls, run in the order they came, a slice of time at a
//   time: between two slices the window loop draws and reads what else came.
// - JobQueue: jobs for the main thread from any thread, in order; a job given a key
//   replaces a job of the same key that still waits (the newer one takes its own place at
//   the end), so a page is not sent a state that a newer one already replaces.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kavel::shell {

class CallQueue {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CallQueue(std::chrono::microseconds slice, Clock clock = std::chrono::steady_clock::now)
      : slice_(slice), clock_(std::move(clock)) {}

  void push(std::function<void()> call) { calls_.push_back(std::move(call)); }
  // Runs calls in order until none is left or the slice is spent (always at least one);
  // true when some are left for the next slice.
  bool run_slice();
  std::size_t size() const { return calls_.size(); }

 private:
  std::chrono::microseconds slice_;
  Clock clock_;
  std::deque<std::function<void()>> calls_;
};

class JobQueue {
 public:
  // True when the queue was idle: the caller has a drain run.
  bool push(std::function<void()> job, std::string key = {});
  // The next job; none when the queue is empty, which makes it idle again.
  std::optional<std::function<void()>> pop();

 private:
  struct Job {
    std::function<void()> run;
    std::string key;
  };
  std::mutex m_;
  std::deque<Job> jobs_;
  bool draining_ = false;
};

}  // namespace kavel::shell
