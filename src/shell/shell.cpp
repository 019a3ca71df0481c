// GTK 3 / WebKitGTK 4.1 implementation of the desktop shell: its state, the main-thread
// queue, the web context and the main loop. The scheme, the bridge, the windows and the
// downloads are in shell_*.cpp beside it.
#include "shell/shell.hpp"

#include <filesystem>

#include "core/panic.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell_paths.hpp"
#include "shell/shell_state.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {
namespace detail {

State& st() {
  static State s;
  return s;
}

Window* find_window(const std::string& label) {
  auto it = st().windows.find(label);
  return it == st().windows.end() ? nullptr : it->second;
}

std::string label_of(WebKitWebView* view) {
  for (auto& [label, w] : st().windows)
    if (w->view == view) return label;
  return {};
}

bool is_own_uri(const char* uri) {
  if (!uri) return false;
  return g_str_has_prefix(uri, kOrigin);
}

bool allowed_navigation(const char* uri) {
  if (!uri) return false;
  return is_own_uri(uri) || g_str_has_prefix(uri, "blob:kavel://") || g_str_has_prefix(uri, "data:") ||
         g_strcmp0(uri, "about:blank") == 0;
}

// ---- main-thread queue ----
gboolean drain_queue(gpointer) {
  while (auto job = st().jobs.pop()) run_main_job(*job);
  return G_SOURCE_REMOVE;
}

// The window loop's source that drains the queue. Another thread wakes it through its ready
// time, which holds the loop's lock only to set a number and write an eventfd: nothing under
// that lock can allocate or wait (the loop's own invoke asks "which thread is this?", which
// on a thread's first ask allocates under the lock, and behind a large free that took
// hundreds of milliseconds with the window thread waiting). A job never runs on the thread
// that queued it.
gboolean dispatch_jobs(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  drain_queue(nullptr);
  return G_SOURCE_CONTINUE;
}

GSource* jobs_source() {
  static GSourceFuncs funcs = {nullptr, nullptr, dispatch_jobs, nullptr, nullptr, nullptr};
  static GSource* source = [] {
    GSource* s = g_source_new(&funcs, sizeof(GSource));
    g_source_set_priority(s, G_PRIORITY_DEFAULT);
    g_source_attach(s, nullptr);
    g_source_set_ready_time(s, 0);  // whatever was queued before
    return s;
  }();
  return source;
}

void push_job(std::function<void()> job, std::string key) {
  if (!st().jobs.push(std::move(job), std::move(key))) return;  // a drain is on its way
  if (on_main_thread()) {
    if (!st().in_call_slice) drain_queue(nullptr);  // else the slice drains at its end
    return;
  }
  g_source_set_ready_time(jobs_source(), 0);
}

}  // namespace detail

namespace {

using namespace detail;

// ---- automation ----
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  Window* w = find_window("main");
  if (!w && !st().windows.empty()) w = st().windows.begin()->second;
  return w ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, st().config.product_name.c_str());
  webkit_application_info_set_version(info, 2, 4, 9);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

Status make_context() {
  // Each page load leaves the last page's document (its nodes, layout and scripts) to the
  // collector, held only by its old script objects. The engine frees old objects in its full
  // collections alone, run on a timer that stops after a full collection that freed little
  // and otherwise only once the script heap has doubled from 32 MB: between them the
  // documents of many pages pile up. Every collection a full one keeps them to a few pages.
  // The web processes read this at their start; set it only when not set already.
  g_setenv("JSC_useGenerationalGC", "false", FALSE);
  // Besides, the engine collects on a timer paced by what was allocated since the last
  // collection: with a running clock about once a second, each one waking a marker thread on
  // every core. At a third of its default pace it comes every two or three seconds; the
  // heavy allocation of a page load still brings it soon.
  g_setenv("JSC_percentCPUPerMBForEdenTimer", "0.0011", FALSE);
  // Four markers, not one a core: a clock page's heap of a few megabytes gains nothing from
  // more, and the history of a thousand matches builds as fast with four.
  g_setenv("JSC_numberOfGCMarkers", "4", FALSE);
  auto data = app_local_data_dir();
  if (!data.ok()) return Status::failure(data.error());
  std::string web_data = (*data / "webview").string();
  std::string web_cache =
      (std::filesystem::path(g_get_user_cache_dir()) / st().config.identifier / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  st().context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The pages are the program's own, read from memory: no page or resource cache is worth keeping.
  webkit_web_context_set_cache_model(st().context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages are Spanish only: their date fields and number formats read day/month/year
  // whatever the machine's language.
  static const gchar* const kLanguages[] = {"es-AR", "es", nullptr};
  webkit_web_context_set_preferred_languages(st().context, kLanguages);
  webkit_web_context_register_uri_scheme(st().context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(st().context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  g_signal_connect(st().context, "download-started", G_CALLBACK(on_download_started), nullptr);
  webkit_web_context_set_automation_allowed(st().context, st().config.automation);
  if (st().config.automation)
    g_signal_connect(st().context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  return ok_status();
}

}  // namespace

using namespace detail;

// ---- public functions ----

bool on_main_thread() { return std::this_thread::get_id() == st().main_thread; }

void run_on_main(std::function<void()> fn) { push_job(std::move(fn)); }

void set_app_state(std::shared_ptr<void> state) {
  std::lock_guard lock(st().app_state_mutex);
  st().app_state = std::move(state);
}

std::shared_ptr<void> app_state_untyped() {
  std::lock_guard lock(st().app_state_mutex);
  return st().app_state;
}

std::string app_version() { return st().config.version; }

void quit() {
  run_on_main([] {
    if (st().running) gtk_main_quit();
  });
}

Status run(int& argc, char**& argv, ShellConfig config) {
  st().main_thread = std::this_thread::get_id();
  jobs_source();
  st().config = std::move(config);
  set_identifier(st().config.identifier);
  if (!gtk_init_check(&argc, &argv)) return Status::failure(texts::kNoDisplay);
  auto media = embedded_file("js/native/kavel_shell_media.js");
  if (!media.ok()) return Status::failure(media.error());
  st().bridge = bridge_script(st().config.version, *media);
  if (auto s = make_context(); !s.ok()) return s;
  for (const auto& w : st().config.windows)
    if (auto s = create_window(w); !s.ok()) return s;
  if (st().config.setup) {
    // A failed set-up is a panic: the panic hook logs it and the process ends.
    if (auto s = st().config.setup(); !s.ok()) panic("Failed to setup app: " + s.error());
  }
  if (st().windows.empty()) return ok_status();
  st().running = true;
  gtk_main();
  st().running = false;
  return ok_status();
}

}  // namespace kavel::shell
