#pragma once
// The one shared runtime object: the match engine, the judge input state, the database,
// the LAN hub's shared values and the operator flags, each behind its own lock.
//
// Lock order: the engine mutex may be held while the degradation mutex is taken for a
// read; the engine mutex is never taken while the degradation, input or presence mutexes
// are held; the database is locked only with no engine lock held (state and log are copied
// under the engine lock, then saved). Events, LAN messages and database writes run with no
// engine lock held.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channels/broadcast_ring.hpp"
#include "channels/guarded.hpp"
#include "channels/shared_text.hpp"
#include "core/match_engine/engine.hpp"
#include "core/result.hpp"
#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "network/lan_state.hpp"
#include "network/pages.hpp"
#include "persistence/active_match.hpp"
#include "persistence/database.hpp"
#include "persistence/saver.hpp"
#include "runtime/event_sink.hpp"
#include "runtime/input_state.hpp"
#include "runtime/press_bounce.hpp"

namespace kavel::runtime {

using channels::BroadcastRing;
using channels::Guarded;

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::uint16_t kLanPort = 5500;
inline constexpr std::size_t kLanBroadcastSlots = 256;

struct JudgeDegradation {
  bool active = false;
  std::uint8_t round = 0;
};

// Judge pads reported by the pages' own game-pad reader.
struct WebJudgePresence {
  SteadyTime updated_at{};
  std::vector<std::optional<std::string>> devices;  // one per slot, at most two
};

// A phone judge pad, by its clientInstanceId.
struct MobileJudgePresence {
  std::uint8_t judge = 0;
  SteadyTime last_seen{};
};

// One buffer per LAN message, shared by every session that sends it on.
using LanBroadcast = BroadcastRing<channels::SharedText>;
using LineLogger = std::function<void(const std::string&)>;

// The operator fallback: read anywhere; raised and lowered only through the functions of
// runtime/operator_fallback.hpp, the one place that decides.
class OperatorFallbackFlag {
 public:
  bool active() const noexcept { return on_.load(); }

 private:
  friend struct OperatorFallbackWriter;
  std::atomic<bool> on_{false};
};

struct AppRuntime {
  std::shared_ptr<EventSink> events;  // the pages (the shell's event delivery)
  persistence::Database db;
  // The saver thread: the backup file, and the rows of a copy the publication tail could
  // not write itself (the tail commits its rows first). Declared after db: it goes first.
  std::unique_ptr<persistence::ActiveMatchSaver> saver;
  // What the operator must be told about this start (a damaged database kept aside, ...).
  std::vector<std::string> startup_notices;

  std::shared_ptr<LanBroadcast> lan_broadcast;
  std::shared_ptr<std::atomic<std::uint64_t>> lan_client_count;
  std::shared_ptr<std::atomic<bool>> lan_listening;
  std::shared_ptr<Guarded<std::map<std::string, SteadyTime>>> lan_seen_msg_ids;
  const std::uint16_t lan_port = kLanPort;
  // The phones' keys to the hub, one per role; read or made when the LAN starts, renewed by
  // the operator.
  std::shared_ptr<network::LanKeys> lan_keys = std::make_shared<network::LanKeys>();
  // What the LAN server's connections share about their peers (a renewal closes the sessions
  // let in with the old keys through it).
  std::shared_ptr<network::PeerBook> lan_peers = std::make_shared<network::PeerBook>();
  network::PageSource lan_pages;  // the embedded pages the LAN serves (given by the set-up hook)

  std::mutex engine_mutex;
  match_engine::MatchEngine match_engine;
  // Numbers the state copies taken under the engine lock, so the save keeps the newest.
  persistence::SnapshotCounter snapshots;

  std::mutex input_mutex;
  InputManager input_manager;
  // The number of the last input-configuration copy written (older copies are skipped).
  Guarded<std::uint64_t> input_config_saved;

  Guarded<WebJudgePresence> web_judge_pads;
  Guarded<std::map<std::string, MobileJudgePresence>> mobile_judge_pads;
  Guarded<JudgeDegradation> judge_degradation;
  // Each judge's button and its last counted press, for every road's votes.
  Guarded<PressBounces> press_bounces;

  std::atomic<bool> update_in_progress{false};
  std::atomic<bool> update_stop_requested{false};  // the operator's stop of the running installation
  std::atomic<bool> manual_operator_mode{false};
  OperatorFallbackFlag operator_fallback;

  // The monotonic clock of the presence tables (the engine keeps its own).
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };

  explicit AppRuntime(persistence::Database database) : db(std::move(database)) {}
};

// What the construction needs besides the database.
struct RuntimeDeps {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<match_engine::EngineClock> clock;  // system clock when null
  std::shared_ptr<match_engine::UuidSource> uuids;   // random when null
  LineLogger log;                                    // start-up log lines
  std::vector<std::string> startup_notices;          // told to the operator by the pages
  std::chrono::milliseconds save_retry = persistence::ActiveMatchSaver::kRetryEvery;
};

// Builds the runtime, restoring the match in progress and the judge input configuration
// from the database.
Result<std::shared_ptr<AppRuntime>> create_app_runtime(persistence::Database db, RuntimeDeps deps);

}  // namespace kavel::runtime
