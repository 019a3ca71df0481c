#include "runtime/judge_supervisor.hpp"

#include <boost/asio/steady_timer.hpp>

#include "input/manager/texts.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime {

namespace me = match_engine;
namespace t = input::texts;

SteadyTime next_supervisor_deadline(SteadyTime previous, SteadyTime now) {
  SteadyTime next = previous + kSupervisorPeriod;
  if (next <= now) next += ((now - next) / kSupervisorPeriod + 1) * kSupervisorPeriod;
  return next;
}

void supervise_judges(AppRuntime& rt) {
  // 1.
  if (rt.manual_operator_mode.load()) return;
  // 2.
  const me::MatchState s = snapshot_match_state(rt);
  const std::uint8_t r = required_judges(s.rules.coincidencesRequired);
  (void)fill_lost_slots(rt, r);  // a pad plugged back takes a lost slot before the count
  const std::uint8_t a = available_judges(rt, r);
  // 3. A judge back during the operator fallback.
  if (rt.operator_fallback_active.load()) {
    if (a == 0) return;
    (void)end_operator_fallback(rt, r, a, s.currentRound, kSupervisorRestored);
  }
  // 4. Both judges back during a one-judge round.
  if (r == 2 && a >= 2 && judge_degradation_active(rt)) {
    clear_judge_degradation(rt);
    send_input_alert(rt, restored_full_alert(s.currentRound, t::kSupervisorBackToTwo));
    publish_match_state(rt);
  }
  // 5. Only while the fight clock runs.
  if (!s.running || s.phase != me::MatchPhase::Pelea) return;
  std::vector<std::uint8_t> missing;
  for (std::uint8_t j = 0; j < r; ++j)
    if (!judge_input_available(rt, j)) missing.push_back(j);
  if (missing.empty()) return;
  for (std::uint8_t j : missing) {
    if (phone_judge_live(rt, j)) continue;
    if (auto put = auto_assign_judge_device(rt, j))
      send_input_alert(rt, failover_alert(j, put->stableId,
                                          judge_name(j) + std::string(t::kSupervisorFailoverMiddle) + put->name));
  }
  std::vector<std::uint8_t> still;
  for (std::uint8_t j = 0; j < r; ++j)
    if (!judge_input_available(rt, j)) still.push_back(j);
  if (still.empty()) {
    if (r == 2 && judge_degradation_active(rt)) {
      clear_judge_degradation(rt);
      send_input_alert(rt, restored_full_alert(s.currentRound, t::kSupervisorBackToTwoAfterReplacement));
    }
    return;
  }
  const std::size_t left = r - still.size();
  if (r == 2 && left > 0) {
    if (judge_degradation_active(rt)) return;
    set_judge_degradation(rt, s.currentRound);
    send_input_alert(rt, degraded_round_alert(still, s.currentRound, r,
                                              judge_names(still) + std::string(t::kSupervisorDegradedMiddle) +
                                                  std::to_string(s.currentRound) + std::string(t::kDegradedTail)));
    return;
  }
  enter_operator_fallback(rt, still, judge_names(still) + std::string(t::kSupervisorFallbackTail));
}

namespace {

struct SupervisorLoop : std::enable_shared_from_this<SupervisorLoop> {
  std::shared_ptr<AppRuntime> rt;
  boost::asio::steady_timer timer;
  SteadyTime next;

  explicit SupervisorLoop(std::shared_ptr<AppRuntime> r) : rt(std::move(r)), timer(io()) {}

  void tick() {
    run_guarded("judge_availability_supervisor", [&] { supervise_judges(*rt); });
    const SteadyTime now = rt->now();
    const SteadyTime due = next_supervisor_deadline(next, now);
    timer.expires_after(due - now);
    next = due;
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->tick();
    });
  }
};

}  // namespace

void start_judge_supervisor(std::shared_ptr<AppRuntime> rt) {
  auto loop = std::make_shared<SupervisorLoop>(std::move(rt));
  loop->next = loop->rt->now();
  spawn([loop] { loop->tick(); });
}

}  // namespace kavel::runtime
