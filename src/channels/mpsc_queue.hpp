#pragma once
// An unbounded multi-producer, single-consumer queue. The receiving end learns that the
// queue is closed when every sending end is gone and nothing is left to take.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kavel::channels {

template <class T>
class MpscQueue {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> notify;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& o) : shared_(o.shared_) { attach(); }
    Sender& operator=(const Sender& o) {
      if (this != &o) {
        detach();
        shared_ = o.shared_;
        attach();
      }
      return *this;
    }
    Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        detach();
        shared_ = std::move(o.shared_);
      }
      return *this;
    }
    ~Sender() { detach(); }

    // False when the receiving end is gone (the item is dropped).
    bool send(T item) {
      std::function<void()> notify;
      {
        std::lock_guard lock(shared_->m);
        if (!shared_->receiver_alive) return false;
        shared_->items.push_back(std::move(item));
        notify = shared_->notify;
      }
      shared_->cv.notify_one();
      if (notify) notify();
      return true;
    }

   private:
    friend class MpscQueue;
    explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) { attach(); }
    void attach() {
      if (!shared_) return;
      std::lock_guard lock(shared_->m);
      ++shared_->senders;
    }
    void detach() {
      if (!shared_) return;
      std::function<void()> notify;
      {
        std::lock_guard lock(shared_->m);
        --shared_->senders;
        notify = shared_->notify;
      }
      shared_->cv.notify_all();
      if (notify) notify();
      shared_.reset();
    }
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!shared_) return;
      std::lock_guard lock(shared_->m);
      shared_->receiver_alive = false;
      shared_->items.clear();
    }

    // Waits for the next item; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
      std::unique_lock lock(shared_->m);
      shared_->cv.wait(lock, [&] { return !shared_->items.empty() || shared_->senders == 0; });
      return pop_locked();
    }
    // Takes an item without waiting.
    std::optional<T> try_recv() {
      std::lock_guard lock(shared_->m);
      return pop_locked();
    }
    std::optional<T> recv_for(std::chrono::nanoseconds timeout) {
      std::unique_lock lock(shared_->m);
      shared_->cv.wait_for(lock, timeout, [&] { return !shared_->items.empty() || shared_->senders == 0; });
      return pop_locked();
    }
    // True once every sender is gone and nothing is left.
    bool closed() {
      std::lock_guard lock(shared_->m);
      return shared_->senders == 0 && shared_->items.empty();
    }
    // Called (on the sender's thread, without the queue's lock) after each send and when a
    // sender goes away; set it before handing out senders.
    void on_ready(std::function<void()> notify) {
      std::lock_guard lock(shared_->m);
      shared_->notify = std::move(notify);
    }

   private:
    friend class MpscQueue;
    explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::optional<T> pop_locked() {
      if (shared_->items.empty()) return std::nullopt;
      T item = std::move(shared_->items.front());
      shared_->items.pop_front();
      return item;
    }
    std::shared_ptr<Shared> shared_;
  };

  // A new queue: its sending end (copy it for more producers) and its receiving end.
  static std::pair<Sender, Receiver> create() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace kavel::channels
