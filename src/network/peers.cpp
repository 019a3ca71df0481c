#include "network/peers.hpp"

#include <algorithm>
#include <atomic>

namespace kavel::network {

namespace {

using Members = std::map<SessionId, PeerBook::Member>;

// The oldest idle member of a crowd, of one address or of all.
Members::iterator oldest_idle(PeerBook::Crowd& crowd, const std::string* address) {
  auto best = crowd.members.end();
  for (auto it = crowd.members.begin(); it != crowd.members.end(); ++it) {
    if (address && it->second.address != *address) continue;
    if (best == crowd.members.end() || it->second.last_active < best->second.last_active) best = it;
  }
  return best;
}

void drop_member(PeerBook::Crowd& crowd, Members::iterator it, std::vector<std::function<void()>>& closers) {
  if (auto n = crowd.per_address.find(it->second.address); n != crowd.per_address.end() && --n->second == 0)
    crowd.per_address.erase(n);
  if (it->second.close) closers.push_back(std::move(it->second.close));
  crowd.members.erase(it);
}

struct Bounds {
  std::size_t per_address;
  std::size_t in_all;
  std::chrono::steady_clock::duration grace{};  // active this lately: not closed for room
};

// Room for one more of `address` (its own bound unless loopback, then the whole's), then it
// joins; when the idlest in the way is within the grace, the newcomer's own closer is
// returned instead. Book locked.
void join(PeerBook::Crowd& crowd, const Bounds& bounds, SessionId id, const std::string& address, bool loopback,
          PeerTime now, std::function<void()> close, std::vector<std::function<void()>>& closers) {
  const auto in_grace = [&](Members::iterator it) {
    return bounds.grace > bounds.grace.zero() && now - it->second.last_active < bounds.grace;
  };
  const auto count = [&] {
    auto n = crowd.per_address.find(address);
    return n == crowd.per_address.end() ? 0 : n->second;
  };
  const auto refuse = [&] {
    if (close) closers.push_back(std::move(close));
  };
  if (!loopback)
    while (count() >= bounds.per_address) {
      auto it = oldest_idle(crowd, &address);
      if (it == crowd.members.end()) break;
      if (in_grace(it)) return refuse();
      drop_member(crowd, it, closers);
    }
  while (crowd.members.size() >= bounds.in_all) {
    auto it = oldest_idle(crowd, nullptr);
    if (in_grace(it)) return refuse();
    drop_member(crowd, it, closers);
  }
  ++crowd.per_address[address];
  crowd.members[id] = PeerBook::Member{address, loopback, now, std::move(close)};
}

void leave_crowd(PeerBook::Crowd& crowd, SessionId id, std::vector<std::function<void()>>& closers) {
  if (auto it = crowd.members.find(id); it != crowd.members.end()) drop_member(crowd, it, closers);
}

void refill(double& tokens, PeerTime& refilled, PeerTime now, double burst, double per_second) {
  const double seconds = std::chrono::duration<double>(now - refilled).count();
  tokens = std::min(burst, tokens + std::max(0.0, seconds) * per_second);
  refilled = now;
}

void forget_idle_budgets(PeerBook& book, PeerTime now) {
  if (book.budgets.size() <= kIdleBudgetsKept) return;
  const auto full = std::chrono::duration<double>(kUnpairedBurst / kUnpairedPerSecond);
  std::erase_if(book.budgets, [&](const auto& e) {
    return !book.unpaired.per_address.contains(e.first) && now - e.second.refilled >= full;
  });
}

}  // namespace

SessionId next_session_id() {
  static std::atomic<SessionId> next{1};
  return next.fetch_add(1);
}

std::vector<std::function<void()>> enter_unpaired(PeerBook& book, SessionId id, const std::string& address,
                                                  bool loopback, PeerTime now, std::function<void()> close) {
  std::vector<std::function<void()>> closers;
  std::lock_guard lock(book.mutex);
  forget_idle_budgets(book, now);
  if (auto [budget, fresh] = book.budgets.try_emplace(address); fresh) budget->second.refilled = now;
  join(book.unpaired, {kUnpairedPerAddress, kUnpairedInAll}, id, address, loopback, now, std::move(close), closers);
  return closers;
}

std::vector<std::function<void()>> enter_http(PeerBook& book, SessionId id, const std::string& address,
                                              bool loopback, PeerTime now, std::function<void()> close) {
  std::vector<std::function<void()>> closers;
  if (loopback) return closers;
  std::lock_guard lock(book.mutex);
  join(book.http, {kHttpPerAddress, kHttpInAll, kHttpGrace}, id, address, false, now, std::move(close), closers);
  return closers;
}

void touch_http(PeerBook& book, SessionId id, PeerTime now) {
  std::lock_guard lock(book.mutex);
  if (auto it = book.http.members.find(id); it != book.http.members.end()) it->second.last_active = now;
}

bool spend_unpaired(PeerBook& book, SessionId id, const std::string& address, PeerTime now) {
  std::lock_guard lock(book.mutex);
  auto& b = book.budgets[address];
  refill(b.tokens, b.refilled, now, kUnpairedBurst, kUnpairedPerSecond);
  refill(book.all.tokens, book.all.refilled, now, kUnpairedInAllBurst, kUnpairedInAllPerSecond);
  if (b.tokens < 1 || book.all.tokens < 1) return false;
  b.tokens -= 1;
  book.all.tokens -= 1;
  if (auto it = book.unpaired.members.find(id); it != book.unpaired.members.end()) it->second.last_active = now;
  return true;
}

void leave(PeerBook& book, SessionId id) {
  std::vector<std::function<void()>> closers;  // the connection is ending already: not called
  std::lock_guard lock(book.mutex);
  leave_crowd(book.unpaired, id, closers);
  leave_crowd(book.http, id, closers);
  std::erase_if(book.slots, [&](const auto& e) { return e.second.session == id; });
}

bool hold_judge_slot(PeerBook& book, const std::string& address, SessionId session, const std::string& client_id,
                     PeerTime now, std::chrono::steady_clock::duration lifetime) {
  std::lock_guard lock(book.mutex);
  auto [it, fresh] = book.slots.try_emplace(address);
  PeerBook::Slot& slot = it->second;
  const bool free = fresh || now - slot.last_seen > lifetime || slot.session == session || slot.client_id == client_id;
  if (!free) return false;
  slot = PeerBook::Slot{session, client_id, now};
  return true;
}

std::size_t unpaired_count(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  return book.unpaired.members.size();
}

std::size_t http_count(PeerBook& book) {
  std::lock_guard lock(book.mutex);
  return book.http.members.size();
}

}  // namespace kavel::network
