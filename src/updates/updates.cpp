/*
 * Runs the check and the installation on top of an UpdateService that the host's factory builds
 * anew for each command. The installation claims the shared busy flag, refuses during a match,
 * checks again, makes a backup and only then downloads and installs, sending events along the way.
 * A stop comes from another call while the installation runs, and the two share nothing but the
 * host's atomic flags.
 */
#include "updates/updates.hpp"

#include "updates/backup.hpp"
#include "updates/progress.hpp"
#include "updates/texts.hpp"

namespace kavel::updates {
namespace {

using match_engine::MatchPhase;

std::string with_reason(std::string_view prefix, const std::string& reason) {
  return std::string(prefix) + ": " + reason;
}

}  // namespace

// The last test catches pauses between rounds: with the clock stopped, no winner, a nonzero
// sequence and currentRound 2 it gives true, while the same state in round 1 gives false.
bool match_activity(const match_engine::MatchState& s) {
  if (s.running) return true;
  if (s.phase == MatchPhase::Pelea || s.phase == MatchPhase::Descanso || s.phase == MatchPhase::Kyeshi) return true;
  return !s.winner && s.sequence != 0 && s.currentRound > 1;
}

Result<nlohmann::json> run_update_check(const UpdateHost& host) {
  using R = Result<nlohmann::json>;
  auto service = host.service(kCheckTimeout);
  if (!service.ok()) return R::failure(with_reason(texts::kCannotStart, service.error()));
  auto offered = (*service)->check();
  if (!offered.ok()) return R::failure(with_reason(texts::kCannotCheck, offered.error()));
  // All four keys are present in the answer whatever the outcome; version and notes stay null when
  // nothing is offered, and notes also when the update has none.
  nlohmann::json answer = {{"currentVersion", host.current_version},
                           {"available", offered->has_value()},
                           {"version", nullptr},
                           {"notes", nullptr}};
  if (*offered) {
    answer["version"] = (*offered)->version;
    if ((*offered)->notes) answer["notes"] = *(*offered)->notes;
  }
  return answer;
}

Status run_update_install(const UpdateHost& host) {
  // exchange tests and sets in one step, so of two simultaneous calls only one goes on.
  if (host.busy->exchange(true)) return Status::failure(std::string(texts::kBusy));
  struct ClearBusy {
    std::atomic<bool>* flag;
    // Declared after the refusal above, so a refused call does not clear the flag of the running
    // one. From here on each return path, and an exception too, releases it.
    ~ClearBusy() { flag->store(false); }
  } clear{host.busy};
  // A stop left over from an earlier run would otherwise end this download as well.
  if (host.cancel) host.cancel->store(false);

  if (match_activity(host.snapshot())) return Status::failure(std::string(texts::kMatchActive));
  auto service = host.service(kInstallTimeout);
  if (!service.ok()) return Status::failure(with_reason(texts::kCannotStart, service.error()));
  auto offered = (*service)->check();
  if (!offered.ok()) return Status::failure(with_reason(texts::kCannotRecheck, offered.error()));
  if (!*offered) return Status::failure(std::string(texts::kUpToDate));
  const AvailableUpdate update = **offered;
  const std::string& v = update.version;

  // The backup comes before the download, and its failure ends the command with the installation
  // untouched.
  auto folder = make_pre_update_backup(*host.db, v);
  if (!folder.ok()) return Status::failure(with_reason(texts::kBackupFailed, folder.error()));
  host.emit("kavel:update-backup",
            nlohmann::json{{"path", folder->string()}, {"stage", "backup-ready"}, {"version", v}}.dump());
  auto progress = [&](UpdateProgress p) { host.emit("kavel:update-progress", progress_json(p)); };
  progress({"starting", v, 0, std::nullopt, 0});

  DownloadCounter counter;
  Status done = (*service)->download_and_install(
      update,
      [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
        // Chunks are added up before the report, so downloaded and percent already include the
        // current one.
        counter.add(chunk);
        progress({"downloading", v, counter.downloaded, total, counter.percent(total)});
      },
      [&] { progress({"installing", v, 0, std::nullopt, 100}); });
  if (!done.ok()) return Status::failure(with_reason(texts::kInstallFailed, done.error()));
  progress({"installed", v, 0, std::nullopt, 100});
  return ok_status();
}

Status stop_update_install(const UpdateHost& host) {
  if (!host.busy->load() || !host.cancel) return Status::failure(std::string(texts::kNothingToStop));
  host.cancel->store(true);
  return ok_status();
}

}  // namespace kavel::updates
