#include "runtime/app_runtime.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/match_engine/rules.hpp"
#include "persistence/rows.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {
namespace {

namespace fs = std::filesystem;
namespace me = match_engine;

std::string file_stamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// A name in `folder` that no file has yet: prefix + stamp (+ "-n") + ".json".
fs::path free_name(const fs::path& folder, std::string_view prefix, const std::string& stamp) {
  fs::path p = folder / (std::string(prefix) + stamp + ".json");
  for (int n = 2; fs::exists(p); ++n) p = folder / (std::string(prefix) + stamp + "-" + std::to_string(n) + ".json");
  return p;
}

// Keeps the stored payload that could not be read and the backup file beside the database,
// before the first save of the clean match overwrites them. Answers the log line's tail.
std::string keep_unreadable_match_aside(const fs::path& folder, const std::optional<std::string>& payload,
                                        std::chrono::system_clock::time_point now) {
  const std::string stamp = file_stamp(now);
  std::vector<std::string> kept;
  std::string failure;
  if (payload) {
    fs::path out = free_name(folder, texts::kUnreadablePayloadFile, stamp);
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
    fs::path out = free_name(folder, texts::kUnreadableBackupFile, stamp);
    if (fs::copy_file(backup, out, fs::copy_options::none, ec)) {
      kept.push_back(out.filename().string());
    } else {
      failure = out.filename().string() + ": " + ec.message();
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

  // The match in progress.
  persistence::ActiveMatchRead stored = persistence::read_active_match(rt->db);
  rt->match_engine = me::make_match_engine(deps.clock, deps.uuids);
  if (!stored.outcome.ok()) {
    std::string tail = keep_unreadable_match_aside(rt->db.folder(), stored.payload, deps.clock->now_utc());
    log(std::string(texts::kRestoreFailed) + stored.outcome.error() + tail);
  } else if (auto& found = stored.outcome.value(); found && !found->state.winner) {
    log(std::string(texts::kRestored));
    me::MatchState state = std::move(found->state);
    prepare_restored(state);
    std::optional<me::MatchState> resolution;
    if (state.resolutionSnapshot) resolution = *state.resolutionSnapshot;
    me::reset_match_engine(rt->match_engine, std::move(state));
    rt->match_engine.pending_resolution = std::move(resolution);
    rt->match_engine.audit_events = std::move(found->events);
  }

  // The judges' input configuration; anything unreadable leaves it empty.
  std::optional<PersistedInputConfig> saved;
  if (auto row = persistence::read_input_config(rt->db); row.ok() && row.value()) saved = parse_input_config(**row);
  rt->input_manager = input_manager_from(saved);

  rt->lan_broadcast = std::make_shared<LanBroadcast>(kLanBroadcastSlots);
  rt->lan_client_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  rt->lan_listening = std::make_shared<std::atomic<bool>>(false);
  rt->lan_seen_msg_ids = std::make_shared<Guarded<std::map<std::string, SteadyTime>>>();
  rt->web_judge_pads.value.updated_at = rt->now();
  return rt;
}

}  // namespace kavel::runtime
