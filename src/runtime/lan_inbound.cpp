/*
 * Starts the LAN server and consumes what its clients send: votes go to the engine, weigh-ins to
 * the pages as events, and presence messages keep the phone judges alive. The server puts inputs
 * into a queue, and one consumer takes them out on a strand, so they are handled one at a time and
 * in order. The pairing keys are shared by the runtime and the server state behind one mutex, and
 * renewing them also closes connections.
 */
#include "runtime/lan_inbound.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "core/match_engine/votes.hpp"
#include "network/pairing.hpp"
#include "network/texts.hpp"
#include "network/weigh_in.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime {

namespace me = match_engine;
namespace nt = network::texts;
using network::LanJudgePresence;
using network::LanVote;
using network::LanWeighIn;

namespace {

void emit(AppRuntime& rt, std::string_view event, const std::string& payload) {
  if (rt.events) rt.events->emit(std::string(event), payload);
}

void take_vote(AppRuntime& rt, const LanVote& v) {
  me::JudgeVote vote{v.juez, v.azul ? me::Side::Azul : me::Side::Rojo, v.cantidad, v.tipo, 0};
  RuntimeEnvironment env(rt);
  // Refusals (clock stopped, manual mode...) are the vote window's own business.
  (void)submit_judge_vote(rt.engine_mutex, rt.match_engine, env, std::move(vote), "mobile");
}

void take_presence(AppRuntime& rt, const LanJudgePresence& p) {
  // Judges are numbered from 0, so 0 and 1 are the two slots; a higher index leaves no trace and
  // sends no event.
  if (p.judge_index > 1) return;
  {
    const auto now = rt.now();
    std::lock_guard lock(rt.mobile_judge_pads.mutex);
    auto& pads = rt.mobile_judge_pads.value;
    std::erase_if(pads, [&](const auto& e) { return now - e.second.last_seen > kPhoneJudgeTimeout; });
    // Keyed by client, so a phone that changes from judge 0 to judge 1 moves its entry and does
    // not count for both.
    pads[p.client_id] = {p.judge_index, now};
  }
  // Taken after the update: the phone that just spoke counts.
  const me::MatchState snapshot = snapshot_match_state(rt);
  const std::uint8_t required = required_judges(snapshot.rules.coincidencesRequired);
  // Presence can only bring judges back, hence `losses_count` false.
  const JudgeView v = judge_view(rt, required, available_judges(rt, required), false);
  // A one-judge round with both judges back gives Restore too, but is left on here;
  // `take_judges_back` is the step that ends it.
  if (v.fallback && decide_judge_step(v) == JudgeStep::Restore)
    (void)end_operator_fallback(rt, required, v.available, snapshot.currentRound, std::nullopt);
  // The reason comes from the snapshot taken above, before the fallback was ended. The pause is
  // lifted only when it was about missing judges and the judges required now are all there.
  if (snapshot.safetyPauseReason && is_judges_missing_reason(*snapshot.safetyPauseReason) &&
      required_judges_available(rt))
    (void)clear_judges_missing_pause(rt);
  nlohmann::ordered_json payload;
  payload["judge"] = p.judge_index;
  payload["connected"] = true;
  emit(rt, nt::kMobileJudgePresenceEvent, payload.dump());
}

// Drains the queue on one strand of the pool whenever a sender adds to it or goes away.
struct Consumer : std::enable_shared_from_this<Consumer> {
  std::shared_ptr<AppRuntime> rt;
  LanInputQueue::Receiver inputs;
  boost::asio::strand<boost::asio::io_context::executor_type> strand = boost::asio::make_strand(io());

  void drain() {
    // Each input has its own guarded run, and the loop goes on until the queue is empty, so one
    // wake-up can serve several inputs.
    while (auto input = inputs.try_recv())
      run_guarded("consume_lan_inputs", [&] { consume_lan_input(*rt, *input); });
    // Dropping the callback breaks the ownership cycle; without this the consumer and its runtime
    // pointer would stay alive for good. The posted handler still holds the consumer while this
    // runs.
    if (inputs.closed()) inputs.on_ready(nullptr);  // the task ends: let go of itself
  }
};

}  // namespace

