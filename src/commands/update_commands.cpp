// The update check and installation, on the outside lanes (never a worker of the pool).
#include <chrono>
#include <thread>

#include "commands/runtime_command_support.hpp"
#include "commands/app_settings.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/shell.hpp"
#include "updates/texts.hpp"
#include "updates/updates.hpp"

namespace kavel::commands {
namespace {

#ifdef KAVEL_TEST_HOOKS
// Test builds only: "--update-endpoint=", "--update-ca=" and "--update-key=" on the command
// line point the updater at a local stand-in, its CA and its key.
void apply_test_overrides(app::UpdaterSettings& s) {
  for (auto [flag, field] : {std::pair{"--update-endpoint=", &s.endpoint}, std::pair{"--update-ca=", &s.ca_file},
                             std::pair{"--update-key=", &s.public_key}})
    if (auto value = app::command_line_value(flag)) *field = std::move(*value);
}
#endif

app::UpdaterSettings updater_settings() {
  app::UpdaterSettings s = app::app_settings().updater;
#ifdef KAVEL_TEST_HOOKS
  apply_test_overrides(s);
#endif
  return s;
}

updates::UpdateHost host_for(runtime::AppRuntime& rt, const updates::ProgramLocation& program) {
  updates::UpdateHost h;
  h.busy = &rt.update_in_progress;
  h.cancel = &rt.update_stop_requested;
  h.snapshot = [&rt] { return runtime::snapshot_match_state(rt); };
  h.db = &rt.db;
  h.emit = [&rt](const std::string& event, const std::string& payload) {
    if (rt.events) rt.events->emit(event, payload);
  };
  h.current_version = app::app_settings().version;
  h.service = [&rt, program, version = h.current_version](std::chrono::milliseconds timeout) {
    const app::UpdaterSettings s = updater_settings();
    updates::UpdaterConfig config{s.endpoint, s.public_key, s.ca_file, version, timeout, program, rt.db.folder()};
    config.cancel = &rt.update_stop_requested;
#ifdef KAVEL_TEST_HOOKS
    // Test builds only: "--update-timeout-ms=" shortens the time-out (and the grace of the
    // minimum rate) so a trickling download ends within a test.
    if (auto ms = app::command_line_value("--update-timeout-ms=")) config.timeout = std::chrono::milliseconds(std::stol(*ms));
#endif
    return updates::make_update_service(config);
  };
  return h;
}

Result<json> check_update(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  auto program = updates::running_program();
  if (!program.ok()) return Result<json>::failure(std::string(updates::texts::kCannotStart) + ": " + program.error());
  return updates::run_update_check(host_for(*rt, *program));
}

Result<json> install_update(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  // Where the program runs from, taken before the swap moves the old tree aside.
  auto program = updates::running_program();
  if (!program.ok()) return Result<json>::failure(std::string(updates::texts::kCannotStart) + ": " + program.error());
  Status done = updates::run_update_install(host_for(*rt, *program));
  if (!done.ok()) return Result<json>::failure(done.error());
  // The new program starts once this one has answered and ended.
  runtime::spawn([where = *program] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (updates::restart_when_ended(where).ok()) shell::run_on_main([] { shell::quit(); });
  });
  return json(nullptr);
}

// The dialog's stop: the running download ends, the flag clears with the installation.
Result<json> cancel_update(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  const auto program = updates::ProgramLocation{};
  if (Status s = updates::stop_update_install(host_for(*rt, program)); !s.ok()) return Result<json>::failure(s.error());
  return json(nullptr);
}

}  // namespace

std::vector<CommandSpec> update_commands() {
  return {{"kavel_check_update", Thread::Outside, check_update},
          // Its own thread: a second click must meet the busy flag at once, not wait its turn.
          {"kavel_install_update", Thread::OwnThread, install_update},
          {"kavel_cancel_update", Thread::Main, cancel_update}};
}

}  // namespace kavel::commands
