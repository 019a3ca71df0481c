/*
 * Keeps the book of the LAN server's connections: who gets a place, who gives one up, and who may
 * send a message now. A connection enters under an id from next_session_id, as unpaired, HTTP or
 * paired, each kind with its own rule for making room, and leave takes the id out of all of them.
 * The functions given the book lock its mutex before touching it; the helpers at the top expect it
 * held. Displaced connections are not closed here: their closers are handed to the caller, who can
 * run them once the mutex is released.
 */
#include "network/peers.hpp"

#include <algorithm>
#include <atomic>
#include <tuple>

namespace kavel::network {

namespace {

using Members = std::map<SessionId, PeerBook::Member>;

// Looks without inserting: an entry made by operator[] would count as one more address present
// when enter_unpaired works out the shares.
std::size_t held(const PeerBook::Crowd& crowd, const std::string& address) {
  auto n = crowd.per_address.find(address);
  return n == crowd.per_address.end() ? std::size_t{0} : n->second;
}

// The idlest member of a crowd from one address.
Members::iterator idlest_of(PeerBook::Crowd& crowd, const std::string& address) {
  auto best = crowd.members.end();
  for (auto it = crowd.members.begin(); it != crowd.members.end(); ++it)
    if (it->second.address == address && (best == crowd.members.end() || it->second.last_active < best->second.last_active))
      best = it;
  return best;
}

// Keeps per_address in step with members: a count that falls to zero is erased, so the map's size
// is the number of addresses present. The closer is moved out before its member goes, and `it` is
// invalid afterwards.
void drop_member(PeerBook::Crowd& crowd, Members::iterator it, std::vector<std::function<void()>>& closers) {
  if (auto n = crowd.per_address.find(it->second.address); n != crowd.per_address.end() && --n->second == 0)
    crowd.per_address.erase(n);
  if (it->second.close) closers.push_back(std::move(it->second.close));
  crowd.members.erase(it);
}

// The HTTP connection to close for one of `address`, of that address only or of all: of
// those that may be closed, from the most crowded address (counting the newcomer with its own;
// within a browser's room all are alike), then by stage (the answered first), then the longest
// in its stage. A fresh browser's loads thus never give way to a crowded address's reopened
// connections, whatever stage a busy machine leaves them in. Book locked.
Members::iterator http_to_close(PeerBook::Crowd& crowd, const std::string& address, bool own_only, PeerTime now) {
  const auto rank = [&](const PeerBook::Member& m) {
    // Tuples compare from left to right and the greatest is closed. The max makes every address
    // within the browser's room tie on the first part, so stage and then idle time decide among
    // them; the stage is negated so that its lower values rank higher.
    return std::tuple(std::max(held(crowd, m.address) + (m.address == address), kHttpBrowserRoom),
                      -static_cast<int>(m.stage), now - m.last_active);
  };
  auto best = crowd.members.end();
  // decltype does not evaluate its operand, so end() is not dereferenced. The empty rank is not
  // compared either, as the loop tests best first.
  decltype(rank(best->second)) best_rank{};
  for (auto it = crowd.members.begin(); it != crowd.members.end(); ++it) {
    const PeerBook::Member& m = it->second;
    if (own_only && m.address != address) continue;
    // A request this recent is kept even when that leaves nothing to close and the newcomer has to
    // go.
    if (m.stage == HttpStage::Asking && now - m.last_active < kHttpGrace) continue;
    if (auto r = rank(m); best == crowd.members.end() || r > best_rank) {
      best = it;
      best_rank = r;
    }
  }
  return best;
}

// Room for one more HTTP connection of `address` (at the capacity's bounds per address and in
// all), then it joins; when none in the way may be closed, the newcomer's own closer is
// returned instead. Book locked.
void join_http(PeerBook::Crowd& crowd, const PeerCapacity& room, SessionId id, const std::string& address,
               PeerTime now, HttpStage stage, std::function<void()> close,
               std::vector<std::function<void()>>& closers) {
  while (held(crowd, address) >= room.http_per_address || crowd.members.size() >= room.http) {
    // At its own address's bound, only that address's connections can make room; when just the
    // total is full, a connection of another address may go too.
    auto it = http_to_close(crowd, address, held(crowd, address) >= room.http_per_address, now);
    if (it == crowd.members.end()) {
      // The newcomer is not entered, so a later touch_http or leave finds nothing under its id and
      // does no harm.
      if (close) closers.push_back(std::move(close));
      return;
    }
    drop_member(crowd, it, closers);
  }
  ++crowd.per_address[address];
  crowd.members[id] = PeerBook::Member{address, now, stage, std::move(close)};
}

void leave_crowd(PeerBook::Crowd& crowd, SessionId id, std::vector<std::function<void()>>& closers) {
  if (auto it = crowd.members.find(id); it != crowd.members.end()) drop_member(crowd, it, closers);
}

void forget_idle_budgets(PeerBook& book, PeerTime now) {
  if (book.budgets.size() <= kIdleBudgetsKept) return;
  // After this long without use a bucket has refilled completely, so forgetting it loses no record
  // of spending. At a burst of 20 and 5 a second, that would be 4 s.
  const auto full = std::chrono::duration<double>(kUnpairedBurst / kUnpairedPerSecond);
  std::erase_if(book.budgets, [&](const auto& e) {
    return !book.unpaired.per_address.contains(e.first) && now - e.second.refilled >= full;
  });
}

}  // namespace

void size_book(PeerBook& book, std::size_t descriptors) {
  std::lock_guard lock(book.mutex);
  // Later entries are measured against the new capacity; connections already in the book stay.
  book.capacity = capacity_for(descriptors);
}

PeerCapacity capacity_of(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  return book.capacity;
}

SessionId next_session_id() {
  // Ids rise by one per call across the whole process, so the order of ids is the order in which
  // they were drawn. enter_paired relies on this to find an address's oldest session.
  static std::atomic<SessionId> next{1};
  return next.fetch_add(1);
}

bool enter_unpaired(PeerBook& book, SessionId id, const std::string& address, bool loopback, PeerTime now,
                    std::function<void()> close, std::vector<std::function<void()>>& closers) {
  std::lock_guard lock(book.mutex);
  forget_idle_budgets(book, now);
  if (auto [budget, fresh] = book.budgets.try_emplace(address); fresh) budget->second.refilled = now;
  // This PC's own sessions take no place in the crowd, so they count towards neither bound and
  // cannot be displaced from it.
  if (loopback) return true;
  auto& crowd = book.unpaired;
  const std::size_t own = held(crowd, address);
  const std::size_t in_all = book.capacity.viewers;
  if (own >= book.capacity.viewers_per_address) return false;
  if (crowd.members.size() >= in_all) {
    // The address holding the most gives a place when it holds more than its share.
    const std::size_t addresses = crowd.per_address.size() + (own == 0);
    // A newcomer's address counts in the division even while it holds nothing, which also keeps
    // the divisor above zero. Twelve places and three addresses present make a share of 4; a
    // fourth address makes it 3.
    const std::size_t share = std::max<std::size_t>(1, in_all / addresses);
    auto most = std::max_element(crowd.per_address.begin(), crowd.per_address.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // The margin of two keeps the giver from ending below the newcomer's address. With 12 places
    // held 6, 4 and 2, a newcomer of the third address passes (6 > 4 and 6 >= 2 + 2), leaving 5, 4
    // and 3.
    if (most == crowd.per_address.end() || most->second <= share || most->second < own + 2) return false;
    drop_member(crowd, idlest_of(crowd, most->first), closers);
  }
  ++crowd.per_address[address];
  crowd.members[id] = PeerBook::Member{address, now, HttpStage::Opened, std::move(close)};
  return true;
}

std::vector<std::function<void()>> enter_http(PeerBook& book, SessionId id, const std::string& address,
                                              bool loopback, PeerTime now, std::function<void()> close,
                                              HttpStage stage) {
  std::vector<std::function<void()>> closers;
  if (loopback) return closers;
  std::lock_guard lock(book.mutex);
  join_http(book.http, book.capacity, id, address, now, stage, std::move(close), closers);
  return closers;
}

PairedEntry enter_paired(PeerBook& book, SessionId id, const std::string& address, bool loopback, int role,
                         std::uint64_t generation, std::size_t in_all, std::function<void()> close) {
  PairedEntry entry;
  std::lock_guard lock(book.mutex);
  if (!loopback) {
    // Counted afresh from book.paired at each entry, so no separate tally has to be kept in step
    // when sessions leave or are renewed away.
    std::map<std::string, std::size_t> held;  // of this role, by address
    std::size_t total = 0;
    for (const auto& [_, p] : book.paired)
      if (!p.loopback && p.role == role) ++held[p.address], ++total;
    // Ids rise with time: the first of an address is its oldest.
    const auto displace = [&](const std::string& from) {
      // Takes out one session per call and returns straight after the erase, as the iterator is
      // then invalid. Both counts are lowered with it, which is what lets the loops below end.
      for (auto it = book.paired.begin(); it != book.paired.end(); ++it) {
        if (it->second.loopback || it->second.role != role || it->second.address != from) continue;
        if (it->second.close) entry.closers.push_back(std::move(it->second.close));
        book.paired.erase(it);
        --held[from];
        --total;
        return;
      }
    };
    while (held[address] >= kPairedPerKeyAndAddress) displace(address);
    while (total >= in_all) {
      auto crowded = held.end();
      for (auto it = held.begin(); it != held.end(); ++it)
        if (it->first != address && (crowded == held.end() || it->second > crowded->second)) crowded = it;
      // With two places both held by one address, a newcomer from another takes one (2 >= 0 + 2).
      // With one place held by each of two addresses, a third is turned away, while a newcomer
      // from either replaces that address's own session.
      if (crowded != held.end() && crowded->second >= held[address] + 2) {
        displace(std::string(crowded->first));
      } else if (held[address] > 0) {
        displace(address);
      } else {
        return entry;  // nothing was displaced: its own address held none
      }
    }
  }
  // Loopback sessions are entered too, though the limits above do not count them, so end_renewed
  // ends them like the others.
  book.paired[id] = PeerBook::Paired{address, loopback, role, generation, std::move(close)};
  entry.entered = true;
  return entry;
}

bool spend_paired(PeerBook& book, int role, const MessageBudget& budget, PeerTime now) {
  std::lock_guard lock(book.mutex);
  // The bucket belongs to the role, so what one busy session spends is gone for the others of that
  // role.
  return take_token(book.roles[role], budget, now);
}

bool begin_refusal(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  // Each true answer needs one end_refusal, or the place stays taken.
  if (book.refusing >= book.capacity.refusals) return false;
  ++book.refusing;
  return true;
}

void end_refusal(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  if (book.refusing > 0) --book.refusing;
}

std::vector<std::function<void()>> end_renewed(PeerBook& book, std::uint64_t generation) {
  std::vector<std::function<void()>> closers;
  std::lock_guard lock(book.mutex);
  std::erase_if(book.paired, [&](auto& e) {
    // Compares for equality, not age: sessions of both roles stay only when they entered with
    // exactly this generation.
    if (e.second.generation == generation) return false;
    if (e.second.close) closers.push_back(std::move(e.second.close));
    return true;
  });
  return closers;
}

void touch_http(PeerBook& book, SessionId id, PeerTime now, HttpStage stage) {
  std::lock_guard lock(book.mutex);
  // An id no longer in the book, such as one displaced a moment ago, is passed over and not
  // entered again.
  if (auto it = book.http.members.find(id); it != book.http.members.end()) {
    it->second.last_active = now;
    it->second.stage = stage;
  }
}

bool take_token(TokenBucket& b, const MessageBudget& budget, PeerTime now) {
  // A refill time at the clock's zero marks a bucket not yet used, which starts full.
  if (b.refilled == PeerTime{}) b = TokenBucket{budget.burst, now};
  const double seconds = std::chrono::duration<double>(now - b.refilled).count();
  // Refills by elapsed time, up to the burst. With a burst of 10 and 2 a second, a bucket holding
  // 3 has 6 after 1.5 s, and 5 once this message is paid. The max keeps a `now` earlier than the
  // last refill from taking tokens away.
  b.tokens = std::min(budget.burst, b.tokens + std::max(0.0, seconds) * budget.per_second);
  b.refilled = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

bool spend_unpaired(PeerBook& book, SessionId id, const std::string& address, PeerTime now) {
  std::lock_guard lock(book.mutex);
  // The budget shared by all is asked first; when it refuses, the address's own is left untouched.
  if (!take_token(book.all, {kUnpairedInAllBurst, kUnpairedInAllPerSecond}, now)) return false;
  if (!take_token(book.budgets[address], {kUnpairedBurst, kUnpairedPerSecond}, now)) {
    book.all.tokens += 1;  // not spent: the address's own budget refused it
    return false;
  }
  // Only an accepted message counts as activity, so a session whose messages are refused keeps
  // ageing towards being the idlest of its address.
  if (auto it = book.unpaired.members.find(id); it != book.unpaired.members.end()) it->second.last_active = now;
  return true;
}

void leave(PeerBook& book, SessionId id) {
  // Declared before the lock, so the crowds' closers and whatever they own are destroyed after the
  // mutex is released.
  std::vector<std::function<void()>> closers;  // the connection is ending already: not called
  std::lock_guard lock(book.mutex);
  leave_crowd(book.unpaired, id, closers);
  leave_crowd(book.http, id, closers);
  book.paired.erase(id);
  // Frees the judge slot at once; another client at that address need not wait for its lifetime to
  // pass.
  std::erase_if(book.slots, [&](const auto& e) { return e.second.session == id; });
}

bool hold_judge_slot(PeerBook& book, const std::string& address, SessionId session, const std::string& client_id,
                     PeerTime now, std::chrono::steady_clock::duration lifetime) {
  std::lock_guard lock(book.mutex);
  auto [it, fresh] = book.slots.try_emplace(address);
  PeerBook::Slot& slot = it->second;
  // An address has one slot. The same client_id may take it back under a new session, so a pad
  // that reconnects does not wait; a different client has to wait until the holder has been silent
  // for longer than lifetime.
  const bool free = fresh || now - slot.last_seen > lifetime || slot.session == session || slot.client_id == client_id;
  if (!free) return false;
  slot = PeerBook::Slot{session, client_id, now};
  return true;
}

std::size_t unpaired_count(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  return book.unpaired.members.size();
}

bool viewers_full(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  // True only at the moment of asking, and not the same as a refusal: enter_unpaired may still
  // admit a newcomer by displacing another.
  return book.unpaired.members.size() >= book.capacity.viewers;
}

std::size_t http_count(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  return book.http.members.size();
}

std::size_t paired_count(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  // Counts both roles, and loopback sessions with them.
  return book.paired.size();
}

}  // namespace kavel::network
