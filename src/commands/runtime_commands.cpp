#include "commands/dispatcher.hpp"

namespace kavel::commands {

// Filled in as the runtime's commands are built.
std::vector<CommandSpec> runtime_commands() { return {}; }

}  // namespace kavel::commands
