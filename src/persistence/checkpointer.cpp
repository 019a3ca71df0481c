#include "persistence/checkpointer.hpp"

#include <sqlite3.h>

#include "persistence/schema.hpp"

namespace kavel::persistence {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(sqlite::Connection& main, const std::string& path) {
  auto own = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!own) return nullptr;
  // The flush of the checkpoint follows this connection's setting.
  if (!own->exec("PRAGMA synchronous=NORMAL;")) return nullptr;
  std::unique_ptr<WalCheckpointer> c(new WalCheckpointer(main, std::move(own.value())));
  main.set_wal_hook(&WalCheckpointer::after_commit, c.get());
  return c;
}

WalCheckpointer::WalCheckpointer(sqlite::Connection& main, sqlite::Connection own)
    : main_(main), conn_(std::move(own)) {
  thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
  stop();
  if (main_.is_open()) main_.set_wal_hook(nullptr, nullptr);
}

int WalCheckpointer::after_commit(void* arg, sqlite3* db, const char* schema, int pages) {
  auto* self = static_cast<WalCheckpointer*>(arg);
  if (pages >= kInlinePages) {
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(self->m_);
    ++self->counts_.inline_;
  } else if (pages >= kPages) {
    std::lock_guard<std::mutex> lock(self->m_);
    self->wanted_ = true;
    self->wake_.notify_one();
  }
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stop_; });
    if (stop_) return;
    wanted_ = false;
    lock.unlock();
    // Again while commits keep adding frames and each pass copies more: the log starts
    // again from its beginning only once every frame is in the file. A failure (another
    // program's lock, a full disk) or a reader holding older frames waits for the next
    // commit's request.
    bool complete = false;
    int copied_before = -1;
    for (;;) {
      auto frames = conn_.checkpoint_passive();
      if (!frames.ok() || frames->in_log < 0) break;
      if (frames->copied >= frames->in_log) {
        complete = true;
        break;
      }
      if (frames->copied <= copied_before || stop_requested()) break;
      copied_before = frames->copied;
    }
    lock.lock();
    if (complete) ++counts_.own;
  }
}

bool WalCheckpointer::stop_requested() {
  std::lock_guard<std::mutex> lock(m_);
  return stop_;
}

void WalCheckpointer::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

CheckpointCounts WalCheckpointer::counts() const {
  std::lock_guard<std::mutex> lock(m_);
  return counts_;
}

void WalCheckpointer::abandon() {
  stop();
  conn_.abandon();
}

}  // namespace kavel::persistence
