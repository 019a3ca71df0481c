#pragma once
// Publication of the match: the state to the pages as `kavel:match-state`, the flat
// scoreboard `ESTADO_COMBATE_PUBLICO` to the LAN, the save of the active match and the
// archive of a decided match. The tail runs after every recorded change; the publisher
// every 50 ms carries the running clock to the displays and the save.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

// Lock the engine, tick, copy the state, unlock.
match_engine::MatchState snapshot_match_state(AppRuntime& rt);

// `kavel:match-state` with the state's text form.
void emit_match_state(AppRuntime& rt, const match_engine::MatchState& state);
// One JSON value as text to every LAN client (dropped when nobody listens).
void broadcast_lan(AppRuntime& rt, const nlohmann::json& message);
void broadcast_lan_text(AppRuntime& rt, std::string text);

// The publication tail. Takes the engine lock itself: the caller must not hold it.
void publish_match_state(AppRuntime& rt);

// The 50 ms publisher's body; `step` is one tick of its interval.
class MatchStatePublisher {
 public:
  explicit MatchStatePublisher(std::shared_ptr<AppRuntime> rt) : rt_(std::move(rt)) {}
  void step();

 private:
  static constexpr std::uint64_t kNothing = std::numeric_limits<std::uint64_t>::max();
  std::shared_ptr<AppRuntime> rt_;
  std::uint64_t last_sequence_ = kNothing;
  std::uint64_t last_tenth_ = kNothing;
  std::uint64_t last_half_ = kNothing;
};

inline constexpr std::chrono::milliseconds kPublisherPeriod{50};

// Starts the publisher on the worker pool: a tick at once, then every 50 ms.
void start_match_state_publisher(std::shared_ptr<AppRuntime> rt);

}  // namespace kavel::runtime