void consume_lan_input(AppRuntime& rt, const LanInput& input) {
  if (const auto* vote = std::get_if<LanVote>(&input)) return take_vote(rt, *vote);
  if (const auto* weigh_in = std::get_if<LanWeighIn>(&input))
    return emit(rt, nt::kWeighInMobileEvent, weigh_in->payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // What is neither a vote nor a weigh-in must be a presence: `std::get` throws on any other
  // alternative, so a new kind of input needs its own branch above.
  take_presence(rt, std::get<LanJudgePresence>(input));
}

void consume_lan_inputs(std::shared_ptr<AppRuntime> rt, LanInputQueue::Receiver inputs) {
  auto consumer = std::make_shared<Consumer>();
  consumer->rt = std::move(rt);
  consumer->inputs = std::move(inputs);
  // The callback only posts, so the work is done on the pool and not in the sender's call.
  consumer->inputs.on_ready([consumer] {
    boost::asio::post(consumer->strand, [consumer] { consumer->drain(); });
  });
  // One drain without waiting for a wake-up, for inputs queued before the callback was set.
  boost::asio::post(consumer->strand, [consumer] { consumer->drain(); });
}

LanServerState lan_server_state(AppRuntime& rt, LanInputQueue::Sender inbound) {
  LanServerState state;
  state.lan_broadcast = rt.lan_broadcast;
  state.lan_client_count = rt.lan_client_count;
  state.lan_listening = rt.lan_listening;
  state.lan_seen_msg_ids = rt.lan_seen_msg_ids;
  state.lan_port = rt.lan_port;
  state.inbound = std::move(inbound);
  state.keys = rt.lan_keys;
  state.peers = rt.lan_peers;
  state.now = rt.now;
  return state;
}

Status renew_lan_keys(AppRuntime& rt) {
  Status renewed = network::renew_pairing_keys(rt.db, *rt.lan_keys);
  // The generation is read after the renewal, so the peers are compared with the keys now in
  // force. The closers run whether or not the renewal reported an error, and its status is
  // answered afterwards.
  for (auto& close : network::end_renewed(*rt.lan_peers, network::keys_generation(*rt.lan_keys))) close();
  return renewed;
}

// Answers a copy made under the lock, which a later renewal does not change.
network::PairingKeys lan_keys(AppRuntime& rt) {
  std::lock_guard lock(rt.lan_keys->mutex);
  return rt.lan_keys->value;
}

void start_lan(const std::shared_ptr<AppRuntime>& rt, std::string_view bind_address,
               std::optional<std::uint16_t> port) {
  // Keys already in memory are kept; loaded ones go in only while the judge key is empty. A failed
  // load does not stop the start.
  if (auto keys = network::load_or_make_pairing_keys(rt->db); keys.ok()) {
    std::lock_guard lock(rt->lan_keys->mutex);
    if (rt->lan_keys->value.judge.empty()) rt->lan_keys->value = *keys;
  }
  auto [sender, receiver] = LanInputQueue::create();
  LanServerState state = lan_server_state(*rt, std::move(sender));
  // The weak pointer keeps the server from holding the runtime alive through this callback. `held`
  // keeps it alive for the length of one save, and once the runtime is gone the weigh-in is
  // refused with the closing text.
  state.keep_weigh_in = [weak = std::weak_ptr<AppRuntime>(rt)](const nlohmann::json& record) -> Status {
    auto held = weak.lock();
    if (!held) return Status::failure(std::string(nt::kClosing));
    return network::keep_weigh_in(held->db, record);
  };
  state.bind_address = std::string(bind_address);
  if (port) state.lan_port = *port;
  std::shared_ptr<EventSink> events = rt->events;
  network::PageSource pages = rt->lan_pages;
  // A missing page source becomes one that finds no page, so the server gets a callable either
  // way.
  if (!pages) pages = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  spawn([state = std::move(state), pages = std::move(pages), events]() mutable {
    (void)network::run_lan_server(io(), std::move(state), std::move(pages), [events](const std::string& error) {
      nlohmann::ordered_json payload;
      payload["error"] = error;
      if (events) events->emit(std::string(nt::kNetworkErrorEvent), payload.dump());
    });
  });
  // Inputs that arrive before this point wait in the queue and are taken by the consumer's first
  // drain.
  consume_lan_inputs(rt, std::move(receiver));
}

}  // namespace kavel::runtime
