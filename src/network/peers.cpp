#include "network/peers.hpp"

#include <algorithm>
#include <atomic>

namespace kavel::network {

namespace {

// The oldest idle unpaired session, of one address or of all.
std::map<SessionId, PeerBook::Unpaired>::iterator oldest_idle(PeerBook& book, const std::string* address) {
  auto best = book.unpaired.end();
  for (auto it = book.unpaired.begin(); it != book.unpaired.end(); ++it) {
    if (address && it->second.address != *address) continue;
    if (best == book.unpaired.end() || it->second.last_active < best->second.last_active) best = it;
  }
  return best;
}

void drop_entry(PeerBook& book, std::map<SessionId, PeerBook::Unpaired>::iterator it,
                std::vector<std::function<void()>>& closers) {
  auto b = book.budgets.find(it->second.address);
  if (b != book.budgets.end() && b->second.sessions > 0) --b->second.sessions;
  if (it->second.close) closers.push_back(std::move(it->second.close));
  book.unpaired.erase(it);
}

void forget_idle_budgets(PeerBook& book, PeerTime now) {
  if (book.budgets.size() <= kIdleBudgetsKept) return;
  const auto full = std::chrono::duration<double>(kUnpairedBurst / kUnpairedPerSecond);
  std::erase_if(book.budgets, [&](const auto& e) { return e.second.sessions == 0 && now - e.second.refilled >= full; });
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
  auto [budget, fresh] = book.budgets.try_emplace(address);
  if (fresh) budget->second.refilled = now;
  if (!loopback)
    while (budget->second.sessions >= kUnpairedPerAddress) {
      auto it = oldest_idle(book, &address);
      if (it == book.unpaired.end()) break;
      drop_entry(book, it, closers);
    }
  while (book.unpaired.size() >= kUnpairedInAll) drop_entry(book, oldest_idle(book, nullptr), closers);
  ++budget->second.sessions;
  book.unpaired[id] = PeerBook::Unpaired{address, loopback, now, std::move(close)};
  return closers;
}

bool spend_unpaired(PeerBook& book, SessionId id, const std::string& address, PeerTime now) {
  std::lock_guard lock(book.mutex);
  auto& b = book.budgets[address];
  const double seconds = std::chrono::duration<double>(now - b.refilled).count();
  b.tokens = std::min(kUnpairedBurst, b.tokens + std::max(0.0, seconds) * kUnpairedPerSecond);
  b.refilled = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  if (auto it = book.unpaired.find(id); it != book.unpaired.end()) it->second.last_active = now;
  return true;
}

void leave(PeerBook& book, SessionId id) {
  std::vector<std::function<void()>> closers;  // the session is ending already: not called
  std::lock_guard lock(book.mutex);
  if (auto it = book.unpaired.find(id); it != book.unpaired.end()) drop_entry(book, it, closers);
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
  return book.unpaired.size();
}

}  // namespace kavel::network
