// The yardstick for the start-up, memory, clock-CPU and round-trip rows: a bare GTK window with
// one web view, drawn in software as the program draws, showing one line of HTML, or with
// --clock a clock text of the combat clock's size changed ten times a second. Title "BARE
// WEBKIT"; runs until killed. With --roundtrip N the page sends N messages to a native handler,
// each answered at once and followed by a script run in the page (as a command and its event
// are), after a first message answered alone (as the bench's kavel_get_state is); it prints
// the times from each message to its script, in ms, as one JSON line, and ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLine = "<html><body><p>KAVEL</p></body></html>";
constexpr const char* kClock =
    "<html><body style='margin:0;background:#000;color:#ffd600'><p id=c style='font:700 20vh monospace'>00:00.0</p><script>var t = 0; setInterval(function () { t++;"
    " document.getElementById('c').textContent = String(Math.floor(t / 600)).padStart(2, '0') + ':' +"
    " String(Math.floor(t / 10) % 60).padStart(2, '0') + '.' + (t % 10); }, 100);</script></body></html>";

// __COUNT__ takes the number of round trips.
constexpr const char* kRoundTrip =
    "<html><body><p id=c>0</p><script>(async function () { var h = window.webkit.messageHandlers.bench, times = [], t0 = 0, seen = null;"
    " window.__pong = function () { times.push(performance.now() - t0); seen(); };"
    " for (var i = 0; i < __COUNT__; i++) { await h.postMessage('state');"
    " var pong = new Promise(function (r) { seen = r; }); t0 = performance.now(); h.postMessage('ping'); await pong;"
    " document.getElementById('c').textContent = String(i); }"
    " h.postMessage('done ' + JSON.stringify(times)); })();</script></body></html>";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer view) {
  char* text = jsc_value_to_string(message);
  if (std::strncmp(text, "done ", 5) == 0) {
    std::printf("%s\n", text + 5);
    std::fflush(stdout);
    g_free(text);
    gtk_main_quit();
    return TRUE;
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (std::strcmp(text, "ping") == 0)
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.__pong()", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool clock = argc > 1 && std::strcmp(argv[1], "--clock") == 0;
  const char* round_trips = argc > 2 && std::strcmp(argv[1], "--roundtrip") == 0 ? argv[2] : nullptr;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "BARE WEBKIT");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  std::string page = clock ? kClock : kLine;
  if (round_trips) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), view);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
    page = kRoundTrip;
    page.replace(page.find("__COUNT__"), 9, round_trips);
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
