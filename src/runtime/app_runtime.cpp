#include "runtime/app_runtime.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/match_engine/rules.hpp"
#include <nlohmann/json.hpp>

#include "core/match_engine/records_json.hpp"
#include "network/lan_state.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/rows.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {
namespace {

namespace fs = std::filesystem;
namespace me = match_engine;

// Moves `from` aside to stem + stamp + ".json"; answers the new name, or the failure after ": ".
std::string move_aside(const fs::path& from, std::string_view stem, const std::string& stamp, bool* ok) {
  fs::path out = persistence::unused_name(from.parent_path(), stem, stamp, ".json");
  std::error_code ec;
  fs::rename(from, out, ec);
  *ok = !ec;
  return ec ? out.filename().string() + ": " + ec.message() : out.filename().string();
}

// Keeps the stored payload that could not be read and the backup file beside the database,
// before the first save of the clean match overwrites them. Answers the log line's tail.
std::string keep_unreadable_match_aside(const fs::path& folder, const std::optional<std::string>& payload,
                                        std::chrono::system_clock::time_point now) {
  const std::string stamp = persistence::file_time_stamp(now);
  std::vector<std::string> kept;
  std::string failure;
  if (payload) {
    fs::path out = persistence::unused_name(folder, texts::kUnreadablePayloadFile, stamp, ".json");
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << *payload;
    f.close();
    if (f) {
      kept.push_back(out.filename().string());
    } else {
      failure = out.filename().string();
    }
  }
  const fs::path backup = folder / persistence::kActiveMatchBackupFile;
  std::error_code ec;
  if (fs::exists(backup, ec)) {
    bool moved = false;
    std::string name = move_aside(backup, texts::kUnreadableBackupFile, stamp, &moved);
    if (moved) {
      kept.push_back(name);
    } else {
      failure = name;
    }
  }
  std::string tail;
  if (!kept.empty()) {
    tail += texts::kKeptAside;
    for (std::size_t i = 0; i < kept.size(); ++i) tail += (i ? ", " : "") + kept[i];
  }
  if (!failure.empty()) tail += std::string(texts::kKeepAsideFailed) + failure;
  return tail;
}

// True when the backup file holds a match the database has not got (no stored match,
// another match, or a later change of the same one): a truncated file or a damaged
// write-ahead log lost it, and the backup is the last readable copy.
bool backup_ahead_of_store(const fs::path& backup, const std::optional<persistence::StoredMatch>& stored) {
  std::ifstream in(backup, std::ios::binary);
  if (!in) return false;
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  const nlohmann::json* state = parsed.is_object() ? &parsed : nullptr;
  if (state && state->contains("state")) state = &(*state)["state"];
  if (!state || !state->is_object() || !state->contains("matchId")) return true;  // cannot tell: keep it
  if (!stored) return true;
  const auto& id = (*state)["matchId"];
  const auto& seq = (*state)["sequence"];
  if (!id.is_string() || id.get<std::string>() != me::uuid_to_string(stored->state.matchId)) return true;
  return seq.is_number_unsigned() && seq.get<std::uint64_t>() > stored->state.sequence;
}

// The stored state made ready to continue: normalised rules, clock stopped, and the
// match's gam-jeom total never below the current count.
void prepare_restored(me::MatchState& s) {
  s.rules = me::normalize_match_rules(std::move(s.rules));
  s.running = false;
  for (me::CompetitorState* c : {&s.rojo, &s.azul}) c->totalGamjeoms = std::max(c->totalGamjeoms, c->gamjeoms);
}

}  // namespace

Result<std::shared_ptr<AppRuntime>> create_app_runtime(persistence::Database db, RuntimeDeps deps) {
  if (!deps.clock) deps.clock = std::make_shared<me::SystemEngineClock>();
  if (!deps.uuids) deps.uuids = std::make_shared<me::RandomUuidSource>();
  auto log = [&](const std::string& line) {
    if (deps.log) deps.log(line);
  };

  auto rt = std::make_shared<AppRuntime>(std::move(db));
  rt->events = deps.events;
  rt->startup_notices = std::move(deps.startup_notices);

  // The match in progress.
  persistence::ActiveMatchRead stored = persistence::read_active_match(rt->db);
  rt->match_engine = me::make_match_engine(deps.clock, deps.uuids);
  const fs::path backup = rt->db.folder() / persistence::kActiveMatchBackupFile;
  if (!stored.outcome.ok()) {
    std::string tail = keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
    log(std::string(texts::kRestoreFailed) + stored.outcome.error() + tail);
  } else {
    auto& found = stored.outcome.value();
    if (std::error_code ec; fs::exists(backup, ec) && backup_ahead_of_store(backup, found)) {
      // Kept before the first save of this run overwrites it.
      bool moved = false;
      std::string name = move_aside(backup, texts::kBackupAheadFile,
                                    persistence::file_time_stamp(deps.clock->now_utc()), &moved);
      std::string line = std::string(moved ? texts::kBackupKeptAside : texts::kBackupKeepFailed) + name;
      log(line);
      rt->startup_notices.push_back(line);
    }
    if (found && !found->state.winner) {
      log(std::string(texts::kRestored));
      me::MatchState state = std::move(found->state);
      prepare_restored(state);
      std::optional<me::MatchState> resolution;
      if (state.resolutionSnapshot) resolution = *state.resolutionSnapshot;
      me::reset_match_engine(rt->match_engine, std::move(state));
      rt->match_engine.pending_resolution = std::move(resolution);
      rt->match_engine.audit_events = std::move(found->events);
    }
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
        if (events) events->emit(std::string(texts::kPersistenceStatusEvent), persistence_status_value(status).dump());
      },
      deps.save_retry);
  return rt;
}

}  // namespace kavel::runtime
