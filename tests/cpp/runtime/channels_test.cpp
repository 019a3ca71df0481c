/*
 * Checks the two channels that carry messages between threads. In the broadcast ring each receiver
 * reads at its own pace from a store bounded by message count and, if asked, by bytes; a full ring
 * drops its oldest messages, and a receiver that fell behind is first told how many it missed. The
 * queue joins many senders to one receiver, keeps each sender's order, and ends once the senders
 * are gone and it is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "channels/broadcast_ring.hpp"
#include "channels/mpsc_queue.hpp"
#include "test_deadline.hpp"

using kavel::channels::BroadcastRing;
using kavel::channels::MpscQueue;

TEST(BroadcastRing, EveryReceiverSeesMessagesSentAfterItSubscribed) {
  BroadcastRing<std::string> ring(4);
  EXPECT_EQ(ring.send("nadie"), 0u);  // no receiver: dropped
  auto a = ring.subscribe();
  ring.send("uno");
  auto b = ring.subscribe();
  // send returns how many receivers the message is for. "b" subscribed after "uno", so "dos" is
  // the first it sees.
  EXPECT_EQ(ring.send("dos"), 2u);
  EXPECT_EQ(*a.try_recv()->message, "uno");
  EXPECT_EQ(*a.try_recv()->message, "dos");
  EXPECT_FALSE(a.try_recv().has_value());
  EXPECT_EQ(*b.try_recv()->message, "dos");
  EXPECT_FALSE(b.try_recv().has_value());
}

TEST(BroadcastRing, SlowReceiverSkipsWhatItMissedAndMemoryStaysBounded) {
  BroadcastRing<int> ring(256);
  auto slow = ring.subscribe();
  auto fast = ring.subscribe();
  for (int i = 0; i < 1000; ++i) {
    ring.send(i);
    EXPECT_EQ(*fast.try_recv()->message, i);
  }
  auto r = slow.try_recv();
  ASSERT_TRUE(r.has_value());
  // The notice of a gap takes one receive of its own: a count and no message. Here 744 were
  // missed, and reading goes on with 744, the oldest still held, up to 999.
  EXPECT_FALSE(r->message.has_value());
  EXPECT_EQ(r->skipped, 1000u - 256u);
  for (int i = 1000 - 256; i < 1000; ++i) EXPECT_EQ(*slow.try_recv()->message, i);
  EXPECT_FALSE(slow.try_recv().has_value());
}

TEST(BroadcastRing, HeldBytesStayWithinTheBoundAndTheOldestMakeRoom) {
  // At most 8 messages and 100 bytes, measured by the function given. With 30-byte texts the byte
  // bound acts first: the fourth would make 120, so "a" goes and 90 remain.
  BroadcastRing<std::string> ring(8, 100, [](const std::string& s) { return s.size(); });
  auto slow = ring.subscribe();
  auto fast = ring.subscribe();
  for (char c : std::string("abcdef")) {
    EXPECT_EQ(ring.send(std::string(30, c)), 2u);
    EXPECT_LE(ring.held_bytes(), 100u);
    EXPECT_EQ(*fast.try_recv()->message, std::string(30, c));
  }
  EXPECT_EQ(ring.held_bytes(), 90u);  // d, e, f
  EXPECT_EQ(ring.send(std::string(101, 'x')), 0u);  // larger than the bound: not sent
  EXPECT_FALSE(fast.try_recv().has_value());
  EXPECT_EQ(ring.send(std::string(100, 'g')), 2u);  // takes the whole bound
  EXPECT_EQ(ring.held_bytes(), 100u);
  auto r = slow.try_recv();
  ASSERT_TRUE(r.has_value());
  // "a" to "f", the last three pushed out by the 100 bytes of "g". The refused 101-byte text never
  // entered the ring, so it is not counted.
  EXPECT_EQ(r->skipped, 6u);
  EXPECT_EQ(*slow.try_recv()->message, std::string(100, 'g'));
  EXPECT_FALSE(slow.try_recv().has_value());
}

TEST(BroadcastRing, DroppedReceiversAreNotCountedAndNotifiersRunAfterSend) {
  BroadcastRing<int> ring;
  int woken = 0;
  {
    auto r = ring.subscribe();
    r.on_message([&] { ++woken; });
    EXPECT_EQ(ring.receiver_count(), 1u);
    ring.send(1);
  }
  EXPECT_EQ(ring.receiver_count(), 0u);
  ring.send(2);
  // Only the first send found a receiver; the notifier went away with it, so the second send wakes
  // nobody.
  EXPECT_EQ(woken, 1);
}

TEST(BroadcastRing, ConcurrentSendersAndReceiverLoseNothingWithinCapacity) {
  // More room than the 4 x 500 = 2000 messages sent, so nothing may be skipped however late the
  // receiver runs.
  BroadcastRing<int> ring(4096);
  auto r = ring.subscribe();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) ring.send(t * 1000 + i);
    });
  int got = 0;
  while (got < 2000) {
    auto m = r.recv_for(kavel::test_wait::scaled(std::chrono::seconds(5)));
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->skipped, 0u);
    ++got;
  }
  for (auto& t : senders) t.join();
}

TEST(MpscQueue, KeepsOrderPerSenderAndClosesWhenSendersAreGone) {
  auto [tx, rx] = MpscQueue<int>::create();
  std::vector<std::thread> producers;
  // Each producer owns a copy of the sender, destroyed with its thread. The original is dropped
  // below, or the receive loop would never see the end.
  for (int t = 0; t < 3; ++t)
    producers.emplace_back([tx = tx, t]() mutable {
      for (int i = 0; i < 1000; ++i) tx.send(t * 10000 + i);
    });
  { auto dropped = std::move(tx); }
  std::vector<int> last(3, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    // The value carries its sender: 20007 is number 7 from sender 2. Senders may interleave, but
    // each one's numbers must rise by one, from 0 because last starts at -1.
    int t = *v / 10000, i = *v % 10000;
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
    ++count;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(count, 3000);
  EXPECT_TRUE(rx.closed());
}

TEST(MpscQueue, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = MpscQueue<std::string>::create();
  EXPECT_TRUE(tx.send("a"));
  EXPECT_EQ(*rx.try_recv(), "a");
  EXPECT_FALSE(rx.try_recv().has_value());
  { auto gone = std::move(rx); }
  // The receiver was moved into the block above and destroyed there, so send reports false instead
  // of queueing for nobody.
  EXPECT_FALSE(tx.send("b"));
}
