#include "runtime/app_runtime.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/match_engine/rules.hpp"
#include <nlohmann/json.hpp>

#include "core/match_engine/records_json.hpp"
#include "network/lan_state.hpp"
#include "persistence/archive.hpp"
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

// How the backup file stands to the stored match.
struct BackupComparison {
  enum class Kind { Behind, Unreadable, OtherMatch, Ahead } kind = Kind::Behind;
  std::uint64_t file_sequence = 0;  // Ahead: the file's sequence
};

// Ahead when the backup file holds a later change of the stored match, OtherMatch when it
// holds a match the database has not got (a truncated file or a damaged write-ahead log
// lost it): then the backup is the last readable copy. Unreadable when it does not read.
BackupComparison compare_backup(const fs::path& backup, const std::optional<persistence::StoredMatch>& stored) {
  using Kind = BackupComparison::Kind;
  std::ifstream in(backup, std::ios::binary);
  if (!in) return {};
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  const nlohmann::json* state = parsed.is_object() ? &parsed : nullptr;
  if (state && state->contains("state")) state = &(*state)["state"];
  if (!state || !state->is_object() || !state->contains("matchId") || !(*state)["matchId"].is_string())
    return {Kind::Unreadable};
  if (!stored) return {Kind::OtherMatch};
  const auto& seq = (*state)["sequence"];
  if ((*state)["matchId"].get<std::string>() != me::uuid_to_string(stored->state.matchId)) return {Kind::OtherMatch};
  if (seq.is_number_unsigned() && seq.get<std::uint64_t>() > stored->state.sequence)
    return {Kind::Ahead, seq.get<std::uint64_t>()};
  return {};
}

// Keeps a backup file that tells more than the store (or does not read) aside, before the
// first save of this run overwrites it; answers the notice, none when nothing to tell.
std::optional<std::string> keep_backup_that_differs(const fs::path& backup,
                                                    const std::optional<persistence::StoredMatch>& stored,
                                                    std::chrono::system_clock::time_point now) {
  using Kind = BackupComparison::Kind;
  std::error_code ec;
  if (!fs::exists(backup, ec)) return std::nullopt;
  const auto cmp = compare_backup(backup, stored);
  if (cmp.kind == Kind::Behind) return std::nullopt;
  const auto stem = cmp.kind == Kind::Unreadable ? texts::kUnreadableBackupFile : texts::kBackupAheadFile;
  bool moved = false;
  const std::string name = move_aside(backup, stem, persistence::file_time_stamp(now), &moved);
  if (cmp.kind == Kind::Unreadable)
    return std::string(moved ? texts::kBackupUnreadable : texts::kBackupUnreadableKeepFailed) + name;
  if (cmp.kind == Kind::Ahead) {
    const std::uint64_t missing = cmp.file_sequence - stored->state.sequence;
    return std::string(texts::kRestoredFromOlderCopy) + std::to_string(missing) + std::string(texts::kChangesBehind) +
           std::string(moved ? texts::kNewerCopyKept : texts::kNewerCopyKeepFailed) + name;
  }
  return std::string(moved ? texts::kBackupKeptAside : texts::kBackupKeepFailed) + name;
}

// "HONG 5 – 3 CHONG" for the operator.
std::string score_line(const me::MatchState& s) {
  const std::string red = s.rojo.name.empty() ? std::string(texts::kDefaultRedName) : s.rojo.name;
  const std::string blue = s.azul.name.empty() ? std::string(texts::kDefaultBlueName) : s.azul.name;
  return red + " " + std::to_string(s.rojo.score) + " – " + std::to_string(s.azul.score) + " " + blue;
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

  // The match in progress. What the operator must be told is kept until confirmed.
  std::vector<std::string> notices = std::move(deps.startup_notices);
  auto notify = [&](std::string line) {
    log(line);
    notices.push_back(std::move(line));
  };
  persistence::ActiveMatchRead stored = persistence::read_active_match(rt->db);
  rt->match_engine = me::make_match_engine(deps.clock, deps.uuids);
  const fs::path backup = rt->db.folder() / persistence::kActiveMatchBackupFile;
  if (!stored.outcome.ok()) {
    std::string tail = keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
    log(std::string(texts::kRestoreFailed) + stored.outcome.error() + tail);
    notices.push_back(std::string(texts::kRestoreRefused) + stored.outcome.error() + std::string(texts::kRestoreRefusedNew) +
                      tail);
  } else {
    auto& found = stored.outcome.value();
    if (auto line = keep_backup_that_differs(backup, found, deps.clock->now_utc())) notify(std::move(*line));
    if (found && found->state.winner) {
      // A decided match is never restored, and never dropped: it goes to the archive.
      auto archived = persistence::archive_if_missing(rt->db, found->state, found->events);
      if (!archived.ok()) {
        std::string tail = keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
        notify(std::string(texts::kDecidedArchiveFailed) + score_line(found->state) + ": " + archived.error() + tail);
      } else if (*archived) {
        notify(std::string(texts::kDecidedArchived) + score_line(found->state));
      }
    } else if (found) {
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
  if (auto kept = persistence::remember_startup_notices(rt->db, notices); kept.ok()) {
    rt->startup_notices = std::move(kept).value();
  } else {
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
        if (events) events->emit(std::string(texts::kPersistenceStatusEvent), persistence_status_value(status).dump());
      },
      deps.save_retry);
  return rt;
}

}  // namespace kavel::runtime
