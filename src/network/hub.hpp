#pragma once
// The WebSocket hub's handling of client messages: relay, the native types (phone votes,
// presence and weigh-ins to the runtime's queue) and who may send what.
//
// This PC's own windows (a loopback peer with our own scheme's origin) send everything. A
// client with the judge pads' key sends what a pad sends (presence, votes), one with the
// weigh-in forms' key what a form sends (weigh-ins); both also the state and presence
// requests, relayed to this PC's windows only; renewed keys end their sessions, and each
// paired session has a message budget of its own (LanServerState::paired_budget). Any other
// client is unpaired: it may send presence (relayed to this PC's windows only) and those
// requests, within its address's budget and the budget of all unpaired sessions. Every
// session receives everything.
// A session holds at most one judge slot, an address (other than this PC's) at most one
// pad's, and a session's votes for a slot it took over are held back until its votes for
// the former slot are out of every vote window.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "network/lan_state.hpp"

namespace kavel::network {

inline constexpr std::chrono::seconds kSeenIdLifetime{8};
inline constexpr std::size_t kSeenIdsPerSession = 4096;
// A phone judge's presence counts for votes this long after its last heartbeat (sent every
// 2 s). The pages draw presences for longer (KAVEL_APP.presenceMaxAgeMs, 12 s): that age
// never lets a phone vote.
inline constexpr std::chrono::seconds kPhonePresenceLifetime{7};
// Frames past these are not read: this PC's windows get the trusted limit, any other client
// the untrusted one.
inline constexpr std::size_t kUntrustedMessageLimit = 64 * 1024;
inline constexpr std::size_t kTrustedMessageLimit = 64 * 1024 * 1024;
static_assert(kLanRingBytes >= kTrustedMessageLimit, "every accepted message must fit the LAN ring");
// A message from any client but this PC's windows: nested at most this deep and, but for a
// weigh-in record (kWeighInBytes, from any sender), at most this long; past either it is
// dropped unread. This PC's windows nest at most the strict reader's depth.
inline constexpr std::size_t kClientMessageDepth = 8;
inline constexpr std::size_t kClientMessageBytes = 4 * 1024;
// Unpaired sessions: a burst of this many messages, then this many a second per address;
// the rest dropped before they are parsed.
inline constexpr double kUntrustedBurst = kUnpairedBurst;
inline constexpr double kUntrustedPerSecond = kUnpairedPerSecond;
// The longest vote window the rules allow.
inline constexpr std::chrono::milliseconds kJudgeSwitchHold{3000};

enum class Admission {
  Refused,      // 403: a page of a foreign site
  Receiver,     // unpaired: may receive everything, send little
  JudgePad,     // the judge pads' key
  WeighInForm,  // the weigh-in forms' key
  OwnWindow,    // this PC's own windows
};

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
  Admission standing = Admission::Receiver;
  std::uint64_t key_generation = 0;      // of the keys it was let in with
  SessionId id = next_session_id();
  std::string peer;                      // the peer's address
  bool loopback = false;                 // the peer is this PC
  std::optional<Phone> phone;            // the judge slot this session announced last
  std::optional<LastVote> last_vote;     // this session's last queued vote
  std::deque<SteadyTime> recorded_ids;   // when this session's vote ids entered the shared table
  std::vector<std::string> replies;      // for this client only, sent before anything later
  TokenBucket budget{0};                 // a paired session's messages
  std::size_t unpaid = 0;                // messages read though unpaid: its reads are held back
  bool closing = false;                  // its keys were renewed: the session ends
  bool follows_engine = false;           // this PC's window that takes the engine's states from
                                         // the engine's events: not sent the engine's LAN states
};

enum class HubOutcome {
  Relayed,  // sent on to every client, the sender included (presence not from a pad or this
            // PC, and the state and presence requests not from this PC: to this PC's windows only)
  Handled,  // a native type: queued or answered, not relayed
  Dropped,  // nothing happens
};

// From the upgrade request's Origin header, the key in its query string (?k=) and whether
// the peer is a loopback address (127.0.0.0/8, ::1).
Admission admit_client(std::optional<std::string_view> origin, std::string_view target, const PairingKeys& keys,
                       bool loopback_peer);
inline bool paired(Admission a) { return a == Admission::JudgePad || a == Admission::WeighInForm; }
// This PC's window that asked (?motor=1) not to be sent the engine's states over the LAN.
bool follows_engine(Admission standing, std::string_view target);
// The kind of the engine's scoreboard states in the LAN ring.
inline constexpr std::uint8_t kEngineStateKind = 1;
// Whether the session is sent this text of the ring.
inline bool sent_to(const HubSession& s, const SharedText& text) {
  return !(s.follows_engine && text.kind() == kEngineStateKind);
}

// SERVER_WELCOME, for the new client only; `paired` tells it whether it may act.
std::string welcome_text(std::int64_t unix_ms, bool paired);
// Writes the value as compact text and sends it to every session (dropped when none).
void broadcast_to_lan(LanRing& ring, const nlohmann::json& message);
// The same for the engine's scoreboard state (marked with its kind).
void broadcast_engine_state(LanRing& ring, const nlohmann::json& message);
// Forgets every id seen kSeenIdLifetime ago or earlier.
void prune_seen_msg_ids(std::map<std::string, SteadyTime>& ids, SteadyTime now);
// A VOTO_MOBILE with a judge of 0 or 1, a side, one of the five techniques and 1, 2, 3,
// 4 or 6 points; none for anything else.
std::optional<LanVote> checked_vote(const nlohmann::json& message);

// One text frame from a client. A weigh-in form's weigh-in is answered: received, or refused
// with why, its budgets spent included.
HubOutcome handle_client_text(LanServerState& state, HubSession& session, std::string_view text);
// One frame no message budget sees (a continuation, a control frame, a binary message): paid
// as a message from the session's budgets; false when they are spent. This PC's windows pay
// nothing.
bool spend_frame(LanServerState& state, HubSession& session);

}  // namespace kavel::network
