#include "lib/setup_app.hpp"

#include <string>

#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "lib/startup_log.hpp"
#include "persistence/database.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/runtime_start.hpp"
#include "shell/shell.hpp"

namespace kavel::app {

namespace t = setup_texts;

namespace {
void log(std::string_view prefix, const std::string& rest = {}) { append_startup_log(std::string(prefix) + rest); }
}  // namespace

Status setup_app() {
  log(t::kStarted);

  auto dir = shell::app_local_data_dir();
  if (!dir.ok()) {
    log(t::kDataDirFailed, dir.error());
    return Status::failure(dir.error());
  }
  log(t::kDataDir, dir->string());

  auto db = persistence::open_database(*dir);
  if (!db.ok()) {
    log(t::kSqliteFailed, db.error());
    return Status::failure(db.error());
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

  auto rt = runtime::create_app_runtime(std::move(db).value(),
                                        runtime::RuntimeDeps{runtime::shell_event_sink(), nullptr, nullptr,
                                                             [](const std::string& line) { append_startup_log(line); }});
  if (!rt.ok()) {
    log(t::kRuntimeFailed, rt.error());
    if (sdl3.ok()) sdl3::drop_sdl3_library(std::move(sdl3).value());
    return Status::failure(rt.error());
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

  if (shell::has_window("main")) {
    (void)shell::show_window("main");
    (void)shell::focus_window("main");
    log(t::kMainShown);
  } else {
    log(t::kMainMissing);
  }
  log(t::kFinished);
  return ok_status();
}

}  // namespace kavel::app
