#pragma once
// Process entry: the start-up log, the panic hook, the shell and its event loop.
#include <string>

#include "shell/shell.hpp"

namespace kavel::app {

// Runs the program; returns the process exit code.
int run(int argc, char** argv);
// The process-wide panic hook: "PANIC: " + report in the log, "KAVEL DORUN panic: " on stderr.
void panic_hook(const std::string& report);
// Closing "main" closes every other window with it.
void on_main_window_event(const std::string& label, shell::WindowEvent event);

}  // namespace kavel::app
