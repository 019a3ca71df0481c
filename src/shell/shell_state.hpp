#pragma once
// What the parts of the GTK shell share: the windows, the state, the main-thread queue.
// Internal to src/shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/bridge_message.hpp"
#include "shell/call_queue.hpp"
#include "shell/shell.hpp"

namespace kavel::shell::detail {

inline constexpr const char* kScheme = "kavel";
inline constexpr const char* kOrigin = "kavel://localhost/";
inline constexpr const char* kHandler = "kavel";
// The pages' calls run a slice at a time; calls left over for another slice wait below
// drawing, so a flood of calls leaves the window drawing between slices.
inline constexpr std::chrono::milliseconds kCallSlice{5};
inline constexpr int kBackloggedCallPriority = G_PRIORITY_DEFAULT_IDLE;

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
};

struct State {
  ShellConfig config;
  std::string bridge;  // the script every view gets at document start, built once at start
  WebKitWebContext* context = nullptr;
  std::map<std::string, Window*> windows;
  std::thread::id main_thread;
  std::shared_ptr<void> app_state;
  std::mutex app_state_mutex;
  bool running = false;
  int popup_counter = 0;

  JobQueue jobs;
  CallQueue calls{kCallSlice};
  guint calls_source = 0;
  bool in_call_slice = false;  // jobs queued on the main thread wait for the slice's end
  LongCalls long_calls;        // main thread only
  LongAnswers long_answers;    // main thread only
};

State& st();

Window* find_window(const std::string& label);
std::string label_of(WebKitWebView* view);
bool is_own_uri(const char* uri);
// Navigations stay inside our scheme; blob and data URLs are allowed for downloads.
bool allowed_navigation(const char* uri);

// The main-thread queue: a job runs on the GTK main thread in its turn; a job with a key
// replaces a waiting one of the same key.
gboolean drain_queue(gpointer);
void push_job(std::function<void()> job, std::string key = {});

// The kavel:// scheme's requests (shell_scheme.cpp).
void on_scheme_request(WebKitURISchemeRequest* request, gpointer);
// A page's call through the bridge (shell_bridge.cpp).
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data);
// A new web view with the bridge, its settings and signals (shell_windows.cpp).
WebKitWebView* new_view(WebKitWebView* related);
// The downloads of the web views (shell_downloads.cpp).
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer);

}  // namespace kavel::shell::detail
