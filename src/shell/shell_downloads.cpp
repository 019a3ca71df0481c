// Downloads of the web views: saved in the user's download folder (the desktop when there
// is none) under a name no file has yet.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/file_names.hpp"
#include "shell/shell_paths.hpp"
#include "shell/shell_state.hpp"

namespace kavel::shell::detail {
namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = saved_files_dir();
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

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace kavel::shell::detail
