// GTK 3 / WebKitGTK 4.1 implementation of the desktop shell.
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"
#include "shell/byte_range.hpp"
#include "shell/call_queue.hpp"
#include "core/panic.hpp"
#include "shell/file_names.hpp"
#include "shell/shell_paths.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {
namespace {

constexpr const char* kScheme = "kavel";
constexpr const char* kOrigin = "kavel://localhost/";
constexpr const char* kHandler = "kavel";
// The pages' calls run a slice at a time; calls left over for another slice wait below
// drawing, so a flood of calls leaves the window drawing between slices.
constexpr std::chrono::milliseconds kCallSlice{5};
constexpr int kBackloggedCallPriority = G_PRIORITY_DEFAULT_IDLE;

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
};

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

// Navigations stay inside our scheme; blob and data URLs are allowed for downloads.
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

void push_job(std::function<void()> job, std::string key = {}) {
  if (!st().jobs.push(std::move(job), std::move(key))) return;  // a drain is on its way
  if (st().in_call_slice && on_main_thread()) return;            // the slice drains at its end
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, drain_queue, nullptr, nullptr);
}

// ---- the scheme ----
void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", text.c_str());
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// Files of the bundle; a "Range" request (the media stack reads sounds in pieces) gets a 206
// with that piece, or a 416 when the range lies beyond the file.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  auto data = embedded_file(path);
  if (!data.ok()) return finish_with_error(request, data.error());

  const std::uint64_t size = data->size();
  std::optional<std::string_view> range_header;
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* r = soup_message_headers_get_one(asked, "Range")) range_header = r;
  const RangeAnswer range = resolve_range(range_header, size);
  std::uint64_t first = 0, length = size;
  if (range.kind == RangeKind::Partial) {
    first = range.range.first;
    length = range.range.length();
  } else if (range.kind == RangeKind::Unsatisfiable) {
    length = 0;
  }

  GBytes* bytes = g_bytes_new(data->data() + first, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(path).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  if (range.kind == RangeKind::Partial) {
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
    soup_message_headers_append(headers, "Content-Range", content_range(range, size).c_str());
  } else if (range.kind == RangeKind::Unsatisfiable) {
    webkit_uri_scheme_response_set_status(response, 416, "Range Not Satisfiable");
    soup_message_headers_append(headers, "Content-Range", content_range(range, size).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // the response takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the command bridge ----
// The events and answers of a slice's calls go out together at its end, a state that a
// newer one replaces left out.
gboolean run_calls(gpointer) {
  st().in_call_slice = true;
  const bool more = st().calls.run_slice();
  st().in_call_slice = false;
  drain_queue(nullptr);
  if (more) {
    g_source_set_priority(g_main_current_source(), kBackloggedCallPriority);
    return G_SOURCE_CONTINUE;
  }
  st().calls_source = 0;
  return G_SOURCE_REMOVE;
}

void queue_call(std::function<void()> call) {
  st().calls.push(std::move(call));
  if (!st().calls_source) st().calls_source = g_idle_add_full(G_PRIORITY_DEFAULT, run_calls, nullptr, nullptr);
}

// The reply is the text of an envelope {ok, value} or {ok: false, error}.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, CommandOutcome outcome) {
  std::string text;
  if (outcome.ok && outcome.value_text) {
    // Wrapped where it lies: a long answer is not copied once more.
    text = std::move(*outcome.value_text);
    text.insert(0, R"({"ok":true,"value":)");
    text += '}';
  } else {
    json envelope = outcome.ok ? json{{"ok", true}, {"value", std::move(outcome.value)}}
                               : json{{"ok", false}, {"error", outcome.error}};
    text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A call from a page: read, checked and run in its turn in the call queue, so that a flood
// of calls costs the window loop next to nothing as it comes.
void run_call(const std::string& window_label, const std::string& text, const Responder& respond) {
  auto msg = read_bridge_message(text);
  if (!msg.ok()) return respond(CommandOutcome::failure(msg.error()));
  CommandCall call{window_label, std::move(msg->name), std::move(msg->args)};
  // The build-time window permissions: a window outside them gets nothing from the bridge.
  if (!window_permitted(st().config.permitted_windows, call.window_label))
    return respond(CommandOutcome::failure(texts::window_not_permitted(call.window_label, call.name)));
  if (call.name == "__shell_close_current") {
    if (!call.window_label.empty()) close_window(call.window_label);
    return respond(CommandOutcome::success(nullptr));
  }
  bool handled = false, escaped = true;
  run_main_job([&] {
    handled = st().config.commands && st().config.commands(call, respond);
    escaped = false;
  });
  if (escaped) return respond(CommandOutcome::failure(texts::command_failed(call.name)));
  if (!handled) respond(CommandOutcome::failure("Command " + call.name + " not found"));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  JSCContext* ctx = jsc_value_get_context(message);
  // Only pages of our own scheme may call the backend.
  if (!is_own_uri(webkit_web_view_get_uri(view)) || !jsc_value_is_string(message)) {
    send_reply(reply, ctx, CommandOutcome::failure(texts::kBridgeRefused));
    return TRUE;
  }
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [reply, ctx, answered](CommandOutcome outcome) {
    if (answered->exchange(true)) return;
    auto deliver = [reply, ctx, outcome = std::move(outcome)]() mutable {
      send_reply(reply, ctx, std::move(outcome));
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (on_main_thread() && !st().in_call_slice)
      deliver();
    else
      push_job(std::move(deliver));
  };
  queue_call([label = label_of(view), text = std::move(text), respond = std::move(respond)] {
    run_call(label, text, respond);
  });
  return TRUE;
}

// ---- web views and windows ----
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    if (!allowed_navigation(webkit_uri_request_get_uri(req))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void attach_view_signals(WebKitWebView* view);

WebKitWebView* new_view(WebKitWebView* related) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      st().bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The console's gong and victory sound play when the match calls for them, without a click first.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebView* view;
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                        "website-policies", policies, "is-controlled-by-automation",
                                        st().config.automation, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st().context, "user-content-manager",
                                        ucm, "website-policies", policies, "is-controlled-by-automation",
                                        st().config.automation, nullptr));
  }
  g_object_unref(policies);
  g_signal_connect(ucm, "script-message-with-reply-received::kavel", G_CALLBACK(on_script_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
  g_object_unref(ucm);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The pages are flat screens redrawn a few times a second: drawn in software they cost far
  // less than through GL compositing, which without a GPU runs on the processor as well.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  attach_view_signals(view);
  return view;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  if (st().config.on_window_event) st().config.on_window_event(label, WindowEvent::CloseRequested);
  return FALSE;  // the close goes on
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  st().windows.erase(label);
  delete w;
  if (st().config.on_window_event) st().config.on_window_event(label, WindowEvent::Destroyed);
  if (st().windows.empty() && st().running) gtk_main_quit();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (st().config.on_window_event) st().config.on_window_event(static_cast<Window*>(data)->label, WindowEvent::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (st().config.on_window_event)
    st().config.on_window_event(static_cast<Window*>(data)->label, WindowEvent::Unfocused);
  return FALSE;
}

Window* make_window(const std::string& label, WebKitWebView* view, const WindowConfig& cfg) {
  auto* w = new Window{label, gtk_window_new(GTK_WINDOW_TOPLEVEL), view, false};
  gtk_window_set_title(GTK_WINDOW(w->window), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), cfg.width, cfg.height);
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = cfg.min_width;
    hints.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(w->window), cfg.resizable);
  if (cfg.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w);
  st().windows[label] = w;
  return w;
}

// window.open: a related web view in a new window of its own.
void on_ready_to_show(WebKitWebView* view, gpointer) {
  for (auto& [label, w] : st().windows)
    if (w->view == view) gtk_widget_show(w->window);
}

GtkWidget* on_create(WebKitWebView* parent, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (uri && *uri && !allowed_navigation(uri)) return nullptr;
  WebKitWebView* view = new_view(parent);
  WindowConfig cfg;
  cfg.title = st().config.product_name;
  cfg.width = 1200;
  cfg.height = 800;
  std::string label = "popup-" + std::to_string(++st().popup_counter);
  make_window(label, view, cfg);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  return GTK_WIDGET(view);
}

void on_close_request(WebKitWebView* view, gpointer) {
  for (auto& [label, w] : st().windows)
    if (w->view == view) {
      gtk_window_close(GTK_WINDOW(w->window));
      return;
    }
}

void attach_view_signals(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_close_request), nullptr);
}

// ---- downloads of the web views ----
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = download_dir();
  if (!folder.ok()) folder = desktop_dir();
  if (!folder.ok()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto path = choose_free_path(*folder, clean_file_name(suggested ? suggested : ""));
  if (!path.ok()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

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

std::string js_string(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// ---- public functions ----

bool on_main_thread() { return std::this_thread::get_id() == st().main_thread; }

void run_on_main(std::function<void()> fn) { push_job(std::move(fn)); }

void emit_all(const std::string& event, const json& payload) {
  emit_all_text(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {
// Through the queue even on the main thread, so events keep their order.
void emit_script(const std::string& event, const std::string& payload_json, std::string key) {
  std::string script =
      "window.__KAVEL_SHELL_INTERNAL__&&window.__KAVEL_SHELL_INTERNAL__.emit(" + js_string(event) + "," + payload_json + ")";
  auto deliver = [script = std::move(script)] {
    for (auto& [label, w] : st().windows) {
      if (!is_own_uri(webkit_web_view_get_uri(w->view))) continue;
      if (!window_permitted(st().config.permitted_windows, label)) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  };
  push_job(std::move(deliver), std::move(key));
}
}  // namespace

void emit_all_text(const std::string& event, const std::string& payload_json) { emit_script(event, payload_json, {}); }

void emit_latest_text(const std::string& event, const std::string& payload_json) {
  emit_script(event, payload_json, "event:" + event);
}

bool has_window(const std::string& label) { return find_window(label) != nullptr; }

std::vector<std::string> window_labels() {
  std::vector<std::string> out;
  for (auto& [label, w] : st().windows) out.push_back(label);
  return out;
}

Status create_window(const WindowConfig& cfg) {
  if (cfg.label.empty()) return Status::failure(texts::kEmptyLabel);
  if (find_window(cfg.label)) return Status::failure(texts::kLabelTaken + cfg.label);
  WebKitWebView* view = new_view(nullptr);
  Window* w = make_window(cfg.label, view, cfg);
  std::string url = cfg.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  webkit_web_view_load_uri(view, (std::string(kOrigin) + url).c_str());
  if (cfg.fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(w->window));
    w->fullscreen = true;
  }
  if (cfg.visible) gtk_widget_show(w->window);
  return ok_status();
}

namespace {
Status missing(const std::string& label) { return Status::failure(texts::kNoWindow + label); }
}  // namespace

Status show_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  gtk_widget_show(w->window);
  return ok_status();
}

Status focus_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  gtk_window_present(GTK_WINDOW(w->window));
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return ok_status();
}

Status unminimize_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return ok_status();
}

Status set_fullscreen(const std::string& label, bool fullscreen) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  if (fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  // Without a window manager no state event arrives; the request is the state.
  w->fullscreen = fullscreen;
  return ok_status();
}

Result<bool> is_fullscreen(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return Result<bool>::failure(texts::kNoWindow + label);
  return w->fullscreen;
}

Status reload_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  webkit_web_view_reload(w->view);
  return ok_status();
}

Status close_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  gtk_window_close(GTK_WINDOW(w->window));
  return ok_status();
}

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
