#pragma once
// Runs one command from the table as the main window would, on the caller's thread.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "core/result.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime::testing {

inline Result<nlohmann::json> run_command(const std::shared_ptr<AppRuntime>& rt, std::string_view name,
                                          const nlohmann::json& args = nlohmann::json::object()) {
  const commands::CommandSpec* command = commands::find_command(name);
  if (!command) return Result<nlohmann::json>::failure(commands::not_found_error(name));
  commands::CommandContext ctx{"main", commands::Args{command->name, args}, rt};
  return command->run(ctx);
}

}  // namespace kavel::runtime::testing
