/*
 * Runs a timer loop on the worker pool whose ticks compare the round with the judges that are
 * there. A tick first fills lost slots and takes judges back; after that, and only with the clock
 * running in Pelea, it looks for losses, replaces what it can and applies the step for the judges
 * still missing. One match snapshot serves the whole tick, while availability is asked again after
 * the replacements.
 */
#include "runtime/judge_supervisor.hpp"

#include <boost/asio/steady_timer.hpp>

#include "input/manager/texts.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judge_step.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime {

namespace me = match_engine;
namespace t = input::texts;

SteadyTime next_supervisor_deadline(SteadyTime previous, SteadyTime now) {
  SteadyTime next = previous + kSupervisorPeriod;
  // Keeps the deadlines on the original grid after a late tick. With `previous` at 0 and `now` at
  // 2000 ms, `next` starts at 750, 1250 / 750 gives 1, and two more periods make 2250. A `next`
  // equal to `now` also moves on, so the result is later than `now`.
  if (next <= now) next += ((now - next) / kSupervisorPeriod + 1) * kSupervisorPeriod;
  return next;
}

namespace {

std::vector<std::uint8_t> missing_judges(AppRuntime& rt, std::uint8_t r) {
  std::vector<std::uint8_t> missing;
  for (std::uint8_t j = 0; j < r; ++j)
    if (!judge_input_available(rt, j)) missing.push_back(j);
  return missing;
}

// A free controller for each missing judge a phone does not cover.
void replace_missing(AppRuntime& rt, const std::vector<std::uint8_t>& missing) {
  for (std::uint8_t j : missing) {
    // The list was made a moment ago; a phone heard since then covers its slot and needs no
    // controller.
    if (phone_judge_live(rt, j)) continue;
    if (auto put = auto_assign_judge_device(rt, j))
      send_input_alert(rt, failover_alert(j, put->stableId,
                                          judge_name(j) + std::string(t::kSupervisorFailoverMiddle) + put->name));
  }
}

// The step the judges still missing after the replacements call for.
void apply_loss(AppRuntime& rt, const me::MatchState& s, std::uint8_t r, const std::vector<std::uint8_t>& still) {
  // `still` holds at most `r` slots, so the subtraction cannot go below zero. Losses count here
  // because the caller has checked the clock and the phase.
  const JudgeView v = judge_view(rt, r, static_cast<std::uint8_t>(r - still.size()), true);
  switch (decide_judge_step(v)) {
    case JudgeStep::Restore:
      clear_judge_degradation(rt);
      send_input_alert(rt, restored_full_alert(s.currentRound, t::kSupervisorBackToTwoAfterReplacement));
      break;
    case JudgeStep::Degrade:
      set_judge_degradation(rt, s.currentRound);
      send_input_alert(rt, degraded_round_alert(still, s.currentRound, r,
                                                judge_names(still) + std::string(t::kSupervisorDegradedMiddle) +
                                                    std::to_string(s.currentRound) + std::string(t::kDegradedTail)));
      break;
    case JudgeStep::HandOver:
      enter_operator_fallback(rt, still, judge_names(still) + std::string(t::kSupervisorFallbackTail));
      break;
    case JudgeStep::Nothing:
      break;
  }
}

}  // namespace

void supervise_judges(AppRuntime& rt) {
  if (rt.manual_operator_mode.load()) return;
  const me::MatchState s = snapshot_match_state(rt);
  const std::uint8_t r = required_judges(s.rules.coincidencesRequired);
  (void)fill_lost_slots(rt, r);  // a pad plugged back takes a lost slot before the count
  // False means the fallback still holds, so the operator already scores and there is no further
  // loss to handle.
  if (!take_judges_back(rt, r, s.currentRound, kSupervisorRestored, t::kSupervisorBackToTwo)) return;
  // Losses only while the fight clock runs.
  if (!s.running || s.phase != me::MatchPhase::Pelea) return;
  const std::vector<std::uint8_t> missing = missing_judges(rt, r);
  if (missing.empty()) return;
  replace_missing(rt, missing);
  apply_loss(rt, s, r, missing_judges(rt, r));
}

namespace {

// Owned by its own pending wait: each handler holds a shared pointer to the loop, so it lives as
// long as a tick is queued or running.
struct SupervisorLoop : std::enable_shared_from_this<SupervisorLoop> {
  std::shared_ptr<AppRuntime> rt;
  boost::asio::steady_timer timer;
  SteadyTime next;

  explicit SupervisorLoop(std::shared_ptr<AppRuntime> r) : rt(std::move(r)), timer(io()) {}

  void tick() {
    run_guarded("judge_availability_supervisor", [&] { supervise_judges(*rt); });
    const SteadyTime now = rt->now();
    const SteadyTime due = next_supervisor_deadline(next, now);
    // Passed as a duration, because `now` comes from the runtime's clock and the timer has its
    // own.
    timer.expires_after(due - now);
    next = due;
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      // A wait that ends with an error arms no new one, which ends the loop.
      if (!ec) self->tick();
    });
  }
};

}  // namespace

void start_judge_supervisor(std::shared_ptr<AppRuntime> rt) {
  auto loop = std::make_shared<SupervisorLoop>(std::move(rt));
  // Set before the first tick, which counts its deadline from it.
  loop->next = loop->rt->now();
  spawn([loop] { loop->tick(); });
}

}  // namespace kavel::runtime
