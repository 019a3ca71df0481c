// The LAN server's command: its addresses, links and state for the operator.
#include "commands/runtime_command_support.hpp"
#include "network/addresses.hpp"
#include "network/server_info.hpp"

namespace kavel::commands {

namespace {

Result<json> server_info(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  // The page bridge answers with a plain JSON value, which lists keys in text order.
  return json(network::lan_server_info(rt->lan_port, rt->lan_listening->load(), rt->lan_client_count->load(),
                                       network::lan_hosts(), rt->lan_pairing_key));
}

}  // namespace

std::vector<CommandSpec> network_commands() { return {{"kavel_server_info", Thread::Main, server_info}}; }

}  // namespace kavel::commands
