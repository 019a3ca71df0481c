#include "runtime/async_runtime.hpp"

#include "core/panic.hpp"

#include <atomic>
#include <exception>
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

}  // namespace kavel::runtime
