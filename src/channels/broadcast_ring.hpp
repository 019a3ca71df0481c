#pragma once
// A broadcast channel over a fixed ring: every receiver sees every message sent after it
// subscribed, unless it falls more than the ring's capacity behind; then it skips to the
// oldest message still held and is told how many it missed. Memory stays bounded: by the
// count of slots and, when a size measure is given, by the bytes the held messages take
// (the oldest make room; a message larger than the whole bound is not sent).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kavel::channels {

template <class T>
class BroadcastRing {
  struct Shared;

 public:
  // What a receive gives: a message, or the count of messages skipped because the
  // receiver lagged (the next receive continues with the oldest message held).
  struct Received {
    std::optional<T> message;
    std::uint64_t skipped = 0;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&& o) noexcept : shared_(std::move(o.shared_)), next_(o.next_), id_(o.id_) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        detach();
        shared_ = std::move(o.shared_);
        next_ = o.next_;
        id_ = o.id_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { detach(); }

    // Takes the next message without waiting; none when nothing new has been sent.
    std::optional<Received> try_recv() {
      std::lock_guard lock(shared_->m);
      return take_locked();
    }
    // Waits up to timeout for the next message.
    std::optional<Received> recv_for(std::chrono::nanoseconds timeout) {
      std::unique_lock lock(shared_->m);
      shared_->cv.wait_for(lock, timeout, [&] { return next_ != shared_->sent; });
      return take_locked();
    }
    // Called on the sender's thread, without the ring's lock, after each send.
    void on_message(std::function<void()> notify) {
      std::lock_guard lock(shared_->m);
      shared_->notifiers[id_] = std::move(notify);
      shared_->notify_list.reset();
    }
    bool valid() const { return shared_ != nullptr; }

   private:
    friend class BroadcastRing;
    Receiver(std::shared_ptr<Shared> s, std::uint64_t next, std::uint64_t id)
        : shared_(std::move(s)), next_(next), id_(id) {}

    std::optional<Received> take_locked() {
      Shared& s = *shared_;
      if (next_ == s.sent) return std::nullopt;
      if (next_ < s.oldest) {
        Received r{std::nullopt, s.oldest - next_};
        next_ = s.oldest;
        return r;
      }
      Received r{s.slots[next_ % s.capacity], 0};
      ++next_;
      return r;
    }
    void detach() {
      if (!shared_) return;
      std::lock_guard lock(shared_->m);
      --shared_->receivers;
      if (shared_->notifiers.erase(id_)) shared_->notify_list.reset();
      shared_.reset();
    }

    std::shared_ptr<Shared> shared_;
    std::uint64_t next_ = 0;
    std::uint64_t id_ = 0;
  };

  using Measure = std::function<std::size_t(const T&)>;

  explicit BroadcastRing(std::size_t capacity = 256) : shared_(std::make_shared<Shared>(capacity)) {}
  // Also holds at most max_bytes of messages, as measure counts them.
  BroadcastRing(std::size_t capacity, std::size_t max_bytes, Measure measure)
      : shared_(std::make_shared<Shared>(capacity)) {
    shared_->max_bytes = max_bytes;
    shared_->measure = std::move(measure);
  }

  // New receiver that sees messages sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(shared_->m);
    ++shared_->receivers;
    return Receiver(shared_, shared_->sent, shared_->next_id++);
  }

  // Sends to every receiver; answers how many receivers there were (0: nobody listens, or
  // the message is larger than the byte bound, and it is dropped).
  std::size_t send(T message) {
    std::shared_ptr<const std::vector<std::function<void()>>> notify;
    std::size_t receivers = 0;
    {
      std::lock_guard lock(shared_->m);
      Shared& s = *shared_;
      receivers = s.receivers;
      if (receivers == 0) return 0;
      const std::size_t size = s.measure ? s.measure(message) : 0;
      if (s.measure && size > s.max_bytes) return 0;
      while (s.oldest < s.sent && (s.sent - s.oldest >= s.capacity || s.held_bytes + size > s.max_bytes)) {
        const std::size_t slot = s.oldest % s.capacity;
        s.held_bytes -= s.sizes[slot];
        s.sizes[slot] = 0;
        s.slots[slot] = T{};
        ++s.oldest;
      }
      const std::size_t slot = s.sent % s.capacity;
      s.slots[slot] = std::move(message);
      s.sizes[slot] = size;
      s.held_bytes += size;
      ++s.sent;
      // One list shared by every send until a receiver comes or goes: a send copies no
      // notifier.
      if (!s.notify_list) {
        auto list = std::make_shared<std::vector<std::function<void()>>>();
        list->reserve(s.notifiers.size());
        for (const auto& [_, fn] : s.notifiers) list->push_back(fn);
        s.notify_list = std::move(list);
      }
      notify = s.notify_list;
    }
    shared_->cv.notify_all();
    for (const auto& fn : *notify) fn();
    return receivers;
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(shared_->m);
    return shared_->receivers;
  }
  std::size_t capacity() const { return shared_->capacity; }
  // Bytes of the messages held now, as the measure counts them (0 without one).
  std::size_t held_bytes() const {
    std::lock_guard lock(shared_->m);
    return shared_->held_bytes;
  }

 private:
  struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap == 0 ? 1 : cap), slots(capacity), sizes(capacity) {}
    mutable std::mutex m;
    std::condition_variable cv;
    std::size_t capacity;
    std::vector<T> slots;
    std::vector<std::size_t> sizes;
    std::uint64_t sent = 0;    // messages sent so far; the next goes to slots[sent % capacity]
    std::uint64_t oldest = 0;  // the oldest message still held
    std::size_t held_bytes = 0;
    std::size_t max_bytes = SIZE_MAX;
    Measure measure;
    std::size_t receivers = 0;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> notifiers;
    std::shared_ptr<const std::vector<std::function<void()>>> notify_list;  // notifiers' copy; none: stale
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace kavel::channels
