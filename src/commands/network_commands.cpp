// The LAN server's command: its addresses, links and state for the operator.
#include "commands/runtime_command_support.hpp"
#include "network/addresses.hpp"
#include "network/server_info.hpp"
#include "runtime/lan_inbound.hpp"

namespace kavel::commands {

namespace {

Result<json> server_info(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  // The page bridge answers with a plain JSON value, which lists keys in text order.
  const network::PairingKeys keys = runtime::lan_keys(*rt);
  return json(network::lan_server_info(rt->lan_port, rt->lan_listening->load(), rt->lan_client_count->load(),
                                       network::viewers_full(*rt->lan_peers), network::lan_hosts(), keys.judge, keys.weigh_in));
}

// New keys for the phones; the paired ones pair again from the new links.
Result<json> renew_pairing_keys(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  if (auto renewed = runtime::renew_lan_keys(*rt); !renewed.ok()) return Result<json>::failure(renewed.error());
  return json{{"renewed", true}};
}

}  // namespace

std::vector<CommandSpec> network_commands() { return {{"kavel_server_info", Thread::Main, server_info},
          {"kavel_renew_pairing_keys", Thread::Main, renew_pairing_keys}}; }

}  // namespace kavel::commands
