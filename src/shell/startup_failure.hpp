#pragma once
// A window of its own that tells the operator why the console cannot start.
#include <string>

namespace kavel::shell {

// A modal error message (title and plain text, never markup) with one button; returns
// when the operator closes it. Main thread, after the shell has set GTK up.
void show_startup_failure(const std::string& title, const std::string& text, const std::string& button);

// The same message before the shell exists (GTK set up here); without a display it only
// returns.
void show_notice_before_shell(const std::string& title, const std::string& text, const std::string& button);

}  // namespace kavel::shell
