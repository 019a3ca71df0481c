#pragma once
// The judge-availability supervisor: every 750 ms it keeps a running match scoreable by
// replacing a lost controller with a free one, letting the round go on with one judge or,
// with no judge left, pausing the clock for the operator, and undoes these steps when the
// judges come back.
#include <chrono>
#include <memory>

#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

inline constexpr std::chrono::milliseconds kSupervisorPeriod{750};

// The deadline after `previous`: one period on, skipping whole periods already past `now`.
SteadyTime next_supervisor_deadline(SteadyTime previous, SteadyTime now);

// One tick of the supervisor.
void supervise_judges(AppRuntime& rt);

// Starts the supervisor on the worker pool: a tick at once, then on a fixed period read
// from the runtime's monotonic clock.
void start_judge_supervisor(std::shared_ptr<AppRuntime> rt);

}  // namespace kavel::runtime
