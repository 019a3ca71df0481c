#pragma once
// What the connections of the LAN server share about their peers' addresses: the message
// budget of unpaired sessions (one per address, not per socket), the bounds on unpaired
// sessions (room is made by an address holding more than its share), on plain HTTP
// connections (room is made from the crowded addresses), on paired sessions per key and address
// (the oldest of its own makes room) and per role in all (room is made by the address holding
// the most), the budgets of each paired role in all, and the one judge slot an address may hold.
#include <algorithm>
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

// A message budget: a burst of this many, then this many a second.
struct MessageBudget {
  double burst;
  double per_second;
};
// Unpaired sessions of one address.
inline constexpr double kUnpairedBurst = 20;
inline constexpr double kUnpairedPerSecond = 5;
// All unpaired sessions together, whatever their addresses: a burst of this many messages,
// then this many a second (a few hundred honest scoreboards send well under one a second).
inline constexpr double kUnpairedInAllBurst = 400;
inline constexpr double kUnpairedInAllPerSecond = 200;
// Each judge pad's session: a pad sends about one presence a second and a vote at most every
// 180 ms.
inline constexpr MessageBudget kPairedBudget{100, 20};
// Each weigh-in form's session: one weigh-in a save, a desk saves one every few seconds.
inline constexpr MessageBudget kFormBudget{10, 1};
// Every session of one paired role together, whatever their addresses: the judges' pads (two
// judges voting at their fastest and a few spare pads announcing themselves), the forms (a few
// desks saving at once).
inline constexpr MessageBudget kPadsInAllBudget{200, 50};
inline constexpr MessageBudget kFormsInAllBudget{60, 5};
// Unpaired sessions held at once from one address (this PC's own not counted); how many in all
// is PeerCapacity::viewers. At the bound in all a newcomer takes a place of the address
// holding the most when that address holds more than its share of the whole and two more than
// the newcomer's; a session within its address's share is never closed for a newcomer.
inline constexpr std::size_t kUnpairedPerAddress = 32;
// Paired sessions held at once for one key from one address (this PC's own aside): a pad or a
// form holds one, two while a reconnected tab's old session winds down.
inline constexpr std::size_t kPairedPerKeyAndAddress = 8;
// Paired sessions held at once of one role, this PC's own aside: the judges' pads and the
// forms of a few dozen desks. At the bound a newcomer takes the place of the oldest session of
// the address holding the most when that holds two more than its own, else of its own oldest;
// a newcomer of an address holding none, where no address holds two, is refused.
inline constexpr std::size_t kPadsInAll = 16;
inline constexpr std::size_t kFormsInAll = 32;
// Plain HTTP connections (not yet upgraded) held at once from one address; how many in all
// is PeerCapacity::http. This PC's own are not held to them.
inline constexpr std::size_t kHttpPerAddress = 32;
// What one browser opens to a page host: an address holding no more than this is as crowded
// as any other when room is made in all.
inline constexpr std::size_t kHttpBrowserRoom = 6;
// WebSocket clients refused (the console full for their kind) being told why at once, at most;
// past them a refused one is closed untold, so refusals hold few descriptors however many come.
inline constexpr std::size_t kRefusalsAtOnce = 256;
// What strangers may hold at once, sized from the descriptors the process may keep open:
// strangers (viewers, plain HTTP connections, the forms' phones and the refusals being told)
// hold all but kDescriptorsKept of them, and never less than a quarter; the rest is kept for
// the judges' pads, this PC's windows and the program's own files. Of the strangers' share the
// forms take kFormsInAll, the refusals a third of what is left (at most kRefusalsAtOnce), and
// the viewers and HTTP connections share the rest equally, up to kViewersMost and kHttpMost.
// The bounds per address are a share of the whole: an eighth, at most kUnpairedPerAddress and
// kHttpPerAddress (and never below what one browser opens).
struct PeerCapacity {
  std::size_t viewers = 0;  // unpaired sessions in all
  std::size_t viewers_per_address = 0;
  std::size_t http = 0;  // plain HTTP connections in all
  std::size_t http_per_address = 0;
  std::size_t refusals = 0;  // refusals being told at once
  friend bool operator==(const PeerCapacity&, const PeerCapacity&) = default;
};
inline constexpr std::size_t kViewersMost = 4096;
inline constexpr std::size_t kHttpMost = 8192;
// What the process keeps for all but strangers: a thousand-odd descriptors hold the pads, the
// windows, the database and logs many times over.
inline constexpr std::size_t kDescriptorsKept = 1024;
// The descriptors at which strangers get the most places: the process's soft limit is raised
// towards it, as far as the hard limit lets it.
inline constexpr std::size_t kDescriptorsWanted = kViewersMost + kHttpMost + kFormsInAll + kRefusalsAtOnce + kDescriptorsKept;
constexpr PeerCapacity capacity_for(std::size_t descriptors) {
  const std::size_t strangers = std::max(descriptors / 4, descriptors - std::min(descriptors, kDescriptorsKept));
  const std::size_t left = strangers > kFormsInAll ? strangers - kFormsInAll : 0;
  PeerCapacity c;
  c.refusals = std::max<std::size_t>(1, std::min(kRefusalsAtOnce, left / 3));
  const std::size_t places = left > c.refusals ? left - c.refusals : 0;
  c.viewers = std::max<std::size_t>(1, std::min(kViewersMost, places / 2));
  c.http = std::max(kHttpBrowserRoom, std::min(kHttpMost, places - std::min(places, c.viewers)));
  c.viewers_per_address = std::clamp<std::size_t>(c.viewers / 8, 1, kUnpairedPerAddress);
  c.http_per_address = std::clamp(c.http / 8, kHttpBrowserRoom, kHttpPerAddress);
  return c;
}
// The places of a process that may keep 1 824 descriptors open (256 viewers, 256 HTTP
// connections, 256 refusals): a book's until the server sizes it.
inline constexpr std::size_t kBookDescriptors = 1824;
inline constexpr PeerCapacity kBookPlaces = capacity_for(kBookDescriptors);
static_assert(kBookPlaces.viewers == 256 && kBookPlaces.http == 256 && kBookPlaces.refusals == 256);

