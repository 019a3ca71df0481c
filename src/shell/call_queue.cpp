#include "shell/call_queue.hpp"

#include <algorithm>

namespace kavel::shell {

bool CallQueue::run_slice() {
  const auto end = clock_() + slice_;
  while (!calls_.empty()) {
    // Taken off first: a call may add calls, and those wait for their turn.
    auto call = std::move(calls_.front());
    calls_.pop_front();
    call();
    if (clock_() >= end) break;
  }
  return !calls_.empty();
}

bool JobQueue::push(std::function<void()> job, std::string key) {
  std::lock_guard lock(m_);
  if (!key.empty()) {
    auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.key == key; });
    if (same != jobs_.end()) jobs_.erase(same);  // at most one waits per key
  }
  jobs_.push_back({std::move(job), std::move(key)});
  if (draining_) return false;
  draining_ = true;
  return true;
}

std::optional<std::function<void()>> JobQueue::pop() {
  std::lock_guard lock(m_);
  if (jobs_.empty()) {
    draining_ = false;
    return std::nullopt;
  }
  auto job = std::move(jobs_.front().run);
  jobs_.pop_front();
  return job;
}

}  // namespace kavel::shell
