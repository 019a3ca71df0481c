// The update check and installation, on the worker pool.
#include <chrono>
#include <thread>

#include "commands/runtime_command_support.hpp"
#include "lib/app_settings.hpp"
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
  h.snapshot = [&rt] { return runtime::snapshot_match_state(rt); };
  h.db = &rt.db;
  h.emit = [&rt](const std::string& event, const std::string& payload) {
    if (rt.events) rt.events->emit(event, payload);
  };
  h.current_version = app::app_settings().version;
  h.service = [&rt, program, version = h.current_version](std::chrono::milliseconds timeout) {
    const app::UpdaterSettings s = updater_settings();
    return updates::make_update_service({s.endpoint, s.public_key, s.ca_file, version, timeout, program, rt.db.folder()});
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

}  // namespace

std::vector<CommandSpec> update_commands() {
  return {{"kavel_check_update", Thread::Async, check_update},
          {"kavel_install_update", Thread::Async, install_update}};
}

}  // namespace kavel::commands
