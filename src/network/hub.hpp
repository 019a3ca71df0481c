#pragma once
// The WebSocket hub's handling of client messages: relay, the native types (phone votes,
// presence and weigh-ins to the runtime's queue) and who may send what.
//
// A session is trusted when it carries the pairing key, or comes from this PC (a loopback
// peer) with our own scheme's origin. Every session receives everything; an untrusted one
// may only send hello, heartbeat and role updates (relayed, no presence), PUBLIC_STATE_REQUEST
// and PRESENCE_REQUEST, at a bounded rate.
// A session holds at most one judge slot, and its votes for a slot it took over are held
// back until its votes for the former slot are out of every vote window.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/lan_state.hpp"

namespace kavel::network {

inline constexpr std::chrono::seconds kSeenIdLifetime{8};
inline constexpr std::size_t kSeenIdsPerSession = 4096;
// A phone judge's presence counts for votes this long after its last heartbeat (sent every
// 2 s). The pages draw presences for longer (KAVEL_APP.presenceMaxAgeMs, 12 s): that age
// never lets a phone vote.
inline constexpr std::chrono::seconds kPhonePresenceLifetime{7};
inline constexpr std::size_t kUntrustedMessageLimit = 64 * 1024;
inline constexpr std::size_t kTrustedMessageLimit = 64 * 1024 * 1024;
static_assert(kLanRingBytes >= kTrustedMessageLimit, "every accepted message must fit the LAN ring");
// Untrusted sessions: a burst of this many messages, then this many a second; the rest dropped.
inline constexpr double kUntrustedBurst = 20;
inline constexpr double kUntrustedPerSecond = 5;
// The longest vote window the rules allow.
inline constexpr std::chrono::milliseconds kJudgeSwitchHold{3000};

// What the hub remembers of one session (touched only by that session).
struct HubSession {
  struct Phone {
    std::string client_id;
    std::uint8_t judge = 0;
    SteadyTime last_seen{};
  };
  struct LastVote {
    std::uint8_t judge = 0;
    SteadyTime at{};
  };
  bool trusted = false;
  std::optional<Phone> phone;            // the judge slot this session announced last
  std::optional<LastVote> last_vote;     // this session's last queued vote
  std::deque<SteadyTime> recorded_ids;   // when this session's vote ids entered the shared table
  double tokens = kUntrustedBurst;       // untrusted sessions' message allowance
  std::optional<SteadyTime> refilled;
};

enum class HubOutcome {
  Relayed,  // sent on to every client, the sender included
  Handled,  // a native type: queued or answered, not relayed
  Dropped,  // nothing happens
};

enum class Admission {
  Refused,   // 403: a page of a foreign site
  Receiver,  // may receive everything, send little
  Trusted,   // our own windows on this PC, or a client with the pairing key
};
// From the upgrade request's Origin header, the key in its query string (?k=) and whether
// the peer is a loopback address (127.0.0.0/8, ::1).
Admission admit_client(std::optional<std::string_view> origin, std::string_view target, std::string_view pairing_key,
                       bool loopback_peer);

// SERVER_WELCOME, for the new client only; `paired` tells it whether it may act.
std::string welcome_text(std::int64_t unix_ms, bool paired);
// Writes the value as compact text and sends it to every session (dropped when none).
void broadcast_to_lan(LanRing& ring, const nlohmann::json& message);
// Forgets every id seen kSeenIdLifetime ago or earlier.
void prune_seen_msg_ids(std::map<std::string, SteadyTime>& ids, SteadyTime now);
// A VOTO_MOBILE with a judge of 0 or 1, a side, one of the five techniques and 1, 2, 3,
// 4 or 6 points; none for anything else.
std::optional<LanVote> checked_vote(const nlohmann::json& message);

// One text frame from a client.
HubOutcome handle_client_text(LanServerState& state, HubSession& session, std::string_view text);

}  // namespace kavel::network
