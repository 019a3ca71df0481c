/*
 * Finds a command by name, runs it on the kind of thread its table entry asks for, and sends its
 * result to the responder. The table is gathered once from the command groups and sorted, and
 * lookups search it by halves. Work that leaves the calling thread carries a pointer to its table
 * entry, which holds because the table does not change once built.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>

#include "runtime/async_runtime.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::commands {

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all;
    for (auto group : {window_commands, runtime_commands, tournament_commands, update_commands, multi_tatami_commands}) {
      auto g = group();
      all.insert(all.end(), std::make_move_iterator(g.begin()), std::make_move_iterator(g.end()));
    }
    // Shorter names come first and equal lengths go by text, so "b" precedes "aa". find_command
    // must compare in this same order or its search will miss entries.
    std::sort(all.begin(), all.end(), [](const CommandSpec& a, const CommandSpec& b) {
      return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return all;
  }();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  const auto& t = command_table();
  auto it = std::lower_bound(t.begin(), t.end(), name, [](const CommandSpec& c, std::string_view n) {
    return c.name.size() != n.size() ? c.name.size() < n.size() : c.name < n;
  });
  // The search gives the first entry not ordered before the name, which may be a different command
  // or the end.
  return (it != t.end() && it->name == name) ? &*it : nullptr;
}

namespace {

shell::CommandOutcome run_one(const CommandSpec& command, const shell::CommandCall& call) {
  // Static because Args keeps only a reference. Arguments that are not an object are read as an
  // empty one, so required keys are reported as missing.
  static const json empty = json::object();
  const json& object = call.args.is_object() ? call.args : empty;
  CommandContext ctx{call.window_label, Args{command.name, object},
                     shell::app_state<runtime::AppRuntime>()};
  // A command with run_text set goes this way and its run is not called.
  if (command.run_text) {
    Result<std::string> text = command.run_text(ctx);
    if (!text.ok()) return shell::CommandOutcome::failure(text.error());
    return shell::CommandOutcome::success_text(std::move(text).value());
  }
  Result<json> r = command.run(ctx);
  if (!r.ok()) return shell::CommandOutcome::failure(r.error());
  return shell::CommandOutcome::success(std::move(r).value());
}

}  // namespace

// False means the name is unknown and respond has not been called, so the caller must answer.
bool dispatch(shell::CommandCall call, shell::Responder respond) {
  const CommandSpec* command = find_command(call.name);
  if (!command) return false;
  if (command->thread == Thread::Main) {
    respond(run_one(*command, call));
    return true;
  }
  // The call moves into the task: long arguments are never copied on the window thread.
  auto task = [command, call = std::make_shared<shell::CommandCall>(std::move(call)), respond] {
    // Set only after respond returns, so a guarded body that ends early still gets the failure
    // answer below.
    bool answered = false;
    runtime::run_guarded("async command", [&] {
      respond(run_one(*command, *call));
      answered = true;
    });
    if (!answered) respond(shell::CommandOutcome::failure(shell::texts::command_failed(call->name)));
  };
  if (command->thread == Thread::Async) {
    runtime::spawn(std::move(task));
  } else if (command->thread == Thread::OwnThread) {
    runtime::spawn_own_thread(std::move(task));
  } else if (!runtime::spawn_outside(command->name, task)) {
    // A false from spawn_outside is answered here at once, with the busy text.
    respond(shell::CommandOutcome::failure(std::string(kOutsideBusy)));
  }
  return true;
}

}  // namespace kavel::commands
