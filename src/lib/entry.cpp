#include "lib/entry.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/panic.hpp"
#include "commands/dispatcher.hpp"
#include "commands/app_settings.hpp"
#include "lib/app_texts.hpp"
#include "lib/profile_lock.hpp"
#include "lib/setup_app.hpp"
#include "lib/startup_log.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/shell.hpp"
#include "shell/shell_paths.hpp"
#include "shell/startup_failure.hpp"

namespace kavel::app {
namespace {

std::string describe(std::exception_ptr ep) {
  try {
    if (ep) std::rethrow_exception(ep);
  } catch (const PanicError& e) {
    return "panicked at " + e.location + ":\n" + e.what();
  } catch (const std::exception& e) {
    return std::string("panicked at main:\n") + e.what();
  } catch (...) {
  }
  return "panicked at main:\nexcepción desconocida";
}

// A panic on the main thread ends the process with exit code 101.
[[noreturn]] void on_terminate() {
  panic_hook(describe(std::current_exception()));
  std::_Exit(101);
}

// The generated context: the build-time settings and the embedded pages.
struct ContextJob {
  bool ok = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Registering the bundle checks that the embedded pages are there.
  job->ok = shell::embedded_file(app_settings().main_page).ok();
  return nullptr;
}

void build_generated_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  ContextJob job;
  if (pthread_create(&thread, &attr, build_context, &job) != 0) {
    pthread_attr_destroy(&attr);
    panic(texts::kThreadStack);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.ok) {
    std::fprintf(stderr, "%s\n", texts::kContextFailed.c_str());
    std::_Exit(101);
  }
}

}  // namespace

void on_main_window_event(const std::string& label, shell::WindowEvent event) {
  if (label != "main" || event != shell::WindowEvent::CloseRequested) return;
  for (const auto& other : shell::window_labels())
    // A window that is gone already needs no closing.
    if (other != "main") (void)shell::close_window(other);
}

int run(int argc, char** argv) {
  const AppSettings& settings = app_settings();
  // One console per profile, before anything of this start touches the profile's files
  // (the start-up log included): a second start, or one that cannot take the lock, says
  // why in a window and ends; no console runs unlocked.
  shell::set_identifier(settings.identifier);
  if (auto dir = shell::app_local_data_dir(); dir.ok()) {
    auto held = hold_profile(*dir);
    if (!held.ok() || !*held) {
      // The log may be the running console's: one line is added, nothing emptied.
      const bool taken = held.ok();
      const std::string text = taken ? texts::kAlreadyOpenText
                                     : texts::kLockFailedText + held.error() + texts::kLockFailedHint + dir->string();
      append_startup_log(taken ? texts::kAlreadyOpenLog : texts::kLockFailed + held.error());
      std::fprintf(stderr, "%s\n", text.c_str());
      shell::show_notice_before_shell(taken ? texts::kAlreadyOpenTitle : std::string(setup_texts::kCannotStartTitle), text,
                                      texts::kAlreadyOpenClose);
      std::fflush(nullptr);
      std::_Exit(taken ? 0 : 1);
    }
  }
  reset_startup_log();
  std::set_terminate(on_terminate);
  runtime::set_panic_reporter(panic_hook);
  shell::main_job_guard().store(runtime::run_guarded);
  append_startup_log(texts::kProcessStarted);
  append_startup_log(texts::kBuildingShell);

  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  shell::ShellConfig config;
  config.identifier = settings.identifier;
  config.product_name = settings.product_name;
  config.version = settings.version;
  config.windows = {settings.main_window};
  config.automation = automation;
  config.permitted_windows = settings.permission_windows;
  config.on_window_event = on_main_window_event;
  config.setup = setup_app;
  config.commands = commands::dispatch;

  build_generated_context();
  runtime::start_worker_pool();

  Status s = shell::run(argc, argv, std::move(config));
  if (!s.ok()) {
    append_startup_log(texts::kLoopError + s.error());
    panic(texts::kRunPanic + s.error());
  }
  append_startup_log(texts::kLoopEnded);
  // What the saver still holds reaches the disk before the process ends.
  if (auto rt = shell::app_state<runtime::AppRuntime>(); rt && rt->saver) rt->saver->wait_idle();
  // The worker pool and the runtime's tasks run until the process ends: leave without
  // destroying the io_context and the runtime under their feet.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kavel::app