// Where an HTTP connection is: answered and idle until its next request (closing it is harmless
// in HTTP), opened with no request begun, or asking (its request arriving or being answered).
// Room is made from the address holding the most first (those within kHttpBrowserRoom as
// crowded as each other), then from the answered, then the opened; an asking one keeps its
// place for kHttpGrace, no other for its age.
enum class HttpStage : std::uint8_t { Answered, Opened, Asking };
inline constexpr auto kHttpGrace = std::chrono::seconds(1);
// Addresses whose budget is remembered while none of their sessions is open.
inline constexpr std::size_t kIdleBudgetsKept = 1024;

struct TokenBucket {
  double tokens;
  PeerTime refilled{};
};
// One message from the bucket: false when it is empty. A fresh bucket (no refill time yet)
// starts full.
bool take_token(TokenBucket& bucket, const MessageBudget& budget, PeerTime now);

struct PeerBook {
  struct Budget : TokenBucket {
    Budget() : TokenBucket{kUnpairedBurst} {}
  };
  struct Member {
    std::string address;
    PeerTime last_active{};
    HttpStage stage = HttpStage::Opened;  // HTTP: since last_active
    std::function<void()> close;  // ends the connection (from any thread)
  };
  // Connections held to a bound per address and in all.
  struct Crowd {
    std::map<SessionId, Member> members;
    std::map<std::string, std::size_t> per_address;
  };
  // A paired session: its key's role, the keys' generation it was let in with.
  struct Paired {
    std::string address;
    bool loopback = false;
    int role = 0;
    std::uint64_t generation = 0;
    std::function<void()> close;
  };
  struct Slot {
    SessionId session = 0;
    std::string client_id;
    PeerTime last_seen{};
  };
  std::mutex mutex;
  PeerCapacity capacity = kBookPlaces;
  std::map<std::string, Budget> budgets;
  TokenBucket all{kUnpairedInAllBurst};  // every unpaired session's, together
  Crowd unpaired;  // unpaired WebSocket sessions
  Crowd http;      // plain HTTP connections
  std::map<SessionId, Paired> paired;  // in the order they came
  std::map<int, TokenBucket> roles;    // each paired role's messages, together
  std::size_t refusing = 0;            // refusals under way
  std::map<std::string, Slot> slots;  // judge slot by address
};

