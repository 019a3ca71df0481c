// How long a test may wait for what it needs. A bound that holds on a quiet machine is
// stretched for the machine: KAVEL_TEST_DEADLINE_FACTOR from the environment, and the
// load average per core at the moment of asking (the larger of the two). A wait for
// something that must come ends as soon as it comes, so only a failing test pays for it;
// a check that nothing comes keeps its own bound. The C++ tests' twin is
// tests/cpp/support/test_deadline.hpp.
import os from 'node:os';

export function deadlineFactor() {
  const env = Number(process.env.KAVEL_TEST_DEADLINE_FACTOR);
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  return Math.max(env > 0 ? env : 1, 1 + os.loadavg()[0] / Math.max(1, cores));
}

// `ms` stretched by deadlineFactor().
export const scaled = (ms) => Math.round(ms * deadlineFactor());
