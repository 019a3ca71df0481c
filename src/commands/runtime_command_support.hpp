#pragma once
// Helpers shared by the runtime's commands: the runtime argument, the state-command
// pattern and the state answer.
#include <mutex>
#include <utility>

#include "commands/dispatcher.hpp"
#include "core/match_engine/records_json.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/publication.hpp"

namespace kavel::commands {

inline constexpr std::string_view kNoRuntime = "El runtime de KAVEL no está disponible.";

// Ends the command with the error of a failed Result.
#define KAVEL_TRY(var, expr)                                                    \
  auto var##_result = (expr);                                                   \
  if (!var##_result.ok()) return Result<json>::failure(var##_result.error()); \
  auto var = std::move(var##_result).value()

inline Result<runtime::AppRuntime*> need_runtime(CommandContext& c) {
  if (!c.runtime) return Result<runtime::AppRuntime*>::failure(std::string(kNoRuntime));
  return c.runtime.get();
}

// A fresh snapshot of the state in its value form.
inline json state_answer(runtime::AppRuntime& rt) {
  return match_engine::match_state_to_value(runtime::snapshot_match_state(rt));
}

// Runs a refused-or-done step, then the publication tail and the state answer. The step
// takes the engine lock itself.
template <class Step>
Result<json> after_step(runtime::AppRuntime& rt, Step step) {
  Status done = step();
  if (!done.ok()) return Result<json>::failure(done.error());
  runtime::publish_match_state(rt);
  return state_answer(rt);
}

// The state-command pattern: the operation under the engine lock, then tail and answer.
template <class Op>
Result<json> state_command(runtime::AppRuntime& rt, Op op) {
  return after_step(rt, [&]() -> Status {
    std::lock_guard lock(rt.engine_mutex);
    return op(rt.match_engine);
  });
}

}  // namespace kavel::commands
