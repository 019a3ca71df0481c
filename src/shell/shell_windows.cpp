// The windows and their web views: creation, the navigation rules, window.open, and the
// window operations of the shell's interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell_state.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {
namespace detail {
namespace {

// TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default, which
// lets an allowed navigation go on. Plain navigations and window.open are held to the same rule.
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

}  // namespace

// The view comes back without a container; make_window puts it into one, which then holds it. The
// bridge script, the message handler and the signals are in place before the caller loads
// anything, so the first page already has them.
WebKitWebView* new_view(WebKitWebView* related) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Only the top frame gets the script, and before the page's own scripts run, so these can call
  // the bridge from their first line.
  WebKitUserScript* script = webkit_user_script_new(
      st().bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The console's gong and victory sound play when the match calls for them, without a click first.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebView* view;
  if (related) {
    // A related view takes the web context of its opener, so none is passed here; WebKit requires
    // this relation of a view returned from "create".
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                        "website-policies", policies, "is-controlled-by-automation",
                                        st().config.automation, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st().context, "user-content-manager",
                                        ucm, "website-policies", policies, "is-controlled-by-automation",
                                        st().config.automation, nullptr));
  }
  g_object_unref(policies);
  // Connected before the handler is registered, so that no message can arrive unheard. The suffix
  // after "::" must equal kHandler. The view goes along as user data because on_script_message
  // needs it to check the page's address and find the window label.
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

namespace {

// Runs before the window is destroyed, so the callback can still find it by its label. The label
// is a copy and does not depend on the Window staying alive during the callback.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  if (st().config.on_window_event) st().config.on_window_event(label, WindowEvent::CloseRequested);
  return FALSE;  // the close goes on
}

// Frees the Window that make_window allocated. The label is copied first because the callback runs
// after the struct is gone; the map entry is gone by then too, so has_window answers false for it
// inside the callback.
void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  st().windows.erase(label);
  delete w;
  if (st().config.on_window_event) st().config.on_window_event(label, WindowEvent::Destroyed);
  // Tested after the callback, so a window opened there keeps the program running. gtk_main_quit
  // needs a main loop to quit, hence the running flag.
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

// The colour the window and the web view show until the page draws: no light frame first.
void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
  GdkRGBA rgba;
  // An empty or unreadable colour leaves the default background. The check also means that only
  // text GDK can parse as a colour is put into the CSS rule below.
  if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + colour + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Returns the window still hidden; callers decide when it appears. The handlers get w as their
// data, and the map holds the same pointer, so w must live until on_destroy erases and deletes it.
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
  paint_background(w->window, view, cfg.background);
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

// Answers window.open with a new view, which WebKit then loads by itself, so there is no load call
// here. The window stays hidden until "ready-to-show"; returning nullptr opens nothing.
GtkWidget* on_create(WebKitWebView* parent, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // A missing or empty address passes, since a page may open a blank window and fill it later.
  if (uri && *uri && !allowed_navigation(uri)) return nullptr;
  WebKitWebView* view = new_view(parent);
  WindowConfig cfg;
  cfg.title = st().config.product_name;
  cfg.width = 1200;
  cfg.height = 800;
  // The counter only goes up, so the label of a closed popup is not handed out again: after
  // popup-1 closes, the next is popup-2.
  std::string label = "popup-" + std::to_string(++st().popup_counter);
  make_window(label, view, cfg);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  return GTK_WIDGET(view);
}

void on_close_request(WebKitWebView* view, gpointer) {
  for (auto& [label, w] : st().windows)
    if (w->view == view) {
      // The close is only scheduled here, so on_destroy does not erase from the map while this
      // loop walks it.
      gtk_window_close(GTK_WINDOW(w->window));
      return;
    }
}

void attach_view_signals(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_close_request), nullptr);
}

}  // namespace
}  // namespace detail

using namespace detail;

bool has_window(const std::string& label) { return find_window(label) != nullptr; }

std::vector<std::string> window_labels() {
  std::vector<std::string> out;
  for (auto& [label, w] : st().windows) out.push_back(label);
  return out;
}

// Both checks come before anything is built: make_window assigns to the map by label, and a second
// window of the same label would push the first one's pointer out.
Status create_window(const WindowConfig& cfg) {
  if (cfg.label.empty()) return Status::failure(texts::kEmptyLabel);
  if (find_window(cfg.label)) return Status::failure(texts::kLabelTaken + cfg.label);
  WebKitWebView* view = new_view(nullptr);
  Window* w = make_window(cfg.label, view, cfg);
  std::string url = cfg.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  // kOrigin already ends in a slash, which is why leading ones are cut: "/play" is added as
  // "play". An empty url leaves the root, which on_scheme_request answers with index.html.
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
  // Sent to the display now: a show before the main loop runs is not held back until then.
  gdk_display_flush(gtk_widget_get_display(w->window));
  return ok_status();
}

Status focus_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  // Presenting also shows a hidden window. The focus then goes to the view, so that keys reach the
  // page.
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

// Answers from the flag that set_fullscreen and on_window_state keep, without asking the display.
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

// Success means the close was asked for, not done: GTK sends the delete-event later from the main
// loop, and the label can still be found until on_destroy runs.
Status close_window(const std::string& label) {
  Window* w = find_window(label);
  if (!w) return missing(label);
  gtk_window_close(GTK_WINDOW(w->window));
  return ok_status();
}

}  // namespace kavel::shell
