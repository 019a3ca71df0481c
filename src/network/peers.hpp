#pragma once
// What the connections of the LAN server share about their peers' addresses: the message
// budget of unpaired sessions (one per address, not per socket), the bounds on unpaired
// sessions and on plain HTTP connections per address and in all (the oldest idle one makes
// room), and the one judge slot an address may hold.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavel::network {

using PeerTime = std::chrono::steady_clock::time_point;
using SessionId = std::uint64_t;

// Unpaired sessions of one address: a burst of this many messages, then this many a second.
inline constexpr double kUnpairedBurst = 20;
inline constexpr double kUnpairedPerSecond = 5;
// All unpaired sessions together, whatever their addresses: a burst of this many messages,
// then this many a second (a few hundred honest scoreboards send well under one a second).
inline constexpr double kUnpairedInAllBurst = 400;
inline constexpr double kUnpairedInAllPerSecond = 200;
// Unpaired sessions held at once from one address (this PC's own addresses aside) and in all.
inline constexpr std::size_t kUnpairedPerAddress = 32;
inline constexpr std::size_t kUnpairedInAll = 256;
// Plain HTTP connections (not yet upgraded) held at once from one address and in all; this
// PC's own are not held to them. A browser opens up to six per page host.
inline constexpr std::size_t kHttpPerAddress = 32;
inline constexpr std::size_t kHttpInAll = 256;
// An HTTP connection that opened or was answered this lately is not closed to make room (its
// request may be waiting to be read); the newcomer is refused instead.
inline constexpr auto kHttpGrace = std::chrono::seconds(1);
// Addresses whose budget is remembered while none of their sessions is open.
inline constexpr std::size_t kIdleBudgetsKept = 1024;

struct PeerBook {
  struct Budget {
    double tokens = kUnpairedBurst;
    PeerTime refilled{};
  };
  struct Member {
    std::string address;
    bool loopback = false;
    PeerTime last_active{};
    std::function<void()> close;  // ends the connection (from any thread)
  };
  // Connections held to a bound per address and in all.
  struct Crowd {
    std::map<SessionId, Member> members;
    std::map<std::string, std::size_t> per_address;
  };
  struct Slot {
    SessionId session = 0;
    std::string client_id;
    PeerTime last_seen{};
  };
  std::mutex mutex;
  std::map<std::string, Budget> budgets;
  Budget all{kUnpairedInAllBurst};  // every unpaired session's, together
  Crowd unpaired;  // unpaired WebSocket sessions
  Crowd http;      // plain HTTP connections
  std::map<std::string, Slot> slots;  // judge slot by address
};

// A new id for a session.
SessionId next_session_id();

// Enters an unpaired session. Returns the closers of the sessions it displaces (the oldest
// idle of its address when the address is at its bound, then the oldest idle of all when
// the whole is): call them once the book is no longer locked.
std::vector<std::function<void()>> enter_unpaired(PeerBook& book, SessionId id, const std::string& address,
                                                  bool loopback, PeerTime now, std::function<void()> close);
// One message of an unpaired session: true when its address's budget and the budget of all
// unpaired sessions allow it; the session then counts as active.
bool spend_unpaired(PeerBook& book, SessionId id, const std::string& address, PeerTime now);
// Enters a plain HTTP connection, the same way (its address at kHttpPerAddress, the whole
// at kHttpInAll) but for one within kHttpGrace: then the newcomer is not entered and its own
// closer is returned. This PC's own (loopback) are not entered.
std::vector<std::function<void()>> enter_http(PeerBook& book, SessionId id, const std::string& address,
                                              bool loopback, PeerTime now, std::function<void()> close);
// The HTTP connection delivered a whole request: it counts as active.
void touch_http(PeerBook& book, SessionId id, PeerTime now);
// The connection has ended or upgraded: its entries and any judge slot it held are released.
void leave(PeerBook& book, SessionId id);
// The judge slot of an address for this session's pad: taken when free, stale (no presence
// for `lifetime`), already this session's or the same pad's (a reconnected tab); refused
// while another pad of the address holds it.
bool hold_judge_slot(PeerBook& book, const std::string& address, SessionId session, const std::string& client_id,
                     PeerTime now, std::chrono::steady_clock::duration lifetime);
std::size_t unpaired_count(PeerBook& book);
std::size_t http_count(PeerBook& book);

}  // namespace kavel::network
