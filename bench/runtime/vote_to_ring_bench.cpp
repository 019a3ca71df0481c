// From a judge vote to the LAN ESTADO_COMBATE_PUBLICO in the broadcast ring, with the
// runtime as the program builds it (a real database in a temporary folder, the 50 ms
// publisher running). Prints the median and the 99th percentile over 1000 votes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/new_match.hpp"
#include "core/match_engine/votes.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/judges.hpp"
#include "runtime/publication.hpp"

#include "../latency_report.hpp"

namespace me = kavel::match_engine;
namespace rt = kavel::runtime;
using Clock = std::chrono::steady_clock;

namespace {

// Drops the runtime's events, so no event consumer adds to the measured times.
struct NullSink final : rt::EventSink {
  void emit(const std::string&, const std::string&) override {}
};

}  // namespace

using kavel::bench::ms;
using kavel::bench::report;

int main() {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/kavel-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto db = kavel::persistence::open_database(dir);
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }
  auto created = rt::create_app_runtime(std::move(db).value(), [&] { rt::RuntimeDeps d; d.events = std::make_shared<NullSink>(); return d; }());
  if (!created.ok()) return 1;
  std::shared_ptr<rt::AppRuntime> runtime = created.value();
  rt::start_worker_pool();
  rt::start_match_state_publisher(runtime);

  {
    // The block releases engine_mutex before toggle_timer is handed the same mutex.
    std::lock_guard lock(runtime->engine_mutex);
    me::start_new_match(runtime->match_engine, nlohmann::json{{"coincidenciasRequeridas", 1}});
  }
  rt::RuntimeEnvironment env(*runtime);
  if (!rt::toggle_timer(runtime->engine_mutex, runtime->match_engine, env).ok()) return 1;
  rt::publish_match_state(*runtime);

  // The receiver stamps each public state as it arrives in the ring.
  auto receiver = runtime->lan_broadcast->subscribe();
  std::mutex m;
  std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals;
  std::atomic<bool> done{false};
  std::thread listener([&] {
    // The 20 ms limit on each wait lets the loop see `done` even when the ring is quiet.
    while (!done) {
      auto r = receiver.recv_for(std::chrono::milliseconds(20));
      if (!r || !r->message) continue;
      // Stamped before the parse, which keeps the JSON work out of the figure.
      const auto at = Clock::now();
      auto j = nlohmann::json::parse(*r->message);
      if (j.value("comandoAccion", "") != "ESTADO_COMBATE_PUBLICO") continue;
      std::lock_guard l(m);
      arrivals.emplace_back(j.value("sequence", 0ull), at);
    }
  });

  constexpr int kVotes = 1000;
  std::vector<double> to_ring, whole_call;
  std::vector<std::pair<std::uint64_t, Clock::time_point>> sent;
  for (int i = 0; i < kVotes; ++i) {
    // Even votes go to Rojo and odd ones to Azul, so the two sides never differ by more than one
    // point. The vote time is read before t0, so that read is not measured.
    me::JudgeVote vote{0, i % 2 ? me::Side::Azul : me::Side::Rojo, 1, "punio",
                       rt::read_vote_time(runtime->engine_mutex, runtime->match_engine)};
    const auto t0 = Clock::now();
    auto r = rt::submit_judge_vote(runtime->engine_mutex, runtime->match_engine, env, vote, "ipc");
    whole_call.push_back(ms(Clock::now() - t0));
    if (!r.ok()) {
      std::fprintf(stderr, "voto %d: %s\n", i, r.error().c_str());
      return 1;
    }
    // The sequence read after the call is the key that later pairs this vote with its arrival.
    sent.emplace_back(rt::snapshot_match_state(*runtime).sequence, t0);
  }
  // Two periods of the 50 ms publisher, for the last states to arrive before the listener stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  listener.join();
  {
    std::lock_guard l(m);
    for (const auto& [seq, t0] : sent) {
      // Arrivals are in time order, so this finds the earliest one with the vote's sequence. A
      // vote without a match adds no sample, and the printed n can then be below 1000.
      auto it = std::find_if(arrivals.begin(), arrivals.end(), [&](const auto& a) { return a.first == seq && a.second >= t0; });
      if (it != arrivals.end()) to_ring.push_back(ms(it->second - t0));
    }
  }
  report("vote -> ESTADO_COMBATE_PUBLICO in the ring", to_ring);
  report("vote call with tail, save included", whole_call);
  std::filesystem::remove_all(dir);
  std::fflush(stdout);
  // Ends the process without running destructors while the runtime's threads still exist. It need
  // not flush stdio either, hence the fflush and the folder removal before it.
  std::_Exit(0);
}