// The book's places from now on: those of a process that may keep `descriptors` open. Those
// already in stay; newcomers find the new bounds.
void size_book(PeerBook& book, std::size_t descriptors);
PeerCapacity capacity_of(PeerBook& book);

// A new id for a session.
SessionId next_session_id();

// Enters an unpaired session: false, and nothing entered, when its address or the whole is at
// its bound and no address holds a place it may give (see kUnpairedPerAddress). The closer of
// a session that gives way is added to `closers`: call them once the book is no longer
// locked. This PC's own (loopback) are not entered, so never refused nor counted.
bool enter_unpaired(PeerBook& book, SessionId id, const std::string& address, bool loopback, PeerTime now,
                    std::function<void()> close, std::vector<std::function<void()>>& closers);
// One message of an unpaired session: true when its address's budget and the budget of all
// unpaired sessions allow it; the session then counts as active.
bool spend_unpaired(PeerBook& book, SessionId id, const std::string& address, PeerTime now);
// Enters a plain HTTP connection at its stage. Returns the closers of the connections it
// displaces, each the idlest of those that may be closed (see HttpStage): at its address's
// bound of that address; at the bound in all of the address holding the most (those within
// kHttpBrowserRoom as crowded as each other). Where none may be closed, the newcomer is not
// entered and its own closer is returned. Call them once the book is no longer locked. This
// PC's own (loopback) are not entered.
std::vector<std::function<void()>> enter_http(PeerBook& book, SessionId id, const std::string& address,
                                              bool loopback, PeerTime now, std::function<void()> close,
                                              HttpStage stage = HttpStage::Opened);
// Enters a paired session of a key's role; at kPairedPerKeyAndAddress the oldest of the same
// role and address is displaced, and at `in_all` of the role one as kPadsInAll says (their
// closers returned, to call once the book is no longer locked). Not entered, and nothing
// displaced, when the role is at its bound and no address holds two more than the newcomer's,
// which holds none. This PC's own (loopback) are neither bounded nor counted.
struct PairedEntry {
  bool entered = false;
  std::vector<std::function<void()>> closers;
};
PairedEntry enter_paired(PeerBook& book, SessionId id, const std::string& address, bool loopback, int role,
                         std::uint64_t generation, std::size_t in_all, std::function<void()> close);
// One message of a paired role's sessions together: false when the role's budget is spent.
bool spend_paired(PeerBook& book, int role, const MessageBudget& budget, PeerTime now);
// A refusal begins: false, and nothing counted, when the capacity's refusals are under way.
bool begin_refusal(PeerBook& book);
void end_refusal(PeerBook& book);
// The keys were renewed to `generation`: the closers of every paired session let in before.
std::vector<std::function<void()>> end_renewed(PeerBook& book, std::uint64_t generation);
// The HTTP connection is at `stage` from `now`.
void touch_http(PeerBook& book, SessionId id, PeerTime now, HttpStage stage);
// The connection has ended or upgraded: its entries and any judge slot it held are released.
void leave(PeerBook& book, SessionId id);
// The judge slot of an address for this session's pad: taken when free, stale (no presence
// for `lifetime`), already this session's or the same pad's (a reconnected tab); refused
// while another pad of the address holds it.
bool hold_judge_slot(PeerBook& book, const std::string& address, SessionId session, const std::string& client_id,
                     PeerTime now, std::chrono::steady_clock::duration lifetime);
std::size_t unpaired_count(PeerBook& book);
// Every viewer's place is taken.
bool viewers_full(PeerBook& book);
std::size_t http_count(PeerBook& book);
std::size_t paired_count(PeerBook& book);

}  // namespace kavel::network
