#include "runtime/publication.hpp"

#include <boost/asio/steady_timer.hpp>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "network/hub.hpp"
#include "network/scoreboard.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {

namespace me = match_engine;
using json = nlohmann::json;

namespace {

using persistence::MatchCopy;

// Events a save needs: every one after the stored high-water mark and at least the
// newest kBackupHistoryLimit (the backup file lists those).
void copy_events_for_save(const me::MatchEngine& engine, const std::optional<persistence::EventHighWater>& hw,
                          const std::string& match_id, std::vector<me::MatchEventRecord>& out) {
  const auto& log = engine.audit_events;
  std::size_t first = 0;
  if (hw && hw->match_id == match_id && hw->sequence) {
    const std::size_t fresh = persistence::events_after(log, hw->sequence).size();
    first = log.size() - std::max(fresh, std::min(log.size(), persistence::kBackupHistoryLimit));
  }
  out.assign(log.begin() + static_cast<std::ptrdiff_t>(first), log.end());
}

// The saver writes the backup file, and whatever the tail could not write itself.
void save(AppRuntime& rt, std::shared_ptr<const MatchCopy> c) {
  if (rt.saver) rt.saver->submit(std::move(c));
}

// The longest the tail waits for an operation of this process on the database.
constexpr std::chrono::milliseconds kTailLockWait{100};

// The tail writes its rows itself before the command answers, so a kill right after the
// answer loses nothing, and then hands the copy to the saver (the backup file, and the rows
// when the tail could not write them). It never waits for another program's lock: the
// saver's copy then waits, retries and reports.
void commit_in_tail(AppRuntime& rt, const MatchCopy& c) {
  auto session = rt.db.try_lock_for(kTailLockWait);
  if (!session) return;
  // A decided match: its row and its archive row in one commit.
  (void)persistence::commit_match(*session, c.state, c.events, c.snapshot, persistence::BusyWait::Never, c.archive);
}

std::optional<persistence::EventHighWater> saved_high_water(AppRuntime& rt) {
  return rt.saver ? rt.saver->high_water() : std::nullopt;
}

}  // namespace

me::MatchState snapshot_match_state(AppRuntime& rt) {
  std::lock_guard lock(rt.engine_mutex);
  me::tick_match_clock(rt.match_engine);
  return rt.match_engine.live_state;
}

void emit_match_state(AppRuntime& rt, const me::MatchState& state) {
  if (rt.events) rt.events->emit_latest(std::string(texts::kMatchStateEvent), me::write_match_state_json(state));
}

void broadcast_lan_text(AppRuntime& rt, std::string text) {
  if (rt.lan_broadcast) rt.lan_broadcast->send(std::move(text));
}

void broadcast_lan(AppRuntime& rt, const json& message) {
  if (rt.lan_broadcast) network::broadcast_to_lan(*rt.lan_broadcast, message);
}

namespace {
void broadcast_scoreboard(AppRuntime& rt, const me::MatchState& state) {
  if (rt.lan_broadcast) network::broadcast_engine_state(*rt.lan_broadcast, network::public_scoreboard_message(state));
}
}  // namespace

void publish_match_state(AppRuntime& rt) {
  const auto hw = saved_high_water(rt);
  MatchCopy c;
  {
    std::lock_guard lock(rt.engine_mutex);
    me::MatchEngine& e = rt.match_engine;
    me::tick_match_clock(e);
    c.state = e.live_state;
    c.snapshot = rt.snapshots.take();
    c.archive = c.state.winner.has_value();
    if (c.archive) {
      c.events = e.audit_events;  // the archive keeps the whole log
    } else {
      copy_events_for_save(e, hw, me::uuid_to_string(c.state.matchId), c.events);
    }
  }
  if (c.state.winner || c.state.phase == me::MatchPhase::Finished) {
    clear_judge_degradation(rt);
    (void)drop_operator_fallback(rt);
  }
  emit_match_state(rt, c.state);
  broadcast_scoreboard(rt, c.state);
  auto copy = std::make_shared<const MatchCopy>(std::move(c));
  commit_in_tail(rt, *copy);
  save(rt, copy);
}

void MatchStatePublisher::step() {
  AppRuntime& rt = *rt_;
  const auto hw = saved_high_water(rt);
  MatchCopy c;
  bool send = false, save_due = false;
  {
    std::lock_guard lock(rt.engine_mutex);
    me::MatchEngine& e = rt.match_engine;
    me::tick_match_clock(e);
    const me::MatchState& s = e.live_state;
    const bool changed = s.sequence != last_sequence_;
    const std::uint64_t tenth = s.remainingMs / 100, half = s.remainingMs / 500;
    send = changed || (s.running && tenth != last_tenth_);
    save_due = changed || (s.running && half != last_half_);
    if (send) {
      last_tenth_ = tenth;
      last_sequence_ = s.sequence;
    }
    if (save_due) last_half_ = half;
    if (send || save_due) c.state = s;
    if (save_due) {
      c.snapshot = rt.snapshots.take();
      copy_events_for_save(e, hw, me::uuid_to_string(s.matchId), c.events);
    }
  }
  if (send) {
    emit_match_state(rt, c.state);
    broadcast_scoreboard(rt, c.state);
  }
  if (save_due) save(rt, std::make_shared<const MatchCopy>(std::move(c)));  // the publisher never archives
}

namespace {

struct PublisherLoop : std::enable_shared_from_this<PublisherLoop> {
  MatchStatePublisher publisher;
  boost::asio::steady_timer timer;
  std::chrono::steady_clock::time_point next;

  explicit PublisherLoop(std::shared_ptr<AppRuntime> rt) : publisher(std::move(rt)), timer(io()) {}

  void tick() {
    run_guarded("match_state_publisher", [&] { publisher.step(); });
    const auto now = std::chrono::steady_clock::now();
    next += kPublisherPeriod;
    if (next < now) next = now;  // a late tick does not cause a burst
    timer.expires_at(next);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->tick();
    });
  }
};

}  // namespace

void start_match_state_publisher(std::shared_ptr<AppRuntime> rt) {
  auto loop = std::make_shared<PublisherLoop>(std::move(rt));
  loop->next = std::chrono::steady_clock::now();
  spawn([loop] { loop->tick(); });
}

}  // namespace kavel::runtime
