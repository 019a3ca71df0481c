#include "lib/setup_app.hpp"

#include <chrono>
#include <functional>
#include <string>

#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "lib/shell_event_sink.hpp"
#include "lib/startup_log.hpp"
#include "persistence/database.hpp"
#include "persistence/kept_files.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/runtime_start.hpp"
#include "shell/shell.hpp"
#include "shell/startup_failure.hpp"

namespace kavel::app {

namespace t = setup_texts;

namespace {
void log(std::string_view prefix, const std::string& rest = {}) { append_startup_log(std::string(prefix) + rest); }

// The start cannot go on: the operator is told why in a window, then the error ends it.
Status cannot_start(std::string_view reason, const std::string& detail, const std::string& error) {
  shell::show_startup_failure(std::string(t::kCannotStartTitle),
                              std::string(reason) + detail + std::string(t::kCannotStartHint),
                              std::string(t::kCannotStartClose));
  return Status::failure(error);
}
}  // namespace

namespace {

// The rows of one table as the notice names them: a count and a noun, or a noun alone (a
// table of one row).
struct RowsNamed {
  std::string_view table;
  std::string_view one;
  std::string_view many;  // empty: a table of one row
};
constexpr RowsNamed kNamed[] = {
    {"match_archive", t::kCopiedArchiveOne, t::kCopiedArchive},
    {"tournament_document", t::kCopiedDocumentOne, t::kCopiedDocuments},
    {"app_metadata", t::kCopiedMetadataOne, t::kCopiedMetadata},
    {"active_match", t::kCopiedActiveMatch, {}},
    {"match_event_v2", t::kCopiedEventOne, t::kCopiedEvents},
    {"input_config", t::kCopiedInputConfig, {}},
};

std::string named_rows(const std::function<std::size_t(std::string_view)>& count, bool old_events) {
  std::string out;
  auto add = [&](const RowsNamed& r) {
    const auto n = count(r.table);
    if (n == 0) return;
    out += out.empty() ? "" : ", ";
    out += n == 1 || r.many.empty() ? std::string(r.one) : std::to_string(n) + std::string(r.many);
  };
  for (const auto& r : kNamed) add(r);
  if (old_events) add({"match_event", t::kCopiedOldEventOne, t::kCopiedOldEvents});
  return out;
}

// " Lo que aún se leía pasó a la base nueva: 3 combates del historial, el combate en curso;
// no se pudieron leer 1 fila: el documento del torneo, que siguen en kavel-dorun-damaged-….db.".
std::string copied_notice(const persistence::CopiedRows& copied, const std::string& kept) {
  if (copied.error) return std::string(t::kCopyFailed) + *copied.error + ".";
  const std::string items = named_rows([&](std::string_view table) { return copied.of(table); }, false);
  std::string out = items.empty() ? std::string(t::kCopiedNothing) : std::string(t::kCopiedLead) + items;
  if (copied.unreadable > 0) {
    if (items.empty()) out.pop_back();  // the full stop goes after the count
    out += std::string(t::kCopiedUnreadable) +
           (copied.unreadable == 1 ? std::string(t::kCopiedUnreadableRow)
                                   : std::to_string(copied.unreadable) + std::string(t::kCopiedUnreadableRows));
    const std::string lost = named_rows([&](std::string_view table) { return copied.unreadable_of(table); }, true);
    if (!lost.empty()) out += std::string(t::kUnreadableNamed) + lost;
    out += std::string(t::kUnreadableKeptIn) + kept;
  }
  if (out.back() != '.') out += '.';
  return out;
}

}  // namespace

std::string damaged_database_notice(const persistence::DamagedDatabase& damaged) {
  std::string names;
  for (const auto& p : damaged.kept) names += (names.empty() ? "" : ", ") + p.filename().string();
  using Why = persistence::NotUsedBecause;
  std::string lead;
  if (damaged.why == Why::Foreign) {
    lead = std::string(t::kForeignDatabase);
  } else if (damaged.why == Why::Newer) {
    lead = std::string(t::kNewerDatabase) + std::to_string(damaged.schema) + std::string(t::kNewerDatabaseTail);
  } else {
    lead = std::string(t::kDamagedDatabase) + damaged.error + std::string(t::kDamagedKeptAs);
  }
  const std::string kept = damaged.kept.empty() ? std::string() : damaged.kept.front().filename().string();
  return lead + names + std::string(t::kDamagedFresh) + (damaged.copied ? copied_notice(*damaged.copied, kept) : std::string());
}

Status setup_app() {
  log(t::kStarted);

  auto dir = shell::app_local_data_dir();
  if (!dir.ok()) {
    log(t::kDataDirFailed, dir.error());
    return cannot_start(t::kCannotStartDataDir, dir.error(), dir.error());
  }
  log(t::kDataDir, dir->string());

  // The operator's window comes first: its boot page waits for the database and the runtime.
  if (shell::has_window("main")) {
    (void)shell::show_window("main");
    (void)shell::focus_window("main");
    log(t::kMainShown);
  } else {
    log(t::kMainMissing);
  }

  // The notice goes into the new file with the rows it tells of.
  auto db = persistence::open_database_keeping_damaged(*dir, std::chrono::system_clock::now(), damaged_database_notice);
  if (!db.ok()) {
    log(t::kSqliteFailed, db.error());
    return cannot_start(t::kCannotStartDatabase, dir->string() + ":\n" + db.error(), db.error());
  }
  std::vector<std::string> notices;
  if (db->damaged) {
    notices.push_back(damaged_database_notice(*db->damaged));
    log(notices.back());
  }
  log(t::kSqliteOpen);

  std::optional<std::filesystem::path> resources;
  if (auto r = shell::resource_dir(); r.ok()) resources = *r;
  log(t::kResourceDir, resources ? resources->string() : std::string("None"));

  runtime::Sdl3LoadResult sdl3 = sdl3::load_sdl3(resources);
  if (sdl3.ok()) {
    log(t::kSdl3Loaded);
  } else {
    log(t::kSdl3Missing, sdl3.error());
  }

  runtime::RuntimeDeps deps;
  deps.events = shell_event_sink();
  deps.log = [](const std::string& line) { append_startup_log(line); };
  deps.startup_notices = std::move(notices);
  auto rt = runtime::create_app_runtime(std::move(db->db), std::move(deps));
  if (!rt.ok()) {
    log(t::kRuntimeFailed, rt.error());
    if (sdl3.ok()) sdl3::drop_sdl3_library(std::move(sdl3).value());
    return cannot_start(t::kCannotStartRuntime, rt.error(), rt.error());
  }
  log(t::kRuntimeCreated);

  std::shared_ptr<runtime::AppRuntime> shared = rt.value();
  shell::set_app_state(shared);
  shared->lan_pages = [](const std::string& path) -> std::optional<std::string> {
    auto bytes = shell::embedded_file(path);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
  };
  runtime::start_app_runtime(shared, std::move(sdl3));
  log(t::kRuntimeStarted);

  // Saves of files killed midway left hidden partial files where they were being written.
  if (auto saved = shell::saved_files_dir(); saved.ok()) {
    if (const std::size_t n = persistence::remove_stale_partial_files(*saved); n > 0)
      log(t::kPartialFilesRemoved, std::to_string(n) + " · " + saved->string());
  }

  log(t::kFinished);
  return ok_status();
}

}  // namespace kavel::app
