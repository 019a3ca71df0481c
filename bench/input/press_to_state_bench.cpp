// From a judge's press on a controller to the `kavel:match-state` that carries its point,
// with the runtime as the program builds it (a real database in a temporary folder, the
// 50 ms publisher, the controller thread polling the test-double libSDL3.so.0 every 10 ms).
// One judge suffices, so each press is a point; the sides alternate so the gap never ends
// the match. Prints the median and the 99th percentile over 300 presses, from the press and
// from the cycle that saw it (its `kavel:input-button`).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "input/manager/texts.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/input_engine.hpp"
#include "runtime/publication.hpp"
#include "runtime/runtime_start.hpp"
#include "runtime/texts.hpp"
#include "sdl3_double_control.h"

#include "../latency_report.hpp"

namespace me = kavel::match_engine;
namespace rt = kavel::runtime;
using Clock = std::chrono::steady_clock;

namespace {

// Stamps the first input-button and the first state with a higher sequence after each press.
struct StampingSink final : rt::EventSink {
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t wanted_sequence = ~0ull;
  std::optional<Clock::time_point> seen, published;
  void emit(const std::string& event, const std::string& payload) override {
    const auto at = Clock::now();
    std::lock_guard l(m);
    if (event == kavel::input::texts::kInputButtonEvent && !seen) seen = at;
    if (event == rt::texts::kMatchStateEvent && !published &&
        nlohmann::json::parse(payload).value("sequence", 0ull) >= wanted_sequence) {
      published = at;
      cv.notify_all();
    }
  }
};

}  // namespace

using kavel::bench::ms;
using kavel::bench::report;

int main() {
  const std::string lib_path = std::string(KAVEL_SDL3_DOUBLE_DIR) + "/full/libSDL3.so.0";
  void* control = dlopen(lib_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!control) return 1;
  auto add = reinterpret_cast<decltype(&kavel_sdl3_double_add_device)>(dlsym(control, "kavel_sdl3_double_add_device"));
  auto set_button = reinterpret_cast<decltype(&kavel_sdl3_double_set_button)>(dlsym(control, "kavel_sdl3_double_set_button"));
  auto lib = kavel::sdl3::load_sdl3_from({lib_path});
  if (!lib.ok()) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  add(1, 1, "Pad", 0x054c, 0x0ce6, nullptr, 26, 0, 0);

  char tmpl[] = "/tmp/kavel-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto db = kavel::persistence::open_database(dir);
  if (!db.ok()) return 1;
  auto sink = std::make_shared<StampingSink>();
  auto created = rt::create_app_runtime(std::move(db).value(), [&] { rt::RuntimeDeps d; d.events = sink; return d; }());
  if (!created.ok()) return 1;
  std::shared_ptr<rt::AppRuntime> runtime = created.value();
  rt::start_worker_pool();
  {
    std::lock_guard lock(runtime->engine_mutex);
    me::start_new_match(runtime->match_engine, nlohmann::json{{"coincidenciasRequeridas", 1}});
  }
  rt::start_app_runtime(runtime, std::move(lib));
  // The upkeep puts the pad into J1 in the thread's first cycles.
  for (int i = 0; i < 100 && !rt::build_input_status(*runtime)["assignments"][0]["connected"].get<bool>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard lock(runtime->engine_mutex);
    if (!me::toggle_match_clock(runtime->match_engine).ok()) return 1;
  }
  rt::publish_match_state(*runtime);

  constexpr int kPresses = 300;
  std::vector<double> from_press, from_cycle;
  for (int i = 0; i < kPresses; ++i) {
    const int button = i % 2 ? 0 : 12;  // azul_punio, rojo_punio
    const std::uint64_t next = rt::snapshot_match_state(*runtime).sequence + 1;
    std::unique_lock l(sink->m);
    sink->wanted_sequence = next;
    sink->seen.reset();
    sink->published.reset();
    const auto t0 = Clock::now();
    set_button(1, button, 1);
    if (!sink->cv.wait_for(l, std::chrono::seconds(2), [&] { return sink->published.has_value(); })) {
      std::fprintf(stderr, "pulsación %d sin estado\n", i);
      return 1;
    }
    from_press.push_back(ms(*sink->published - t0));
    if (sink->seen) from_cycle.push_back(ms(*sink->published - *sink->seen));
    l.unlock();
    set_button(1, button, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the release is seen
  }
  report("press -> kavel:match-state", from_press);
  report("press seen by the cycle -> kavel:match-state", from_cycle);
  std::filesystem::remove_all(dir);
  std::fflush(stdout);
  std::_Exit(0);
}
