#pragma once
// The LAN at the runtime: its start (pairing keys, inbound queue, server task, consumer
// task) and the consumer that applies the phones' messages to the runtime.
#include <memory>

#include "network/lan_server.hpp"
#include "network/lan_state.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

using network::LanInput;
using network::LanInputQueue;
using network::LanServerState;

// One message from the phones: a vote to the vote window (source "mobile"), a weigh-in to
// the desktop pages, a judge pad's presence to the presence table (which may end the
// operator fallback and lift a judges-missing safety pause). Takes every lock itself.
void consume_lan_input(AppRuntime& rt, const LanInput& input);

// The consumer task: the queue's messages one at a time, in arrival order, on the worker
// pool, until every sending end is gone.
void consume_lan_inputs(std::shared_ptr<AppRuntime> rt, LanInputQueue::Receiver inputs);

// The server's state over the runtime's shared values, with the queue's sending end.
LanServerState lan_server_state(AppRuntime& rt, LanInputQueue::Sender inbound);

// New keys for the judge pads and the weigh-in forms, stored; the sessions let in with the
// old ones stop acting. An error names what could not be stored.
Status renew_lan_keys(AppRuntime& rt);
// A copy of the current keys.
network::PairingKeys lan_keys(AppRuntime& rt);

// Reads or makes the pairing keys, creates the queue, starts the server task (the runtime's
// `lan_pages` on every IPv4 interface at the runtime's port unless told otherwise;
// kavel:network-error when it cannot listen) and the consumer task.
void start_lan(const std::shared_ptr<AppRuntime>& rt, std::string_view bind_address = "0.0.0.0",
               std::optional<std::uint16_t> port = std::nullopt);

}  // namespace kavel::runtime
