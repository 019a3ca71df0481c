#include "runtime/async_runtime.hpp"

#include "core/panic.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace kavel::runtime {
namespace {

// Never destroyed: the detached workers run it until the process ends, so a
// destructor at exit would tear it down under them.
boost::asio::io_context& context() {
  static auto* ctx = new boost::asio::io_context;
  return *ctx;
}

std::atomic<PanicReporter> g_reporter{nullptr};

// One outside kind: its waiting calls and the thread that runs them in order.
struct Lane {
  std::mutex m;
  std::condition_variable ready;
  std::deque<std::function<void()>> waiting;
  bool running = false;
};

void run_lane(Lane& lane) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(lane.m);
      lane.ready.wait(l, [&] { return !lane.waiting.empty(); });
      job = std::move(lane.waiting.front());
      lane.waiting.pop_front();
      lane.running = true;
    }
    run_guarded("outside call", job);
    std::lock_guard l(lane.m);
    lane.running = false;
  }
}

// Never destroyed, like the pool: the lanes' detached threads run until the process ends.
Lane& lane_of(std::string_view kind) {
  static std::mutex m;
  static auto* lanes = new std::map<std::string, Lane*, std::less<>>;
  std::lock_guard l(m);
  if (auto it = lanes->find(kind); it != lanes->end()) return *it->second;
  auto* lane = new Lane;
  lanes->emplace(std::string(kind), lane);
  std::thread([lane] { run_lane(*lane); }).detach();
  return *lane;
}
std::once_flag g_pool_once;

}  // namespace

void set_panic_reporter(PanicReporter reporter) { g_reporter.store(reporter); }

void report_panic(const std::string& where, const std::string& message) {
  std::string report = "panicked at " + where + ":\n" + message;
  if (auto r = g_reporter.load()) r(report);
}

bool run_guarded(const char* where, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const PanicError& e) {
    report_panic(e.location, e.what());
  } catch (const std::exception& e) {
    report_panic(where, e.what());
  } catch (...) {
    report_panic(where, "excepción desconocida");
  }
  return false;
}

void start_worker_pool(unsigned threads) {
  std::call_once(g_pool_once, [threads] {
    static auto guard = boost::asio::make_work_guard(context());
    for (unsigned i = 0; i < threads; ++i) {
      std::thread([] {
        for (;;) {
          // A task that escapes is reported by spawn's wrapper; keep the worker alive.
          if (run_guarded("worker", [] { context().run(); })) break;
        }
      }).detach();
    }
  });
}

boost::asio::io_context& io() { return context(); }

void spawn(std::function<void()> fn) {
  boost::asio::post(context(), [fn = std::move(fn)] { run_guarded("task", fn); });
}

void spawn_own_thread(std::function<void()> fn) {
  std::thread([fn = std::move(fn)] { run_guarded("outside call", fn); }).detach();
}

bool spawn_outside(std::string_view kind, std::function<void()> fn) {
  Lane& lane = lane_of(kind);
  {
    std::lock_guard l(lane.m);
    // The running call and the waiting ones, whether or not the lane has taken the first yet.
    if (lane.waiting.size() + (lane.running ? 1 : 0) > kOutsideWaiting) return false;
    lane.waiting.push_back(std::move(fn));
  }
  lane.ready.notify_one();
  return true;
}

}  // namespace kavel::runtime
