// The peers' shared book: one budget per address, the bounds on unpaired sessions and on
// plain HTTP connections, one judge slot per address; and the hub using it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "network/hub.hpp"
#include "network/peers.hpp"

namespace kavel::network {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const PeerTime t0 = PeerTime{} + 1h;

// Sessions entered in the book; `closed` holds the ids whose closer ran.
struct Book {
  PeerBook book;
  std::set<SessionId> closed;
  bool enter(SessionId id, const std::string& address, PeerTime at, bool loopback = false) {
    std::vector<std::function<void()>> closers;
    const bool in = enter_unpaired(book, id, address, loopback, at, [this, id] { closed.insert(id); }, closers);
    for (auto& close : closers) close();
    return in;
  }
  void enter_plain(SessionId id, const std::string& address, PeerTime at, bool loopback = false,
                   HttpStage stage = HttpStage::Opened) {
    for (auto& close : enter_http(book, id, address, loopback, at, [this, id] { closed.insert(id); }, stage)) close();
  }
  bool enter_key(SessionId id, const std::string& address, int role, std::uint64_t generation = 0,
                 bool loopback = false, std::size_t in_all = 1000) {
    auto entry = enter_paired(book, id, address, loopback, role, generation, in_all, [this, id] { closed.insert(id); });
    for (auto& close : entry.closers) close();
    return entry.entered;
  }
  std::size_t held_from(const std::string& address, bool viewers = false) {
    std::lock_guard lock(book.mutex);
    const auto& crowd = viewers ? book.unpaired : book.http;
    auto n = crowd.per_address.find(address);
    return n == crowd.per_address.end() ? 0 : n->second;
  }
};

// Connections already held: `n` from `address`, the last of them in its stage since `age`
// before the newcomer (each one a millisecond before the next).
struct Held {
  std::string address;
  std::size_t n;
  std::chrono::milliseconds age;
  HttpStage stage = HttpStage::Answered;
};
std::vector<Held> spread(const std::string& prefix, int addresses, std::size_t each, std::chrono::milliseconds age,
                         HttpStage stage = HttpStage::Answered) {
  std::vector<Held> out;
  for (int a = 0; a < addresses; ++a) out.push_back({prefix + std::to_string(a), each, age, stage});
  return out;
}
std::vector<Held> operator+(std::vector<Held> a, const std::vector<Held>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A newcomer (id 0) at a book holding `held`: whether it is let in and the addresses of the
// ones closed for it (its own closer, when refused, as "(el recién llegado)").
struct NewcomerCase {
  const char* name;
  std::vector<Held> held;
  std::string newcomer;
  bool loopback;
  bool entered;
  std::vector<std::string> gives_way;
};
const PeerTime kNow = t0 + 100s;
// Enters `held` (of the viewers' book or the HTTP one), the first of each address the idlest;
// returns the address of each id.
std::map<SessionId, std::string> fill(Book& b, const std::vector<Held>& held, bool viewers) {
  std::map<SessionId, std::string> from;
  SessionId id = 1;
  for (const Held& h : held)
    for (std::size_t i = 0; i < h.n; ++i, ++id) {
      from[id] = h.address;
      const PeerTime at = kNow - h.age - std::chrono::milliseconds(h.n - i);
      if (viewers) EXPECT_TRUE(b.enter(id, h.address, at));
      else b.enter_plain(id, h.address, at, false, h.stage);
    }
  EXPECT_TRUE(b.closed.empty());
  return from;
}
std::vector<std::string> closed_addresses(const Book& b, const std::map<SessionId, std::string>& from) {
  std::vector<std::string> out;
  for (SessionId id : b.closed) out.push_back(id == 0 ? "(el recién llegado)" : from.at(id));
  return out;
}

TEST(Peers, TheBudgetIsPerAddressNotPerSocket) {
  Book b;
  for (SessionId id = 1; id <= 10; ++id) b.enter(id, "10.77.0.2", t0);
  b.enter(11, "10.77.0.3", t0);
  int spent = 0;
  for (int round = 0; round < 100; ++round)
    for (SessionId id = 1; id <= 10; ++id) spent += spend_unpaired(b.book, id, "10.77.0.2", t0);
  EXPECT_EQ(spent, static_cast<int>(kUnpairedBurst));  // ten sockets share one burst
  EXPECT_TRUE(spend_unpaired(b.book, 11, "10.77.0.3", t0));  // another address has its own
  spent = 0;
  for (int i = 0; i < 100; ++i) spent += spend_unpaired(b.book, 1 + i % 10, "10.77.0.2", t0 + 1s);
  EXPECT_EQ(spent, static_cast<int>(kUnpairedPerSecond));
  // Closing and reopening does not refill it.
  for (SessionId id = 1; id <= 10; ++id) leave(b.book, id);
  b.enter(12, "10.77.0.2", t0 + 1s);
  EXPECT_FALSE(spend_unpaired(b.book, 12, "10.77.0.2", t0 + 1s));
}

TEST(Peers, ManyAddressesShareOneBudgetInAll) {
  Book b;
  const int addresses = static_cast<int>(kUnpairedInAllBurst / kUnpairedBurst) * 3;
  const auto address = [](int i) { return "10.78." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200); };
  const auto spend_all = [&](PeerTime at, int each) {
    int spent = 0;
    for (int n = 0; n < each; ++n)
      for (int i = 0; i < addresses; ++i) spent += spend_unpaired(b.book, 1 + i, address(i), at);
    return spent;
  };
  for (int i = 0; i < addresses; ++i) b.enter(1 + i, address(i), t0);
  // Each address within its own burst, together three times the burst in all: a third gets through.
  EXPECT_EQ(spend_all(t0, static_cast<int>(kUnpairedBurst)), static_cast<int>(kUnpairedInAllBurst));
  // Then the rate in all, not the rate of each address times their number.
  EXPECT_EQ(spend_all(t0 + 1s, static_cast<int>(kUnpairedPerSecond)), static_cast<int>(kUnpairedInAllPerSecond));
  EXPECT_LT(kUnpairedInAllPerSecond, addresses * kUnpairedPerSecond);
}

// The strangers' places follow the descriptors the process may keep open: all but a thousand
// (a quarter at least), the viewers and HTTP connections in the thousands on a session's limit.
TEST(Peers, TheStrangersPlacesAreSizedFromTheDescriptorLimit) {
  struct Case {
    std::size_t descriptors;
    PeerCapacity places;
  };
  const Case cases[] = {
      {1024, {75, 9, 75, 9, 74}},
      {kBookDescriptors, {256, 32, 256, 32, 256}},
      {3200, {944, 32, 944, 32, 256}},
      {kDescriptorsWanted, {kViewersMost, 32, kHttpMost, 32, 256}},
      {20000, {kViewersMost, 32, kHttpMost, 32, 256}},
      {1u << 20, {kViewersMost, 32, kHttpMost, 32, 256}},
      {0, {1, 1, kHttpBrowserRoom, kHttpBrowserRoom, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptors);
    const PeerCapacity p = capacity_for(c.descriptors);
    EXPECT_EQ(p, c.places);
    if (c.descriptors >= kBookDescriptors / 4) {
      const std::size_t held = std::min(c.descriptors, kDescriptorsWanted);
      EXPECT_LE(p.viewers + p.http + p.refusals + kFormsInAll, std::max(held / 4, held - kDescriptorsKept));
    }
  }
  // A book sized anew: its newcomers find the new bounds, those in stay.
  Book b;
  for (SessionId id = 1; id <= kBookPlaces.viewers; ++id) ASSERT_TRUE(b.enter(id, "10.79.0." + std::to_string(id % 200), t0));
  EXPECT_TRUE(viewers_full(b.book));
  size_book(b.book, 20000);
  EXPECT_EQ(capacity_of(b.book), capacity_for(20000));
  EXPECT_FALSE(viewers_full(b.book));
  for (SessionId id = 1000; id < 1000 + 2000; ++id) ASSERT_TRUE(b.enter(id, "10.80." + std::to_string(id % 100) + ".1", t0));
  for (SessionId id = 5000; id < 5000 + 2000; ++id) b.enter_plain(id, "10.81." + std::to_string(id % 100) + ".1", t0);
  EXPECT_TRUE(b.closed.empty());
  EXPECT_EQ(unpaired_count(b.book), kBookPlaces.viewers + 2000);
  EXPECT_EQ(http_count(b.book), 2000u);
  size_book(b.book, kBookDescriptors);
  EXPECT_EQ(unpaired_count(b.book), kBookPlaces.viewers + 2000);
  EXPECT_TRUE(viewers_full(b.book));
  EXPECT_TRUE(b.enter(9000, "10.82.0.1", t0));  // in, for one of an address past its share
  EXPECT_EQ(b.closed.size(), 1u);
}

TEST(Peers, PastTheUnpairedBoundsTheNewcomerIsRefusedAndNoSessionWithinItsShareIsClosed) {
  Book b;
  // One address: its bound, however idle the sessions it holds.
  for (SessionId id = 1; id <= kUnpairedPerAddress; ++id) ASSERT_TRUE(b.enter(id, "10.77.0.2", t0));
  EXPECT_FALSE(b.enter(1000, "10.77.0.2", t0 + 100s));
  EXPECT_TRUE(b.enter(1001, "10.77.0.3", t0 + 100s));  // another address is let in
  leave(b.book, 1);
  EXPECT_TRUE(b.enter(1002, "10.77.0.2", t0 + 100s));  // a session that ended makes room
  // This PC's own are not counted, so never refused.
  for (SessionId id = 2000; id < 2000 + 2 * kUnpairedPerAddress; ++id) EXPECT_TRUE(b.enter(id, "127.0.0.1", t0, true));
  EXPECT_EQ(unpaired_count(b.book), kUnpairedPerAddress + 1);
  // In all: one a address, each within its share, none closed for a newcomer.
  Book one_each;
  for (SessionId id = 1; id <= kBookPlaces.viewers; ++id)
    ASSERT_TRUE(one_each.enter(id, "10.78." + std::to_string(id / 200) + "." + std::to_string(id % 200), t0));
  EXPECT_TRUE(viewers_full(one_each.book));
  EXPECT_FALSE(one_each.enter(5000, "10.79.0.1", t0 + 400s));
  EXPECT_TRUE(one_each.enter(5001, "127.0.0.1", t0 + 400s, true));
  EXPECT_TRUE(one_each.closed.empty());
  EXPECT_EQ(unpaired_count(one_each.book), kBookPlaces.viewers);
  leave(one_each.book, 1);
  EXPECT_FALSE(viewers_full(one_each.book));
  EXPECT_TRUE(one_each.enter(5002, "10.79.0.1", t0 + 400s));
  EXPECT_EQ(unpaired_count(one_each.book), kBookPlaces.viewers);
}

// At the bound in all a newcomer from an address holding fewer takes the place of the
// idlest viewer of the address holding the most, when that one holds more than its share.
TEST(Peers, AViewerNewcomerTakesAPlaceOnlyFromAnAddressHoldingMoreThanItsShare) {
  const NewcomerCase cases[] = {
      {"8 direcciones llenas: una nueva toma un lugar", spread("10.3.0.", 8, 32, 1s), "10.4.0.1", false, true, {"10.3.0.0"}},
      {"una de las llenas, en su propia cota", spread("10.3.0.", 8, 32, 1s), "10.3.0.2", false, false, {}},
      {"la que más tiene, no otra", std::vector<Held>{{"10.3.1.1", 30, 1s}, {"10.3.1.2", 32, 1ms}} + spread("10.3.2.", 97, 2, 5s),
       "10.4.0.1", false, true, {"10.3.1.2"}},
      {"dos por dirección: cede la segunda de una", spread("10.3.0.", 128, 2, 1s), "10.4.0.1", false, true, {"10.3.0.0"}},
      {"una por dirección: ninguna se corta", spread("10.3.0.", 200, 1, 1s) + spread("10.3.1.", 56, 1, 1s), "10.4.0.1",
       false, false, {}},
      {"sólo una menos que la que más tiene", spread("10.3.0.", 7, 32, 1s) + std::vector<Held>{{"10.3.1.1", 31, 1s}, {"10.3.1.2", 1, 1s}},
       "10.3.1.1", false, false, {}},
      {"la que más tiene dentro de su parte", spread("10.3.0.", 16, 16, 1s), "10.3.0.3", false, false, {}},
      {"esta PC: ni cuenta ni se rechaza", spread("10.3.0.", 8, 32, 1s), "127.0.0.1", true, true, {}},
  };
  for (const NewcomerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    const auto from = fill(b, c.held, true);
    const std::size_t before = unpaired_count(b.book);
    EXPECT_EQ(before, kBookPlaces.viewers);
    EXPECT_EQ(b.enter(0, c.newcomer, kNow, c.loopback), c.entered);
    EXPECT_EQ(closed_addresses(b, from), c.gives_way);
    EXPECT_EQ(unpaired_count(b.book), before);  // one in for one out, or none
    if (!c.gives_way.empty()) {  // the idlest of that address: the first it opened
      SessionId first = 0;
      for (const auto& [i, a] : from)
        if (a == c.gives_way[0] && (first == 0 || i < first)) first = i;
      EXPECT_EQ(*b.closed.begin(), first);
    }
  }
}

TEST(Peers, PlainHttpConnectionsHaveBoundsOfTheirOwnAndThisPcNone) {
  Book b;
  // An address at its bound of unpaired sessions still has its HTTP connections, and back.
  for (SessionId id = 1; id <= kUnpairedPerAddress; ++id) ASSERT_TRUE(b.enter(id, "10.77.0.2", t0));
  for (SessionId id = 101; id < 101 + kHttpPerAddress; ++id) b.enter_plain(id, "10.77.0.2", t0 + std::chrono::seconds(id));
  EXPECT_TRUE(b.closed.empty());
  // One answered and idle goes before those whose request has not begun, older as they are.
  touch_http(b.book, 101, t0 + 500s, HttpStage::Answered);
  b.enter_plain(1000, "10.77.0.2", t0 + 501s);
  EXPECT_EQ(b.closed, (std::set<SessionId>{101}));
  // Then the one longest opened without a request.
  b.enter_plain(1001, "10.77.0.2", t0 + 502s);
  EXPECT_EQ(b.closed, (std::set<SessionId>{101, 102}));
  EXPECT_EQ(http_count(b.book), kHttpPerAddress);
  EXPECT_EQ(unpaired_count(b.book), kUnpairedPerAddress);
  // This PC's own are not entered, so never closed and never in the way.
  for (SessionId id = 2000; id < 2000 + kBookPlaces.http; ++id) b.enter_plain(id, "127.0.0.1", t0, true);
  EXPECT_EQ(http_count(b.book), kHttpPerAddress);
  // A connection that upgraded or ended makes room at once.
  leave(b.book, 103);
  b.enter_plain(1002, "10.77.0.2", t0 + 503s);
  EXPECT_EQ(b.closed, (std::set<SessionId>{101, 102}));
  EXPECT_EQ(http_count(b.book), kHttpPerAddress);
  // All of them in mid-request within the grace: the newcomer is the one closed, and not entered.
  Book fresh;
  for (SessionId id = 1; id <= kHttpPerAddress; ++id) fresh.enter_plain(id, "10.77.0.2", t0, false, HttpStage::Asking);
  fresh.enter_plain(99, "10.77.0.2", t0 + kHttpGrace - 1ms);
  EXPECT_EQ(fresh.closed, (std::set<SessionId>{99}));
  fresh.enter_plain(100, "10.77.0.2", t0 + kHttpGrace);
  EXPECT_EQ(fresh.closed, (std::set<SessionId>{99, 1}));
  EXPECT_EQ(http_count(fresh.book), kHttpPerAddress);
}

// A fresh connection is refused only while every one in its way is in mid-request within the
// grace; else the idlest of the most crowded address gives way.
TEST(Peers, AnHttpNewcomerClosesTheIdlestOfTheMostCrowdedAddress) {
  const std::string refused = "(el recién llegado)";
  constexpr auto kAsking = HttpStage::Asking, kOpened = HttpStage::Opened;
  const auto one = [](std::string a, std::size_t n, std::chrono::milliseconds age, HttpStage stage = HttpStage::Answered) {
    return std::vector<Held>{{std::move(a), n, age, stage}};
  };
  const NewcomerCase cases[] = {
      {"en su cota: la más ociosa propia, aunque recién contestada", one("10.5.9.1", 32, 100ms), "10.5.9.1", false, true,
       {"10.5.9.1"}},
      {"en su cota, todas a mitad de pedido", one("10.5.9.1", 32, 100ms, kAsking), "10.5.9.1", false, false, {refused}},
      {"en su cota, a mitad de pedido pasada la gracia", one("10.5.9.1", 32, 1000ms, kAsking), "10.5.9.1", false, true,
       {"10.5.9.1"}},
      {"en su cota, abiertas sin pedido aún", one("10.5.9.1", 32, 0ms, kOpened), "10.5.9.1", false, true, {"10.5.9.1"}},
      {"en total: la más poblada antes que la más ociosa", one("10.5.9.1", 32, 1ms) + spread("10.5.0.", 56, 4, 5s),
       "10.5.8.1", false, true, {"10.5.9.1"}},
      {"dentro del lugar de un navegador: la más ociosa", spread("10.5.0.", 42, 6, 100ms) + one("10.5.9.1", 4, 5s),
       "10.5.8.1", false, true, {"10.5.9.1"}},
      {"un navegador que carga no cede ante la multitud", one("10.5.9.1", 6, 100ms, kAsking) + spread("10.5.1.", 50, 5, 100ms),
       "10.5.1.7", false, true, {"10.5.1.0"}},
      {"las abiertas de un navegador, sin pedido aún, tras las contestadas",
       one("10.5.9.1", 6, 5s, kOpened) + spread("10.5.1.", 50, 5, 100ms), "10.5.8.1", false, true, {"10.5.1.0"}},
      {"en total: las abiertas de la más poblada antes que las contestadas de otras",
       one("10.5.9.1", 32, 5s, kOpened) + spread("10.5.0.", 56, 4, 100ms), "10.5.8.1", false, true, {"10.5.9.1"}},
      // A busy machine leaves the strangers' reopened connections unread or mid-request past
      // the grace: a browser's answered ones still stay.
      {"máquina ocupada: las abiertas de extraños antes que las contestadas de un navegador",
       one("10.5.9.1", 6, 5s) + spread("10.5.0.", 7, 32, 10ms, kOpened) + one("10.5.0.9", 26, 10ms, kOpened),
       "10.5.0.9", false, true, {"10.5.0.0"}},
      {"máquina ocupada: las de extraños pasada la gracia antes que las contestadas de un navegador",
       one("10.5.9.1", 6, 5s) + spread("10.5.0.", 7, 32, 1500ms, kAsking) + one("10.5.0.9", 26, 1500ms, kAsking),
       "10.5.8.1", false, true, {"10.5.0.0"}},
      {"una dirección compartida llena cede las suyas", one("10.5.9.1", 32, 100ms) + spread("10.5.0.", 56, 4, 5s),
       "10.5.9.1", false, true, {"10.5.9.1"}},
      {"todas a mitad de pedido en la gracia", spread("10.5.0.", 64, 4, 100ms, kAsking), "10.5.8.1", false, false, {refused}},
      {"esta PC no entra", spread("10.5.0.", 64, 4, 100ms, kAsking), "127.0.0.1", true, true, {}},
  };
  for (const NewcomerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    const auto from = fill(b, c.held, false);
    const std::size_t before = http_count(b.book), own = b.held_from(c.newcomer);
    b.enter_plain(0, c.newcomer, kNow, c.loopback);
    EXPECT_EQ(closed_addresses(b, from), c.gives_way);
    const bool in = c.entered && !c.loopback;  // this PC's own are not entered
    EXPECT_EQ(b.held_from(c.newcomer), own + in - (!c.gives_way.empty() && c.gives_way[0] == c.newcomer));
    EXPECT_EQ(http_count(b.book), before);
  }
}

// Strangers on many addresses fill the whole with connections answered moments ago: a
// browser from a new address gets what it opens, and the strangers' next ones only displace
// each other.
TEST(Peers, NoAddressShutsAnotherOutOfTheHttpConnections) {
  Book b;
  SessionId id = 1;
  for (int a = 0; a < 64; ++a)
    for (std::size_t i = 0; i < kHttpPerAddress; ++i)
      b.enter_plain(id++, "10.77.1." + std::to_string(a), t0, false, HttpStage::Answered);
  ASSERT_EQ(http_count(b.book), kBookPlaces.http);
  for (int a = 0; a < 64; ++a) EXPECT_LE(b.held_from("10.77.1." + std::to_string(a)), kHttpBrowserRoom) << a;
  // A browser's page: its connections arrive, their requests not yet read, each taking a stranger's place.
  for (SessionId i = 0; i < kHttpBrowserRoom; ++i) {
    b.closed.clear();
    b.enter_plain(5000 + i, "10.77.2.1", t0 + 100ms, false, HttpStage::Opened);
    ASSERT_EQ(b.closed.size(), 1u);
    EXPECT_LT(*b.closed.begin(), 5000u);
  }
  EXPECT_EQ(b.held_from("10.77.2.1"), kHttpBrowserRoom);
  // The strangers go on opening: theirs give way, not the page's.
  for (int round = 0; round < 4; ++round)
    for (int a = 0; a < 64; ++a)
      b.enter_plain(id++, "10.77.1." + std::to_string(a), t0 + 200ms + round * 10ms, false, HttpStage::Answered);
  EXPECT_EQ(b.held_from("10.77.2.1"), kHttpBrowserRoom);
  for (SessionId i = 0; i < kHttpBrowserRoom; ++i) EXPECT_FALSE(b.closed.contains(5000 + i));
  EXPECT_EQ(http_count(b.book), kBookPlaces.http);
}

TEST(Peers, PairedSessionsAreBoundPerKeyAndAddressAndEndAtARenewal) {
  Book b;
  constexpr int kPad = 2, kForm = 3;
  for (SessionId id = 1; id <= kPairedPerKeyAndAddress; ++id) b.enter_key(id, "10.0.0.5", kPad);
  b.enter_key(100, "10.0.0.5", kForm);  // the other key from the same phone
  b.enter_key(101, "10.0.0.6", kPad);   // the same key from another phone
  for (SessionId id = 200; id < 200 + 2 * kPairedPerKeyAndAddress; ++id) b.enter_key(id, "127.0.0.1", kPad, 0, true);
  EXPECT_TRUE(b.closed.empty());
  // Past the bound the oldest of the same key and address makes room: the newcomer always gets in.
  b.enter_key(300, "10.0.0.5", kPad);
  b.enter_key(301, "10.0.0.5", kPad);
  EXPECT_EQ(b.closed, (std::set<SessionId>{1, 2}));
  EXPECT_EQ(paired_count(b.book), kPairedPerKeyAndAddress + 2 + 2 * kPairedPerKeyAndAddress);
  leave(b.book, 300);
  // A renewal ends every session of the keys before it.
  b.closed.clear();
  b.enter_key(400, "10.0.0.7", kPad, 1);
  for (auto& close : end_renewed(b.book, 1)) close();
  EXPECT_EQ(b.closed.size(), (kPairedPerKeyAndAddress - 1) + 2 + 2 * kPairedPerKeyAndAddress);
  EXPECT_FALSE(b.closed.contains(400));
  EXPECT_FALSE(b.closed.contains(300));  // it had left already
  EXPECT_EQ(paired_count(b.book), 1u);
}

// At a role's bound in all the address holding the most gives way, then the newcomer's own;
// a newcomer of an address holding none is refused once every address holds one. The other
// role and this PC's own are apart.
TEST(Peers, APairedRoleIsBoundInAllFairlyByAddress) {
  Book b;
  constexpr int kPad = 2, kForm = 3;
  constexpr std::size_t kBound = 6;
  const auto enter = [&](SessionId id, const std::string& address, int role = 3) {
    return b.enter_key(id, address, role, 0, false, kBound);
  };
  for (SessionId id = 1; id <= kBound; ++id) ASSERT_TRUE(enter(id, "10.0.1.1"));  // one address fills it
  for (SessionId id = 10; id < 20; ++id) ASSERT_TRUE(b.enter_key(id, "127.0.0.1", kForm, 0, true, kBound));
  ASSERT_TRUE(enter(20, "10.0.2.1", kPad));
  EXPECT_TRUE(b.closed.empty());
  // Five more addresses take the crowded one's oldest, one by one.
  for (SessionId id = 21; id <= 25; ++id) ASSERT_TRUE(enter(id, "10.0.1." + std::to_string(id - 19)));
  EXPECT_EQ(b.closed, (std::set<SessionId>{1, 2, 3, 4, 5}));
  // Every address holds one: a newcomer of a new address is refused and displaces nobody; one
  // of an address that holds one replaces its own.
  b.closed.clear();
  EXPECT_FALSE(enter(30, "10.0.1.99"));
  EXPECT_TRUE(b.closed.empty());
  EXPECT_TRUE(enter(31, "10.0.1.3"));
  EXPECT_EQ(b.closed, (std::set<SessionId>{22}));
  EXPECT_TRUE(enter(32, "10.0.2.2", kPad));  // the pads' role has room of its own
  EXPECT_EQ(paired_count(b.book), kBound + 10 + 2);
  // One leaves: the refused address gets in.
  leave(b.book, 31);
  EXPECT_TRUE(enter(33, "10.0.1.99"));
}

TEST(Peers, OneJudgeSlotPerAddress) {
  PeerBook book;
  const auto life = 7s;
  EXPECT_TRUE(hold_judge_slot(book, "10.0.0.5", 1, "tab-a", t0, life));
  EXPECT_FALSE(hold_judge_slot(book, "10.0.0.5", 2, "tab-b", t0 + 1s, life));  // a second tab
  EXPECT_TRUE(hold_judge_slot(book, "10.0.0.6", 2, "tab-b", t0 + 1s, life));   // another device
  EXPECT_TRUE(hold_judge_slot(book, "10.0.0.5", 3, "tab-a", t0 + 2s, life));   // the tab reconnected
  EXPECT_FALSE(hold_judge_slot(book, "10.0.0.5", 1, "tab-c", t0 + 9s, life));  // exactly 7 s: held
  EXPECT_TRUE(hold_judge_slot(book, "10.0.0.5", 1, "tab-c", t0 + 9s + 1ms, life));  // stale
  leave(book, 1);  // its session ended: free at once
  EXPECT_TRUE(hold_judge_slot(book, "10.0.0.5", 4, "tab-d", t0 + 10s, life));
}

// The hub: two tabs of one phone are one judge; the second is told why.
TEST(Peers, TheHubRefusesASecondJudgeOfOneAddressAndSaysSo) {
  SteadyTime clock = SteadyTime{} + 1h;
  LanServerState st;
  auto [tx, rx] = LanInputQueue::create();
  st.lan_broadcast = std::make_shared<LanRing>(256);
  st.lan_seen_msg_ids = std::make_shared<SeenMessageIds>();
  st.inbound = std::move(tx);
  st.now = [&] { return clock; };
  auto out = st.lan_broadcast->subscribe();
  auto hello = [](int judge, const char* id) {
    return json{{"comandoAccion", "CLIENT_HELLO"}, {"role", "judge_mobile"}, {"judgeIndex", judge},
                {"clientInstanceId", id}}
        .dump();
  };
  auto vote = [](int judge) {
    return json{{"comandoAccion", "VOTO_MOBILE"}, {"juez", judge}, {"bando", "rojo"}, {"cantidad", 2}, {"tipo", "peto"}}
        .dump();
  };
  HubSession tab1, tab2, other, desk_pad;
  for (HubSession* s : {&tab1, &tab2, &other}) s->standing = Admission::JudgePad;
  tab1.peer = tab2.peer = "10.0.0.5";
  other.peer = "10.0.0.6";
  desk_pad.standing = Admission::JudgePad;  // a pad on this PC itself
  desk_pad.peer = "127.0.0.1";
  desk_pad.loopback = true;
  handle_client_text(st, tab1, hello(0, "tab-1"));
  EXPECT_EQ(handle_client_text(st, tab2, hello(1, "tab-2")), HubOutcome::Handled);
  ASSERT_EQ(tab2.replies.size(), 1u);
  const json refusal = json::parse(tab2.replies[0]);
  EXPECT_EQ(refusal["comandoAccion"], "MOBILE_JUDGE_REFUSED");
  EXPECT_EQ(refusal["clientInstanceId"], "tab-2");
  EXPECT_EQ(handle_client_text(st, tab2, vote(1)), HubOutcome::Dropped);
  EXPECT_EQ(handle_client_text(st, tab1, vote(0)), HubOutcome::Handled);
  handle_client_text(st, other, hello(1, "otro"));
  EXPECT_EQ(handle_client_text(st, other, vote(1)), HubOutcome::Handled);
  handle_client_text(st, desk_pad, hello(1, "en-la-pc"));
  // Each acknowledged on its own session: tab 1, the other phone, the pad on this PC; none for tab 2.
  const auto types = [](const HubSession& s) {
    std::vector<std::string> t;
    for (const auto& r : s.replies) t.push_back(json::parse(r)["comandoAccion"].get<std::string>());
    return t;
  };
  for (const HubSession* s : {&tab1, &other, &desk_pad}) EXPECT_EQ(types(*s), std::vector<std::string>{"MOBILE_JUDGE_ACK"});
  EXPECT_EQ(types(tab2), std::vector<std::string>{"MOBILE_JUDGE_REFUSED"});
  while (auto m = out.try_recv()) EXPECT_NE(json::parse(*m->message)["comandoAccion"], "MOBILE_JUDGE_ACK");
}

}  // namespace
}  // namespace kavel::network
