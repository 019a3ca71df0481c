#pragma once
#include <atomic>
#include <functional>
#include <future>
#include <type_traits>

namespace kavel::shell {

// Runs a job and reports what escapes it (the process entry sets the runtime's panic
// guard); answers false when something escaped.
using JobGuard = bool (*)(const char* where, const std::function<void()>& job);
inline std::atomic<JobGuard>& main_job_guard() {
  static std::atomic<JobGuard> guard{nullptr};
  return guard;
}

// A job queued to the main thread: what escapes goes to the panic report, and the
// window loop goes on.
inline void run_main_job(const std::function<void()>& job) {
  if (JobGuard guard = main_job_guard().load()) {
    guard("main thread job", job);
    return;
  }
  try {
    job();
  } catch (...) {
  }
}

template <class F>
auto call_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto fut = task->get_future();
  run_on_main([task] { (*task)(); });
  return fut.get();  // rethrows, for the caller's own report, what escaped the job
}

}  // namespace kavel::shell
