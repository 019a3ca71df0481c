// The yardstick for the start-up, memory and clock-CPU rows: a bare GTK window with one web
// view, drawn in software as the program draws, showing one line of HTML, or with --clock a
// clock text of the combat clock's size changed ten times a second. Title "BARE WEBKIT"; runs
// until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kLine = "<html><body><p>KAVEL</p></body></html>";
constexpr const char* kClock =
    "<html><body style='margin:0;background:#000;color:#ffd600'><p id=c style='font:700 20vh monospace'>00:00.0</p><script>var t = 0; setInterval(function () { t++;"
    " document.getElementById('c').textContent = String(Math.floor(t / 600)).padStart(2, '0') + ':' +"
    " String(Math.floor(t / 10) % 60).padStart(2, '0') + '.' + (t % 10); }, 100);</script></body></html>";

}  // namespace

int main(int argc, char** argv) {
  bool clock = argc > 1 && std::strcmp(argv[1], "--clock") == 0;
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), clock ? kClock : kLine, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
