/*
 * Builds the full command list by calling each group's function in the order written and moving
 * its specs across. A new group needs a declaration here and a place in the loop.
 */
#include "commands/dispatcher.hpp"

namespace kavel::commands {

std::vector<CommandSpec> match_commands();
std::vector<CommandSpec> history_commands();
std::vector<CommandSpec> legal_commands();
std::vector<CommandSpec> persistence_commands();
std::vector<CommandSpec> input_commands();
std::vector<CommandSpec> network_commands();

std::vector<CommandSpec> runtime_commands() {
  std::vector<CommandSpec> all;
  for (auto group : {match_commands, history_commands, legal_commands, persistence_commands, input_commands, network_commands}) {
    auto g = group();
    all.insert(all.end(), std::make_move_iterator(g.begin()), std::make_move_iterator(g.end()));
  }
  return all;
}

}  // namespace kavel::commands
