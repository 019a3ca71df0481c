#pragma once
// The two update commands' work: the check and the installation with its busy flag, the
// live-match refusal, the second check, the pre-update backup and the progress events.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/match_engine/records.hpp"
#include "core/result.hpp"
#include "persistence/database.hpp"
#include "updates/service.hpp"

namespace kavel::updates {

inline constexpr std::chrono::seconds kCheckTimeout{20};
inline constexpr std::chrono::seconds kInstallTimeout{30};

using ServiceFactory = std::function<Result<std::unique_ptr<UpdateService>>(std::chrono::milliseconds timeout)>;

// What the installation reaches of the runtime.
struct UpdateHost {
  std::atomic<bool>* busy = nullptr;                     // `update_in_progress`
  std::atomic<bool>* cancel = nullptr;                   // the operator's stop; cleared at each start
  std::function<match_engine::MatchState()> snapshot;   // the live match, clock advanced
  persistence::Database* db = nullptr;
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
  ServiceFactory service;
  std::string current_version;
};

// A match that must not be interrupted: a running clock, a live phase, or an undecided
// match past round 1 that has started.
bool match_activity(const match_engine::MatchState& state);

// `UpdateCheckResult` (keys sorted, as command results are).
Result<nlohmann::json> run_update_check(const UpdateHost& host);
Status run_update_install(const UpdateHost& host);
// The operator's stop of the installation in progress: its download ends with
// texts::kCancelled. Refused with texts::kNothingToStop when none runs.
Status stop_update_install(const UpdateHost& host);

}  // namespace kavel::updates
