/*
 * Builds the application's runtime from an opened database. The stored match is settled first: an
 * unreadable one is kept aside, a decided one goes to the archive, and an undecided one is put
 * into the fresh engine with its clock stopped. What the operator must be told is gathered on the
 * way and recorded through the database. The input configuration and the LAN state follow, and the
 * saver is created last, once the stored match and its backup have been dealt with.
 */
#include "runtime/app_runtime.hpp"

#include <algorithm>
#include <filesystem>

#include "core/match_engine/rules.hpp"
#include <nlohmann/json.hpp>

#include "core/match_engine/records_json.hpp"
#include "core/match_engine/texts.hpp"
#include "network/lan_state.hpp"
#include "persistence/archive.hpp"
#include "persistence/kept_aside.hpp"
#include "persistence/rows.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {
namespace {

namespace fs = std::filesystem;
namespace me = match_engine;

// "HONG 5 – 3 CHONG" for the operator.
std::string score_line(const me::MatchState& s) {
  // The default stands in for an empty name only, so the line never starts or ends with a bare
  // score.
  const std::string red = s.rojo.name.empty() ? std::string(match_engine::texts::kDefaultRedName) : s.rojo.name;
  const std::string blue = s.azul.name.empty() ? std::string(match_engine::texts::kDefaultBlueName) : s.azul.name;
  return red + " " + std::to_string(s.rojo.score) + " – " + std::to_string(s.azul.score) + " " + blue;
}

// The stored state made ready to continue: normalised rules, clock stopped, and the
// match's gam-jeom total never below the current count.
void prepare_restored(me::MatchState& s) {
  s.rules = me::normalize_match_rules(std::move(s.rules));
  s.running = false;
  // A total of 1 with a current count of 3 becomes 3; a total of 4 with a count of 2 stays 4.
  for (me::CompetitorState* c : {&s.rojo, &s.azul}) c->totalGamjeoms = std::max(c->totalGamjeoms, c->gamjeoms);
}

}  // namespace

Result<std::shared_ptr<AppRuntime>> create_app_runtime(persistence::Database db, RuntimeDeps deps) {
  if (!deps.clock) deps.clock = std::make_shared<me::SystemEngineClock>();
  if (!deps.uuids) deps.uuids = std::make_shared<me::RandomUuidSource>();
  auto log = [&](const std::string& line) {
    if (deps.log) deps.log(line);
  };

  // From here on `db` is moved from and rt->db is used. The shared object keeps it at one address,
  // which the saver's reference relies on.
  auto rt = std::make_shared<AppRuntime>(std::move(db));
  rt->events = deps.events;

  // The match in progress. What the operator must be told is kept until confirmed.
  std::vector<std::string> notices = std::move(deps.startup_notices);
  auto notify = [&](std::string line) {
    log(line);
    notices.push_back(std::move(line));
  };
  // Read before anything is written, with the raw payload beside the outcome, so that a match that
  // cannot be parsed can still be kept as text.
  persistence::ActiveMatchRead stored = persistence::read_active_match(rt->db);
  rt->match_engine = me::make_match_engine(deps.clock, deps.uuids);
  const fs::path backup = rt->db.folder() / persistence::kActiveMatchBackupFile;
  if (!stored.outcome.ok()) {
    std::string tail = persistence::keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
    // The log and the operator get different wordings, so notify is not used. The engine stays as
    // newly made.
    log(std::string(texts::kRestoreFailed) + stored.outcome.error() + tail);
    notices.push_back(std::string(texts::kRestoreRefused) + stored.outcome.error() + std::string(texts::kRestoreRefusedNew) +
                      tail);
  } else {
    auto& found = stored.outcome.value();
    // Done before the saver exists, because the saver writes this same backup file. It also runs
    // when the database holds no match.
    if (auto line = persistence::keep_backup_that_differs(backup, found, deps.clock->now_utc())) notify(std::move(*line));
    if (found && found->state.winner) {
      // A decided match is never restored, and never dropped: it goes to the archive.
      auto archived = persistence::archive_if_missing(rt->db, found->state, found->events);
      if (!archived.ok()) {
        // The active-match table has a single slot, which the next saved match takes over, so the
        // payload is kept aside when archiving fails.
        std::string tail = persistence::keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
        notify(std::string(texts::kDecidedArchiveFailed) + score_line(found->state) + ": " + archived.error() + tail);
      } else if (*archived) {
        notify(std::string(texts::kDecidedArchived) + score_line(found->state));
      }
    } else if (found) {
      log(std::string(texts::kRestored));
      me::MatchState state = std::move(found->state);
      prepare_restored(state);
      std::optional<me::MatchState> resolution;
      // Copied out now, because the state is moved into the engine next.
      if (state.resolutionSnapshot) resolution = *state.resolutionSnapshot;
      me::reset_match_engine(rt->match_engine, std::move(state));
      // The reset receives the state alone, so the pending resolution and the event log are put in
      // after it.
      rt->match_engine.pending_resolution = std::move(resolution);
      rt->match_engine.audit_events = std::move(found->events);
    }
  }
  if (auto kept = persistence::remember_startup_notices(rt->db, notices); kept.ok()) {
    rt->startup_notices = std::move(kept).value();
  } else {
    // If the notices cannot be recorded, those gathered during this start still reach the runtime.
    rt->startup_notices = std::move(notices);
  }

  // The judges' input configuration; anything unreadable leaves it empty.
  std::optional<PersistedInputConfig> saved;
  if (auto row = persistence::read_input_config(rt->db); row.ok() && row.value()) saved = parse_input_config(**row);
  rt->input_manager = input_manager_from(saved);

  rt->lan_broadcast = network::make_lan_ring(kLanBroadcastSlots);
  rt->lan_client_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  rt->lan_listening = std::make_shared<std::atomic<bool>>(false);
  rt->lan_seen_msg_ids = std::make_shared<Guarded<std::map<std::string, SteadyTime>>>();
  rt->web_judge_pads.value.updated_at = rt->now();

  // Failures of the save and the archive reach every page at once.
  rt->saver = std::make_unique<persistence::ActiveMatchSaver>(
      rt->db,
      [events = rt->events](const persistence::PersistenceStatus& status) {
        // The listener holds `events` and not `rt`: the runtime owns the saver and the saver owns
        // the listener, so a shared pointer back to the runtime would keep it alive forever.
        if (events) events->emit(std::string(texts::kPersistenceStatusEvent), persistence_status_value(status).dump());
      },
      deps.save_retry);
  return rt;
}

}  // namespace kavel::runtime
