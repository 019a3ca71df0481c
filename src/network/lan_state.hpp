#pragma once
// What every request and WebSocket session of the LAN server shares with the runtime,
// and the messages the sessions hand to the runtime.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "channels/broadcast_ring.hpp"
#include "channels/guarded.hpp"
#include "channels/mpsc_queue.hpp"
#include "channels/shared_text.hpp"
#include "core/result.hpp"
#include "network/peers.hpp"

namespace kavel::network {

using channels::SharedText;
using SteadyTime = std::chrono::steady_clock::time_point;
using LanRing = channels::BroadcastRing<SharedText>;
// The bytes the LAN ring may hold: as much as the largest message a socket accepts, so every
// accepted message is still relayed (older ones make room for it).
inline constexpr std::size_t kLanRingBytes = 64 * 1024 * 1024;
inline std::shared_ptr<LanRing> make_lan_ring(std::size_t slots, std::size_t max_bytes = kLanRingBytes) {
  return std::make_shared<LanRing>(slots, max_bytes, [](const SharedText& t) { return t.size(); });
}
using SeenMessageIds = channels::Guarded<std::map<std::string, SteadyTime>>;

// A phone judge's vote, already checked by the hub.
struct LanVote {
  std::string tipo;
  std::int32_t cantidad = 0;
  bool azul = false;
  std::uint8_t juez = 0;
};
// A phone weigh-in record, as received.
struct LanWeighIn {
  nlohmann::json payload;
};
// A phone judge pad that spoke.
struct LanJudgePresence {
  std::string client_id;
  std::uint8_t judge_index = 0;
};
using LanInput = std::variant<LanVote, LanWeighIn, LanJudgePresence>;

// The phones' keys, one per role; `generation` rises at each renewal, so a session let in
// with older keys stops acting.
struct PairingKeys {
  std::string judge;     // judge pads
  std::string weigh_in;  // weigh-in forms
  std::uint64_t generation = 0;
};
using LanKeys = channels::Guarded<PairingKeys>;
using LanInputQueue = channels::MpscQueue<LanInput>;

// A plain HTTP connection has this long to deliver a whole request (head and body; bodies
// are at most 64 KB): a head is a few hundred bytes, so on slow Wi-Fi this leaves room for
// three lost segments resent (1 + 2 + 4 s) and more. Between keep-alive requests it may
// stay silent this long; the browser opens a new one when it needs it.
inline constexpr std::chrono::milliseconds kHttpRequestDeadline{10'000};
inline constexpr std::chrono::milliseconds kHttpIdleDeadline{15'000};
// A WebSocket peer that answers nothing (no frame, no pong) for this long is closed.
inline constexpr std::chrono::milliseconds kWsIdleDeadline{60'000};
// A message whose first frame came has this long to end; past it its session is closed.
inline constexpr std::chrono::milliseconds kWsMessageDeadline{10'000};

struct LanServerState {
  std::shared_ptr<LanRing> lan_broadcast;
  std::shared_ptr<std::atomic<std::uint64_t>> lan_client_count;
  std::shared_ptr<std::atomic<bool>> lan_listening;
  std::shared_ptr<SeenMessageIds> lan_seen_msg_ids;
  std::uint16_t lan_port = 5500;
  std::string bind_address = "0.0.0.0";
  LanInputQueue::Sender inbound;
  std::shared_ptr<LanKeys> keys = std::make_shared<LanKeys>();  // empty keys: no session is paired
  // Messages only this PC's own windows receive (unpaired clients' presence).
  std::shared_ptr<LanRing> own_windows = make_lan_ring(256);
  std::shared_ptr<PeerBook> peers = std::make_shared<PeerBook>();
  // The open descriptors the strangers' places are sized from (capacity_for); unset: the
  // process's limit once the server has raised it.
  std::optional<std::size_t> place_descriptors;
  MessageBudget paired_budget = kPairedBudget;  // of each judge pad's session
  MessageBudget form_budget = kFormBudget;      // of each weigh-in form's session
  MessageBudget pads_budget = kPadsInAllBudget;    // of every judge pad's session together
  MessageBudget forms_budget = kFormsInAllBudget;  // of every form's session together
  std::chrono::milliseconds http_request_deadline = kHttpRequestDeadline;
  std::chrono::milliseconds http_idle_deadline = kHttpIdleDeadline;
  std::chrono::milliseconds ws_idle_deadline = kWsIdleDeadline;
  std::chrono::milliseconds ws_message_deadline = kWsMessageDeadline;
  // Whether a peer's address is this PC's own; unset: loopback (127/8, ::1).
  std::function<bool(const std::string& address)> is_this_pc;
  // Keeps a phone weigh-in where it outlives the pages before the phone is told it was
  // received; a failure (its text) means no acknowledgement. Unset: nothing to keep it in.
  std::function<Status(const nlohmann::json&)> keep_weigh_in;
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::int64_t()> unix_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
};

}  // namespace kavel::network
