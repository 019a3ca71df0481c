/*
 * Puts a blocking GTK error box on screen, in a window without a parent. One entry point relies on
 * GTK being set up already; the other sets it up and then goes through the same dialog code.
 */
#include "shell/startup_failure.hpp"

#include <gtk/gtk.h>

namespace kavel::shell {

void show_startup_failure(const std::string& title, const std::string& text, const std::string& button) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), button.c_str(), GTK_RESPONSE_CLOSE);
  // Passed through "%s" so that a percent sign in the text is not read as a format directive.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void show_notice_before_shell(const std::string& title, const std::string& text, const std::string& button) {
  // Unlike gtk_init, this check reports a missing display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return;
  show_startup_failure(title, text, button);
}

}  // namespace kavel::shell
