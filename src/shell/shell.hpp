#pragma once
// The desktop shell: windows with labels, the command bridge, events to the pages,
// paths and application state. Plain C++ on the outside; only shell/*.cpp touch GTK and WebKit.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavel::shell {

using json = nlohmann::json;

struct WindowConfig {
  std::string label;
  std::string url;  // path inside the embedded page set, e.g. "boot.html"
  std::string title;
  int width = 1280;
  int height = 720;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool visible = true;
  bool resizable = true;
  bool fullscreen = false;
  // What the window and its web view show before the page's first frame (a CSS colour such
  // as "#06080c"); empty: the toolkit's own.
  std::string background;
};

enum class WindowEvent { CloseRequested, Destroyed, Focused, Unfocused };

// One command call from a page.
struct CommandCall {
  std::string window_label;  // the calling window
  std::string name;
  json args;  // always an object
};

// Answer to a call: a JSON value, or an error text (delivered to the page as the rejection).
struct CommandOutcome {
  bool ok = true;
  json value;
  std::string error;
  std::optional<std::string> value_text;  // the value already written as compact JSON text
  static CommandOutcome success(json v) { return {true, std::move(v), {}, std::nullopt}; }
  static CommandOutcome success_text(std::string text) { return {true, nullptr, {}, std::move(text)}; }
  static CommandOutcome failure(std::string e) { return {false, nullptr, std::move(e), std::nullopt}; }
};

// May be called from any thread, exactly once; the answer reaches the page on the main thread.
using Responder = std::function<void(CommandOutcome)>;
// Returns false when the name is unknown: the shell then answers "Command {name} not found".
// The call is the handler's to keep (a long call's arguments are moved, never copied).
using CommandHandler = std::function<bool(CommandCall, Responder)>;
using WindowEventHook = std::function<void(const std::string& label, WindowEvent)>;
using SetupHook = std::function<Status()>;

struct ShellConfig {
  std::string identifier;  // names the per-user data folders
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;  // created hidden/shown per config before the set-up hook
  bool automation = false;            // let WebKitWebDriver control the web views
  // Windows that may use the bridge and receive events: labels or "prefix-*" patterns.
  std::vector<std::string> permitted_windows;
  WindowEventHook on_window_event;
  SetupHook setup;
  CommandHandler commands;
};

// Builds the shell, creates the configured windows, calls the set-up hook and runs the
// event loop on the calling (main) thread until the last window closes.
Status run(int& argc, char**& argv, ShellConfig config);

// Asks the event loop to end (used only after a fatal error).
void quit();

// ---- Main-thread functions: from another thread use run_on_main / call_on_main. ----
bool has_window(const std::string& label);
std::vector<std::string> window_labels();
Status create_window(const WindowConfig& config);
Status show_window(const std::string& label);
Status focus_window(const std::string& label);
Status unminimize_window(const std::string& label);
Status set_fullscreen(const std::string& label, bool fullscreen);
Result<bool> is_fullscreen(const std::string& label);
Status reload_window(const std::string& label);
// A close request, as if the user pressed the window's close button (the hook sees it).
Status close_window(const std::string& label);

// ---- Any thread. ----
// Runs fn on the main thread, after everything queued before it, in order.
void run_on_main(std::function<void()> fn);
// Runs fn on the main thread and waits for its result (never call it from the main thread).
template <class F>
auto call_on_main(F fn) -> decltype(fn());
// Sends an event to every window's page; events reach the pages in the order they were emitted.
void emit_all(const std::string& event, const json& payload);
// The same with the payload already written as JSON text (its key order is kept).
void emit_all_text(const std::string& event, const std::string& payload_json);
// The same for a state: a newer payload of `event` replaces one that has not gone out yet
// (it then takes the later place), so the pages always get the newest.
void emit_latest_text(const std::string& event, const std::string& payload_json);
bool on_main_thread();

// Paths.
Result<std::filesystem::path> app_local_data_dir();
Result<std::filesystem::path> resource_dir();
Result<std::filesystem::path> download_dir();
Result<std::filesystem::path> desktop_dir();
// Where the files the operator saves go: Downloads, else the Desktop.
Result<std::filesystem::path> saved_files_dir();

std::string app_version();

// The registered application state (one shared object for the process).
void set_app_state(std::shared_ptr<void> state);
std::shared_ptr<void> app_state_untyped();
template <class T>
std::shared_ptr<T> app_state() {
  return std::static_pointer_cast<T>(app_state_untyped());
}

// The embedded page set (also served by the LAN server): bytes of "path" (e.g. "index.html").
Result<std::string> embedded_file(const std::string& path);
// Content type by file extension.
std::string content_type_for(const std::string& path);

}  // namespace kavel::shell

#include "shell/call_on_main.inl"
