#pragma once
// The one command handler registered with the shell: finds the command by name, reads its
// arguments by key and runs it on the main thread or as a task of the worker pool.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace kavel::runtime {
struct AppRuntime;
}

namespace kavel::commands {

using json = nlohmann::json;

// Main: the main thread; Async: a task of the worker pool; Outside: a call to an outside
// service, on its own lane apart from the pool (one at a time per command); OwnThread: a long
// outside call on a thread of its own, for a command that refuses a second call itself.
enum class Thread { Main, Async, Outside, OwnThread };

// The answer of an Outside command whose service is still busy with its earlier calls.
inline constexpr std::string_view kOutsideBusy =
    "El servicio externo todavía no respondió las llamadas anteriores. Se reintentará.";

// What a command receives.
struct CommandContext {
  std::string window_label;  // the calling window
  Args args;
  std::shared_ptr<runtime::AppRuntime> runtime;  // the registered application state (may be null in tests)
};

using CommandFn = std::function<Result<json>(CommandContext&)>;
// The same answer already written as compact JSON text (what the shell sends), for
// answers too large to build as a tree.
using CommandTextFn = std::function<Result<std::string>(CommandContext&)>;

struct CommandSpec {
  std::string_view name;
  Thread thread;
  CommandFn run;
  CommandTextFn run_text = nullptr;  // when set, the shell's answer comes from it
};

// The command groups; each lives in the file of its subsystem.
std::vector<CommandSpec> window_commands();
std::vector<CommandSpec> runtime_commands();  // match, history, legal and the rest of the runtime's
std::vector<CommandSpec> tournament_commands();  // brackets and the tournament document
std::vector<CommandSpec> update_commands();
std::vector<CommandSpec> multi_tatami_commands();  // the multi-tatami service of the main PC and the stations

// Where a file the operator saves goes (the saved-files folder, made when missing; the
// cleaned name, or the first free one beside it).
Result<std::filesystem::path> saved_file_path(const std::string& file_name);

// The full table, grouped by name length for the lookup.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// The shell's command handler.
bool dispatch(shell::CommandCall call, shell::Responder respond);

}  // namespace kavel::commands
